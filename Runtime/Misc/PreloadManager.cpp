/*
 * Runs queued operations one at a time on a loading thread and serves, from the main thread, the
 * parts that must run there. AddToQueue only queues; the next UpdatePreloadingSingleStep starts
 * the thread, whose Run loop takes an operation, performs it, hands over its main-thread part if
 * it has one and puts it on the completed list. InvokeCompletedCallbacks then resumes its
 * coroutine and drops the queue's reference. The loading thread can block on the main thread, so a
 * main thread that waits for it, in WaitForAllAsyncOperationsToComplete or Stop, must keep
 * stepping instead of just sleeping.
 */
#include "Runtime/Misc/PreloadManager.h"

#include "Runtime/GfxDevice/GraphicsServices.h"
#include "Runtime/Mono/ScriptingService.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
PreloadManager* gPreloadManager = nullptr;

// The idle loading thread looks at the queue at least this often.
constexpr double kIdlePollSeconds = 0.1;
// The longest a main thread waiting for the loads (WaitForAll... and Stop)
// sleeps between steps; the loading thread wakes it when it has work for it.
constexpr double kWaitPollSeconds = 0.02;
} // namespace

PreloadManager::PreloadManager() = default;

PreloadManager::~PreloadManager()
{
    Stop();
}

PreloadManager& GetPreloadManager()
{
    if (gPreloadManager == nullptr)
        gPreloadManager = new PreloadManager();
    return *gPreloadManager;
}

PreloadManager* GetPreloadManagerPtr()
{
    return gPreloadManager;
}

void PreloadManager::ReleaseQueuedOperations()
{
    if (gPreloadManager != nullptr)
        gPreloadManager->Stop();
}

void PreloadManager::Destroy()
{
    PreloadManager* manager = gPreloadManager;
    if (manager == nullptr)
        return;
    // The pointer stays set until Stop returns: an operation still finishing may call
    // GetPreloadManager, as PreloadLevelOperation::Perform does, and would create a second manager
    // if it were null.
    manager->Stop();
    gPreloadManager = nullptr;
    delete manager;
}

void PreloadManager::AddToQueue(PreloadManagerOperation* operation)
{
    if (operation == nullptr)
        return;
    {
        Mutex::AutoLock lock(m_QueueMutex);
        // This reference keeps the operation alive however early the caller releases its own;
        // InvokeCompletedCallbacks or Stop drops it.
        operation->Retain();
        m_Queue.push_back(operation);
    }
    m_WorkSignal.Post();
}

int PreloadManager::GetQueuedCount()
{
    Mutex::AutoLock lock(m_QueueMutex);
    return static_cast<int>(m_Queue.size());
}

PreloadManagerOperation* PreloadManager::GetQueuedOperation(int index)
{
    Mutex::AutoLock lock(m_QueueMutex);
    if (index < 0 || index >= static_cast<int>(m_Queue.size()))
        return nullptr;
    return m_Queue[static_cast<size_t>(index)];
}

double PreloadManager::GetIntegrationBudget(int priority)
{
    switch (priority)
    {
    case kLowPriority:
        return 0.002;
    case kBelowNormalPriority:
        return 0.004;
    case kNormalPriority:
        return 0.010;
    case kHighPriority:
        return 0.050;
    default:
        return 0.004;
    }
}

void PreloadManager::SetThreadPriority(int priority)
{
    m_Thread.SetPriority(priority);
}

bool PreloadManager::IsLoading()
{
    return m_LoadingMutex.IsLocked();
}

bool PreloadManager::IsLoadingOrQueued()
{
    if (IsLoading())
        return true;
    Mutex::AutoLock lock(m_QueueMutex);
    // Run takes an operation and sets m_Running under one lock, so it is seen here either in the
    // queue or running, with no gap between.
    return m_Running != nullptr || !m_Queue.empty();
}

// ---------------------------------------------------------------------------
// Loading thread

void* PreloadManager::LoadingThreadEntry(void* self)
{
    static_cast<PreloadManager*>(self)->Run();
    return nullptr;
}

