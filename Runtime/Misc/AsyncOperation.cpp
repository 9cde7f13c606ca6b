/*
 * Implements the shared lifetime and the coroutine hand-over of an operation. The retain count is
 * guarded by a mutex, while the coroutine fields have no lock and rely on staying on the main
 * thread.
 */
#include "Runtime/Misc/AsyncOperation.h"

#include "Runtime/BaseClasses/Object.h"

void AsyncOperation::Retain()
{
    Mutex::AutoLock lock(m_RetainMutex);
    ++m_RetainCount;
}

void AsyncOperation::Release()
{
    bool last = false;
    {
        Mutex::AutoLock lock(m_RetainMutex);
        last = --m_RetainCount == 0;
    }
    // Deletion waits until the lock's scope has closed: the mutex is a member, and deleting inside
    // the scope would destroy it while still held.
    if (last)
        delete this;
}

int AsyncOperation::GetRetainCount()
{
    Mutex::AutoLock lock(m_RetainMutex);
    return m_RetainCount;
}

void AsyncOperation::SetCoroutineCallback(CoroutineCallback callback, Object* behaviour, void* userData,
                                          CoroutineCleanup cleanup)
{
    m_CoroutineCallback = callback;
    // An ID can be looked up again later, so a behaviour destroyed in the meantime is noticed
    // instead of leaving a dangling pointer.
    m_CoroutineBehaviour = behaviour != nullptr ? behaviour->GetInstanceID() : 0;
    m_CoroutineUserData = userData;
    m_CoroutineCleanup = cleanup;
}

void AsyncOperation::InvokeCoroutine()
{
    if (m_CoroutineCallback == nullptr)
        return;
    // Detach first: the resumed coroutine may yield this operation again.
    const CoroutineCallback callback = m_CoroutineCallback;
    const CoroutineCleanup cleanup = m_CoroutineCleanup;
    void* userData = m_CoroutineUserData;
    Object* behaviour = Object::FindByInstanceID(m_CoroutineBehaviour);
    SetCoroutineCallback(nullptr, nullptr, nullptr, nullptr);
    if (behaviour != nullptr)
        callback(behaviour, userData);
    if (cleanup != nullptr)
        cleanup(userData);
}

void AsyncOperation::CleanCoroutine()
{
    if (m_CoroutineCallback == nullptr)
        return;
    const CoroutineCleanup cleanup = m_CoroutineCleanup;
    void* userData = m_CoroutineUserData;
    SetCoroutineCallback(nullptr, nullptr, nullptr, nullptr);
    if (cleanup != nullptr)
        cleanup(userData);
}
