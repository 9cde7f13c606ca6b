/*
 * Wraps a recursive pthread mutex; a failing call is reported with its error code and then returns
 * normally, except in TryLock, where failure is simply the answer false.
 */
#include "Runtime/Threads/Mutex.h"

#include "Runtime/Utilities/LogAssert.h"

Mutex::Mutex()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // ShaderKeywordMap relies on this: Create locks again inside InitializeBuiltinKeywords.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int rc = pthread_mutex_init(&m_Mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0)
        ErrorStringWithCode("pthread_mutex_init failed", rc);
}

Mutex::~Mutex()
{
    int rc = pthread_mutex_destroy(&m_Mutex);
    if (rc != 0)
        ErrorStringWithCode("pthread_mutex_destroy failed", rc);
}

void Mutex::Lock()
{
    int rc = pthread_mutex_lock(&m_Mutex);
    if (rc != 0)
        ErrorStringWithCode("pthread_mutex_lock failed", rc);
}

void Mutex::Unlock()
{
    int rc = pthread_mutex_unlock(&m_Mutex);
    if (rc != 0)
        ErrorStringWithCode("pthread_mutex_unlock failed", rc);
}

bool Mutex::TryLock()
{
    return pthread_mutex_trylock(&m_Mutex) == 0;
}

bool Mutex::IsLocked()
{
    // Probes by taking the lock, so the answer may be outdated once returned.
    if (!TryLock())
        return true;
    Unlock();
    return false;
}