PreloadManagerOperation* PreloadManager::TakeNextOperation()
{
    // The highest priority wins; among equals the one queued first.
    size_t chosen = m_Queue.size();
    // The queue's size stands for "none yet". With priorities 0, 5, 5 the choice goes from 3 to 0
    // to 1 and stays there, because the last 5 is not greater.
    for (size_t i = 0; i < m_Queue.size(); ++i)
    {
        if (chosen == m_Queue.size() || m_Queue[i]->GetPriority() > m_Queue[chosen]->GetPriority())
            chosen = i;
    }
    if (chosen == m_Queue.size())
        return nullptr;
    PreloadManagerOperation* operation = m_Queue[chosen];
    m_Queue.erase(m_Queue.begin() + static_cast<std::ptrdiff_t>(chosen));
    return operation;
}

void PreloadManager::Run()
{
    // Perform creates objects whose classes may have managed parts.
    MonoDomain* domain = m_Domain.exchange(nullptr);
    if (domain != nullptr)
        ServiceSlot<ScriptingService>::Get().AttachCurrentThread(domain);

    while (!m_StopRequested.load())
    {
        PreloadManagerOperation* operation = nullptr;
        {
            Mutex::AutoLock lock(m_QueueMutex);
            operation = TakeNextOperation();
            m_Running = operation;
        }
        if (operation == nullptr)
        {
            m_WorkSignal.TimedWait(kIdlePollSeconds);
            continue;
        }

        m_LoadingMutex.Lock();
        operation->Perform();
        if (operation->HasIntegrateMainThread())
        {
            // Cleared only once the main thread has run the part, so this
            // thread never reads on while the main thread integrates.
            m_IntegrationDone.store(false);
            // The flag must be cleared before this store: once published, the operation may be run
            // at once, and a later clear would erase the main thread's true and leave this thread
            // waiting.
            m_IntegrationOperation.store(operation);
            m_MainThreadWake.Post();
            while (!m_IntegrationDone.load())
                m_HandOver.Wait();
        }
        {
            Mutex::AutoLock lock(m_QueueMutex);
            m_Completed.push_back(operation);
            m_Running = nullptr;
        }
        m_LoadingMutex.Unlock();
        // Posted after the unlock, so a main thread woken by it no longer finds IsLoading true for
        // this operation.
        m_MainThreadWake.Post();
    }

    if (domain != nullptr)
        ServiceSlot<ScriptingService>::Get().DetachCurrentThread();
    m_MainThreadWake.Post();
}

void PreloadManager::WaitForIntegration()
{
    if (PersistentManager* persistent = GetPersistentManagerPtr())
        persistent->WaitForIntegration(&m_MainThreadWake);
}

// ---------------------------------------------------------------------------
// Main thread

bool PreloadManager::HasMustCompleteOperation()
{
    Mutex::AutoLock lock(m_QueueMutex);
    if (m_Running != nullptr && m_Running->MustCompleteNextFrame())
        return true;
    for (PreloadManagerOperation* operation : m_Queue)
    {
        if (operation->MustCompleteNextFrame())
            return true;
    }
    return false;
}

void PreloadManager::UpdatePreloading()
{
    if (HasMustCompleteOperation())
        WaitForAllAsyncOperationsToComplete();
    else
        UpdatePreloadingSingleStep();
}

void PreloadManager::UpdatePreloadingSingleStep()
{
    // Stop also steps through here; without the stop check, a thread that had just exited would be
    // started again for operations still queued.
    if (!m_Thread.IsRunning() && !m_StopRequested.load())
    {
        bool queued = false;
        {
            Mutex::AutoLock lock(m_QueueMutex);
            queued = !m_Queue.empty();
        }
        if (queued)
        {
            m_Domain.store(ServiceSlot<ScriptingService>::Get().GetCurrentDomain());
            m_Thread.SetPriority(kBelowNormalPriority);
            m_Thread.Run(&PreloadManager::LoadingThreadEntry, this);
        }
    }

    ServiceSlot<GraphicsServices>::Get().UploadQueuedTextures();
    if (PersistentManager* persistent = GetPersistentManagerPtr())
        persistent->IntegrateThreadedObjects(GetIntegrationBudget(m_Thread.GetPriority()));

    // The exchange takes the operation once, so a nested step inside IntegrateMainThread does not
    // run it again. The depth makes WaitForAllAsyncOperationsToComplete and Stop refuse there,
    // because they would wait for a thread that is itself waiting for this part.
    if (PreloadManagerOperation* operation = m_IntegrationOperation.exchange(nullptr))
    {
        ++m_MainThreadIntegrationDepth;
        operation->IntegrateMainThread();
        --m_MainThreadIntegrationDepth;
        m_IntegrationDone.store(true);
        m_HandOver.Post();
    }

    InvokeCompletedCallbacks();
}

