#pragma once
// One pointer-sized value per thread, over a pthread key without destructor.
// Every thread sees nullptr until it sets its own value.

#include <pthread.h>

class ThreadSpecificValue
{
public:
    ThreadSpecificValue();
    ~ThreadSpecificValue();
    ThreadSpecificValue(const ThreadSpecificValue&) = delete;
    ThreadSpecificValue& operator=(const ThreadSpecificValue&) = delete;

    // Both are no-ops (GetValue answers nullptr) when the key could not be
    // created. SetValue answers whether the value was stored; it reports
    // nothing itself, because the error reporter keeps its own re-entry flag
    // in one of these.
    bool SetValue(void* value);
    void* GetValue() const;
    bool IsValid() const { return m_Valid; }

private:
    pthread_key_t m_Key{};
    bool m_Valid = false;
};
