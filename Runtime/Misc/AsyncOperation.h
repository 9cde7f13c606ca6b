#pragma once
// A piece of work that finishes later and that a script coroutine can wait
// on. Shared between the engine, the loading thread and managed wrappers, so
// it is reference counted by hand: a new operation holds one reference (its
// creator's), Retain adds one, and the Release that drops the last deletes it.
//
// A waiting coroutine is attached with SetCoroutineCallback; once the work is
// done the main thread calls InvokeCoroutine, which resumes it (unless its
// behaviour is gone) and always runs the cleanup. CleanCoroutine runs only
// the cleanup, for an operation that will never finish.

#include "Runtime/Threads/Mutex.h"

class Object;

class AsyncOperation
{
public:
    using CoroutineCallback = void (*)(Object* behaviour, void* userData);
    using CoroutineCleanup = void (*)(void* userData);

    AsyncOperation() = default;
    AsyncOperation(const AsyncOperation&) = delete;
    AsyncOperation& operator=(const AsyncOperation&) = delete;

    void Retain();
    void Release();
    int GetRetainCount();

    virtual bool IsDone() const = 0;
    // 0 to 1.
    virtual float GetProgress() const = 0;
    virtual int GetPriority() const { return 0; }
    virtual void SetPriority(int) {}

    // Main thread. The behaviour is kept as its instance ID (0 for none);
    // empty values detach the coroutine.
    void SetCoroutineCallback(CoroutineCallback callback, Object* behaviour, void* userData,
                              CoroutineCleanup cleanup);
    bool HasCoroutineCallback() const { return m_CoroutineCallback != nullptr; }
    // Main thread: resumes the coroutine when its behaviour is still loaded,
    // then runs the cleanup and detaches. Nothing when none waits.
    void InvokeCoroutine();
    // Main thread: runs the cleanup without resuming and detaches.
    void CleanCoroutine();

protected:
    // Only Release deletes.
    virtual ~AsyncOperation() = default;

private:
    Mutex m_RetainMutex;
    int m_RetainCount = 1;

    CoroutineCallback m_CoroutineCallback = nullptr;
    CoroutineCleanup m_CoroutineCleanup = nullptr;
    void* m_CoroutineUserData = nullptr;
    int m_CoroutineBehaviour = 0;
};