void PreloadManager::WaitForAllAsyncOperationsToComplete()
{
    if (m_MainThreadIntegrationDepth > 0)
    {
        // The loading thread waits for the part running below us.
        WarningString("Background loading cannot be waited for while a loaded level is being activated; "
                      "the queued operations finish later");
        return;
    }
    // Textures the loading thread queues wake this thread too: they upload
    // while the rest of their file is read, not all after it.
    struct UploadSignalScope
    {
        GraphicsServices& graphics;
        ~UploadSignalScope() { graphics.SetTextureUploadSignal(nullptr); }
    } uploadSignal{ServiceSlot<GraphicsServices>::Get()};
    uploadSignal.graphics.SetTextureUploadSignal(&m_MainThreadWake);
    while (IsLoadingOrQueued())
    {
        UpdatePreloadingSingleStep();
        // The step just made starts the thread if work was queued, so a thread still not running
        // could not be started, and looping on would not end.
        if (!m_Thread.IsRunning() && !m_StopRequested.load())
        {
            ErrorString("The loading thread is not running; queued operations cannot finish");
            break;
        }
        // Sleeps only when a step would find nothing to do: integration limited by the budget can
        // leave objects over, and sleeping on them would add up to 20 ms per step.
        if (IsLoadingOrQueued() && !HasMainThreadWork())
            m_MainThreadWake.TimedWait(kWaitPollSeconds);
    }
}

bool PreloadManager::HasMainThreadWork()
{
    if (m_IntegrationOperation.load() != nullptr)
        return true;
    PersistentManager* persistent = GetPersistentManagerPtr();
    // Objects left in the integration queue count only while the loading thread is blocked on
    // them; otherwise the caller may sleep until the next wake.
    if (persistent != nullptr && persistent->IsWaitingForIntegration() &&
        persistent->HasThreadedObjectsToIntegrate())
        return true;
    Mutex::AutoLock lock(m_QueueMutex);
    return !m_Completed.empty();
}

void PreloadManager::InvokeCompletedCallbacks()
{
    std::vector<PreloadManagerOperation*> completed;
    {
        Mutex::AutoLock lock(m_QueueMutex);
        // Swapped out so that the calls below run unlocked: a resumed coroutine may queue another
        // operation, and AddToQueue takes this mutex. An operation that finishes meanwhile waits
        // for the next call.
        completed.swap(m_Completed);
    }
    for (PreloadManagerOperation* operation : completed)
    {
        operation->InvokeCoroutine();
        operation->Release();
    }
}

void PreloadManager::Stop()
{
    if (m_MainThreadIntegrationDepth > 0)
    {
        WarningString("The loading thread cannot be stopped while a loaded level is being activated");
        return;
    }
    m_StopRequested.store(true);
    m_WorkSignal.Post();
    // The running operation finishes; its main-thread part is served here.
    while (m_Thread.IsRunning())
    {
        UpdatePreloadingSingleStep();
        if (m_Thread.IsRunning() && !HasMainThreadWork())
            m_MainThreadWake.TimedWait(kWaitPollSeconds);
    }
    m_Thread.WaitForExit();
    // The last operation may have completed after the final step above, so its coroutine is
    // resumed here.
    InvokeCompletedCallbacks();

    std::vector<PreloadManagerOperation*> dropped;
    {
        Mutex::AutoLock lock(m_QueueMutex);
        dropped.swap(m_Queue);
    }
    for (PreloadManagerOperation* operation : dropped)
    {
        operation->CleanCoroutine();
        operation->Release();
    }
    m_Domain.store(nullptr);
    // Cleared last: while set, it keeps a step made from the callbacks above from starting the
    // thread. From here on, newly queued work can start it again.
    m_StopRequested.store(false);
}
