#pragma once
// Starts the run-time instance-ID counter where a fresh process has it (the
// first ID handed out is -12) and puts the previous counter back at the end
// of the scope, for tests that check the IDs themselves. Objects made inside
// must be destroyed inside.

#include "Runtime/BaseClasses/Object.h"

class ScopedInstanceIDCounter
{
public:
    ScopedInstanceIDCounter() : m_Saved(Object::GetLastRunTimeInstanceID())
    {
        Object::SetLastRunTimeInstanceID(kFreshCounter);
    }
    ~ScopedInstanceIDCounter() { Object::SetLastRunTimeInstanceID(m_Saved); }
    ScopedInstanceIDCounter(const ScopedInstanceIDCounter&) = delete;
    ScopedInstanceIDCounter& operator=(const ScopedInstanceIDCounter&) = delete;

private:
    static constexpr int kFreshCounter = -10;
    int m_Saved;
};
