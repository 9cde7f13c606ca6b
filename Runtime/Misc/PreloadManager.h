#pragma once
// Background loading. The preload manager owns one loading thread and a
// queue of operations. An operation's thread part (Perform) reads serialized
// files on the loading thread and leaves the objects it read in the
// persistent manager's integration queue; its main-thread part
// (IntegrateMainThread), when it has one, is handed to the main thread, and
// the loading thread waits until the main thread has run it.
//
// Once per frame the player loop calls UpdatePreloading: the main thread
// integrates loaded objects within a budget that depends on the loading
// priority (2, 4, 10 or 50 ms), runs a pending main-thread part and resumes
// the coroutines of finished operations.
//
// Locks: the queue mutex guards the queue, the completed list and the running
// operation, and is never held while an operation performs, integrates or
// calls back. The loading mutex is held by the loading thread from Perform to
// the end of the hand-over; the main thread only tries it.

#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/Thread.h"

#include <atomic>
#include <vector>

// One unit of background work.
class PreloadManagerOperation : public AsyncOperation
{
public:
    bool IsDone() const override { return m_Done.load(); }
    float GetProgress() const override { return m_Progress.load(); }
    int GetPriority() const override { return m_Priority.load(); }
    void SetPriority(int priority) override { m_Priority.store(priority); }

    // Loading thread.
    virtual void Perform() = 0;
    // Main thread, after Perform, when HasIntegrateMainThread.
    virtual void IntegrateMainThread() {}
    virtual bool HasIntegrateMainThread() const { return false; }
    // True makes the next frame finish every queued operation at once.
    virtual bool MustCompleteNextFrame() const { return false; }

protected:
    void SetProgress(float progress) { m_Progress.store(progress); }
    void SetDone() { m_Done.store(true); }

private:
    std::atomic<int> m_Priority{0};
    std::atomic<bool> m_Done{false};
    std::atomic<float> m_Progress{0.0f};
};

class PreloadManager
{
public:
    PreloadManager();
    ~PreloadManager();
    PreloadManager(const PreloadManager&) = delete;
    PreloadManager& operator=(const PreloadManager&) = delete;

    // Takes a reference to the operation and appends it to the queue.
    void AddToQueue(PreloadManagerOperation* operation);

    // Once per frame (main thread): finishes everything when an operation
    // must complete, else one step.
    void UpdatePreloading();
    // One step of main-thread work: starts the loading thread when work is
    // queued, integrates within the priority's budget, runs a pending
    // main-thread part and resumes the coroutines of finished operations.
    void UpdatePreloadingSingleStep();
    // Steps until nothing runs or is queued. Refused (with a warning) inside
    // an operation's main-thread part, which the loading thread waits for.
    void WaitForAllAsyncOperationsToComplete();
    // Resumes the coroutines of finished operations and drops their
    // references.
    void InvokeCompletedCallbacks();

    // Loading thread: waits until the main thread has integrated every
    // object read so far, waking a main thread that waits for the loads.
    void WaitForIntegration();

    // The loading thread is performing an operation.
    bool IsLoading();
    bool IsLoadingOrQueued();

    // The loading thread's priority: 0 lowest, 1 below normal, 2 normal,
    // 4 highest. Every start of the thread sets 1.
    void SetThreadPriority(int priority);
    int GetThreadPriority() const { return m_Thread.GetPriority(); }
    // The integration budget in seconds for a thread priority.
    static double GetIntegrationBudget(int priority);

    // Stops the loading thread: the running operation finishes (its
    // main-thread part is served meanwhile), queued ones are dropped with
    // their coroutines cleaned up. The queue can be filled again afterwards.
    void Stop();

    bool IsThreadRunning() const { return m_Thread.IsRunning(); }
    // The loading thread waits for an operation's main-thread part.
    bool IsWaitingForMainThread() const { return m_IntegrationOperation.load() != nullptr; }
    int GetQueuedCount();
    // The queued operation at that place, null outside the queue; the queue
    // holds its reference (tests).
    PreloadManagerOperation* GetQueuedOperation(int index);

    // Stops the manager's thread, when the manager exists.
    static void ReleaseQueuedOperations();
    // Stops and deletes the manager, when it exists.
    static void Destroy();

private:
    static void* LoadingThreadEntry(void* self);
    void Run();
    // Under the queue mutex: removes and returns the operation to run next.
    PreloadManagerOperation* TakeNextOperation();
    bool HasMustCompleteOperation();
    // Main thread: a step now would integrate objects, run a main-thread
    // part or resume a finished operation.
    bool HasMainThreadWork();

    Thread m_Thread;
    Mutex m_QueueMutex;
    Mutex m_LoadingMutex;
    std::vector<PreloadManagerOperation*> m_Queue;
    std::vector<PreloadManagerOperation*> m_Completed;
    PreloadManagerOperation* m_Running = nullptr;

    // Hand-over of a main-thread part: the loading thread publishes the
    // operation and waits on the semaphore until the main thread has run it
    // and set m_IntegrationDone.
    std::atomic<PreloadManagerOperation*> m_IntegrationOperation{nullptr};
    std::atomic<bool> m_IntegrationDone{false};
    Semaphore m_HandOver;
    // Wakes the idle loading thread when work arrives or it must stop.
    Semaphore m_WorkSignal;
    // Wakes a main thread that waits for the loads (WaitForAll..., Stop):
    // posted when the loading thread wants integration, publishes a
    // main-thread part, finishes an operation or exits.
    Semaphore m_MainThreadWake;
    std::atomic<bool> m_StopRequested{false};
    // Main thread: depth of main-thread parts being run.
    int m_MainThreadIntegrationDepth = 0;
    // The managed domain the loading thread attaches to.
    std::atomic<MonoDomain*> m_Domain{nullptr};
};

// The one manager, created on first use.
PreloadManager& GetPreloadManager();
// nullptr before the first use and after Destroy.
PreloadManager* GetPreloadManagerPtr();
