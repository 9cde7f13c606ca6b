/*
 * Owns one pthread key per object; m_Valid records whether its creation worked, so the accessors
 * and the destructor never use a key that doesn't exist.
 */
#include "Runtime/Threads/ThreadSpecificValue.h"

#include "Runtime/Utilities/LogAssert.h"

ThreadSpecificValue::ThreadSpecificValue()
{
    // Without a key destructor, a thread's exit leaves its value unfreed.
    int rc = pthread_key_create(&m_Key, nullptr);
    m_Valid = rc == 0;
    if (rc != 0)
        ErrorStringWithCode("rc != 0", rc);
}

ThreadSpecificValue::~ThreadSpecificValue()
{
    if (!m_Valid)
        return;
    m_Valid = false;
    int rc = pthread_key_delete(m_Key);
    if (rc != 0)
        ErrorStringWithCode("rc != 0", rc);
}

bool ThreadSpecificValue::SetValue(void* value)
{
    return m_Valid && pthread_setspecific(m_Key, value) == 0;
}

void* ThreadSpecificValue::GetValue() const
{
    return m_Valid ? pthread_getspecific(m_Key) : nullptr;
}
