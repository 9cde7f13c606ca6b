// The preload manager with operations of the tests' own: a real loading
// thread, kept deterministic by waiting on conditions. Priority order, the
// hand-over of main-thread parts, must-complete operations, Stop, reference
// counts and the integration budgets; and the asynchronous operation's
// coroutine callbacks.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/GfxDevice/GraphicsServices.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/Thread.h"
#include "Tests/TestSupport/LoadedObjectsScope.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Upper limit for the waits on a condition. A wait ends as soon as its condition holds, so the
// full 20 seconds pass only when something hangs, and the test then fails instead of blocking.
constexpr auto kPatience = std::chrono::seconds(20);

// What the operations did, in order, from either thread.
class Journal
{
public:
    // The lock is needed because Perform adds entries from the loading thread while
    // IntegrateMainThread adds them from the main thread.
    void Add(const std::string& entry)
    {
        Mutex::AutoLock lock(m_Mutex);
        m_Entries.push_back(entry);
    }
    // Returns a copy made under the lock, so a test can compare it while the loading thread may
    // still be adding entries.
    std::vector<std::string> Entries()
    {
        Mutex::AutoLock lock(m_Mutex);
        return m_Entries;
    }

private:
    Mutex m_Mutex;
    std::vector<std::string> m_Entries;
};

// Holds a Perform until the test opens it.
class Gate
{
public:
    // Reports the arrival before it blocks, so WaitEntered can return while the caller is still
    // held here. This wait has no deadline: a test that never calls Open leaves the loading thread
    // stuck, and with it whatever waits for that thread.
    void Enter()
    {
        std::unique_lock<Mutex> lock(m_Mutex);
        m_Entered = true;
        m_Changed.notify_all();
        // The predicate covers spurious wake-ups and also an Open that came before Enter, in which
        // case the wait returns at once. Nothing resets m_Open, so a gate serves for one hold.
        m_Changed.wait(lock, [this] { return m_Open; });
    }
    // Gives false after kPatience if nobody entered. Once true is returned, the Perform is running
    // and has already written its journal entry, because Perform adds that entry before it enters
    // the gate.
    bool WaitEntered()
    {
        std::unique_lock<Mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, kPatience, [this] { return m_Entered; });
    }
    void Open()
    {
        Mutex::AutoLock lock(m_Mutex);
        m_Open = true;
        m_Changed.notify_all();
    }

private:
    Mutex m_Mutex;
    // The _any variant is required because it waits on a lock of the engine's Mutex;
    // std::condition_variable accepts only std::unique_lock<std::mutex>.
    std::condition_variable_any m_Changed;
    bool m_Entered = false;
    bool m_Open = false;
};

// Describes how one TestOperation behaves. The defaults give an operation of priority 0 that
// finishes entirely in Perform and holds up no frame.
struct OperationPlan
{
    std::string name;
    int priority = 0;
    // Decides two things that must agree: what HasIntegrateMainThread reports, and whether Perform
    // leaves the operation unfinished for IntegrateMainThread to end.
    bool mainThreadPart = false;
    bool mustComplete = false;
    // Borrowed, and null for an operation that runs straight through. The gate has to outlive the
    // Perform that enters it.
    Gate* gate = nullptr;
};

// An operation that writes each of its parts to the journal and notes which thread ran it. Without
// a main-thread part it goes from progress 0 to 1 in Perform; with one it stops at 0.9 and reaches
// 1 in IntegrateMainThread.
class TestOperation : public PreloadManagerOperation
{
public:
    // The plan is copied, but the journal and the freed flag are borrowed and must outlive the
    // operation, since the destructor still writes to the flag. The priority is set here so that
    // it is in place before the operation is queued.
    TestOperation(const OperationPlan& plan, Journal& journal, bool* freed = nullptr)
        : m_Plan(plan), m_Journal(journal), m_Freed(freed)
    {
        SetPriority(plan.priority);
    }

    void Perform() override
    {
        m_Journal.Add("perform " + m_Plan.name);
        m_PerformedOnMainThread = Thread::IsCurrentThread(s_MainThread);
        // Entered after the journal entry and before any progress is set, so a test that holds the
        // gate sees "perform" in the journal while progress is still 0.
        if (m_Plan.gate != nullptr)
            m_Plan.gate->Enter();
        if (m_Plan.mainThreadPart)
        {
            // SetDone is deliberately not called on this path: the operation counts as done only
            // after IntegrateMainThread has run.
            SetProgress(0.9f);
        }
        else
        {
            SetProgress(1.0f);
            SetDone();
        }
    }
    void IntegrateMainThread() override
    {
        m_Journal.Add("integrate " + m_Plan.name);
        m_IntegratedOnMainThread = Thread::IsCurrentThread(s_MainThread);
        SetProgress(1.0f);
        SetDone();
    }
    bool HasIntegrateMainThread() const override { return m_Plan.mainThreadPart; }
    bool MustCompleteNextFrame() const override { return m_Plan.mustComplete; }

    static Thread::ThreadID s_MainThread;
    // Both flags start with the value the tests reject, so an operation whose part never ran
    // cannot pass the check for the right thread.
    bool m_PerformedOnMainThread = true;
    bool m_IntegratedOnMainThread = false;

protected:
    // Protected, so a test cannot delete an operation directly; it goes when its last reference is
    // released. The flag lets a test see this without touching the freed object.
    ~TestOperation() override
    {
        if (m_Freed != nullptr)
            *m_Freed = true;
    }

private:
    OperationPlan m_Plan;
    Journal& m_Journal;
    bool* m_Freed;
};

Thread::ThreadID TestOperation::s_MainThread;

// Coroutine stand-in: counts resumes and cleanups.
struct CoroutineRecord
{
    int resumed = 0;
    int cleaned = 0;
    Object* resumedWith = nullptr;
};

// Keeps the behaviour it was given, so a test can check that the object passed to
// SetCoroutineCallback is the one that arrives here.
void ResumeCoroutine(Object* behaviour, void* userData)
{
    auto* record = static_cast<CoroutineRecord*>(userData);
    ++record->resumed;
    record->resumedWith = behaviour;
}

void CleanupCoroutine(void* userData)
{
    ++static_cast<CoroutineRecord*>(userData)->cleaned;
}

class PreloadManagerTest : public ::testing::Test
{
protected:
    // The engine's classes and the test's own, in a registry of the test's own.
    ScopedClassRegistry m_ClassRegistry;
    // The objects a test leaves go at its end, before the registry goes back.
    LoadedObjectsScope m_Objects;

    // The order matters: classes are registered, then initialized, and only then can an object be
    // created. The thread running SetUp is recorded as the main thread that operations compare
    // themselves with.
    void SetUp() override
    {
        RegisterAllClasses();
        Object::InitializeAllClasses();
        TestOperation::s_MainThread = Thread::GetCurrentThreadID();
        m_Behaviour = CreateObjectFromCode<PreloadData>();
    }
    // Runs before the fixture's members are destroyed, so the manager goes while m_Journal, which
    // its operations refer to, still exists.
    void TearDown() override { PreloadManager::Destroy(); }

    // Queues a new operation; the test keeps the creator's reference.
    TestOperation* Queue(const OperationPlan& plan, bool* freed = nullptr)
    {
        // The operation starts with one reference, the creator's, and the queue adds its own, so
        // the count is 2 after this function. The caller has to release the first.
        auto* operation = new TestOperation(plan, m_Journal, freed);
        GetPreloadManager().AddToQueue(operation);
        return operation;
    }

    // Waits, without stepping, until the loading thread hands a main-thread
    // part over.
    static bool WaitForHandOver()
    {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        // Only looks and never steps the manager, so the main-thread part is still pending when
        // this returns true. It gives false after kPatience, which is why callers assert the
        // result.
        while (!GetPreloadManager().IsWaitingForMainThread())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    Journal m_Journal;
    Object* m_Behaviour = nullptr;
};

TEST_F(PreloadManagerTest, HigherPriorityFirstEqualPrioritiesInQueueOrder)
{
    struct Case
    {
        std::vector<int> priorities; // of operations "a", "b", ... queued in that order
        std::vector<std::string> order;
    };
    // In the second row b and d share the highest priority 2 and b was queued first, so they run
    // as b, d; then c with 1 and a with 0. The last row shows that a negative priority ranks below
    // the default 0.
    const Case cases[] = {
        {{0, 0, 0}, {"a", "b", "c"}},
        {{0, 2, 1, 2}, {"b", "d", "c", "a"}},
        {{1, 4, 0, 4, 1}, {"b", "d", "a", "e", "c"}},
        {{-3, 0}, {"b", "a"}},
    };
    for (const Case& c : cases)
    {
        Journal journal;
        std::vector<TestOperation*> operations;
        for (size_t i = 0; i < c.priorities.size(); ++i)
        {
            OperationPlan plan;
            plan.name = std::string(1, static_cast<char>('a' + i));
            plan.priority = c.priorities[i];
            auto* operation = new TestOperation(plan, journal);
            GetPreloadManager().AddToQueue(operation);
            operations.push_back(operation);
        }
        // Everything is queued before the first step starts the thread.
        GetPreloadManager().WaitForAllAsyncOperationsToComplete();
        std::vector<std::string> expected;
        for (const std::string& name : c.order)
            expected.push_back("perform " + name);
        EXPECT_EQ(journal.Entries(), expected);
        for (TestOperation* operation : operations)
        {
            EXPECT_TRUE(operation->IsDone());
            EXPECT_FALSE(operation->m_PerformedOnMainThread);
            operation->Release();
        }
        // The next case must again start without a loading thread; one left running could take its
        // first operation before the others are queued. It also ends the manager before this
        // case's journal goes out of scope.
        PreloadManager::Destroy();
    }
}

TEST_F(PreloadManagerTest, MainThreadPartIsHandedOverAndTheCoroutineResumedLater)
{
    PreloadManager& manager = GetPreloadManager();
    Gate gate;
    OperationPlan plan;
    plan.name = "level";
    plan.mainThreadPart = true;
    plan.gate = &gate;
    TestOperation* operation = Queue(plan);
    CoroutineRecord coroutine;
    // Set after queueing, which is early enough because the loading thread starts with the first
    // step further down.
    operation->SetCoroutineCallback(&ResumeCoroutine, m_Behaviour, &coroutine, &CleanupCoroutine);

    EXPECT_EQ(operation->GetProgress(), 0.0f);
    EXPECT_FALSE(operation->IsDone());
    EXPECT_TRUE(manager.IsLoadingOrQueued()) << "queued";
    EXPECT_EQ(operation->GetRetainCount(), 2) << "the creator's and the queue's";

    manager.UpdatePreloadingSingleStep(); // starts the thread
    // The step is over before the thread can hand anything over.
    ASSERT_TRUE(gate.WaitEntered());
    gate.Open();
    // Waiting without a step keeps the operation between its two parts, so the 0.9 progress and
    // the held loading mutex can be observed before the next step integrates it.
    ASSERT_TRUE(WaitForHandOver());
    EXPECT_EQ(operation->GetProgress(), 0.9f);
    EXPECT_FALSE(operation->IsDone());
    EXPECT_TRUE(manager.IsLoading()) << "the loading thread holds the loading mutex while it waits";
    EXPECT_EQ(m_Journal.Entries(), std::vector<std::string>{"perform level"});

    // This step runs the waiting part on the calling thread, so the operation is done when it
    // returns, without any further wait.
    manager.UpdatePreloadingSingleStep();
    EXPECT_TRUE(operation->IsDone());
    EXPECT_EQ(operation->GetProgress(), 1.0f);
    EXPECT_TRUE(operation->m_IntegratedOnMainThread);

    // The loading thread finishes the hand-over on its own time; a later
    // step resumes the coroutine, exactly once.
    while (manager.IsLoadingOrQueued())
        std::this_thread::yield();
    manager.UpdatePreloadingSingleStep();
    // The second step is there to show that the callback was used up by the first: the resume
    // count must stay at 1.
    manager.UpdatePreloadingSingleStep();
    EXPECT_EQ(coroutine.resumed, 1);
    EXPECT_EQ(coroutine.cleaned, 1);
    EXPECT_EQ(coroutine.resumedWith, m_Behaviour);
    EXPECT_EQ(operation->GetRetainCount(), 1) << "the queue let go";
    EXPECT_EQ(m_Journal.Entries(), (std::vector<std::string>{"perform level", "integrate level"}));
    operation->Release();
}

// Both operations have priority 0, so the one that may take its time runs first. The urgent one
// behind it makes a single update finish the whole queue, including the operation ahead of it.
TEST_F(PreloadManagerTest, MustCompleteFinishesEveryQueuedOperationInOneUpdate)
{
    OperationPlan background;
    background.name = "background";
    background.mainThreadPart = true;
    OperationPlan urgent;
    urgent.name = "urgent";
    urgent.mainThreadPart = true;
    urgent.mustComplete = true;
    TestOperation* first = Queue(background);
    TestOperation* second = Queue(urgent);

    GetPreloadManager().UpdatePreloading();
    EXPECT_TRUE(first->IsDone());
    EXPECT_TRUE(second->IsDone());
    EXPECT_FALSE(GetPreloadManager().IsLoadingOrQueued());
    // The order also shows that the loading thread does not start the second Perform before the
    // first operation's main-thread part has run.
    EXPECT_EQ(m_Journal.Entries(), (std::vector<std::string>{"perform background", "integrate background",
                                                             "perform urgent", "integrate urgent"}));
    first->Release();
    second->Release();
}

TEST_F(PreloadManagerTest, WithoutMustCompleteOneUpdateIsOneStep)
{
    Gate gate;
    OperationPlan plan;
    plan.name = "slow";
    plan.gate = &gate;
    TestOperation* operation = Queue(plan);
    GetPreloadManager().UpdatePreloading();
    ASSERT_TRUE(gate.WaitEntered());
    EXPECT_FALSE(operation->IsDone()) << "the frame did not wait for the loading thread";
    EXPECT_TRUE(GetPreloadManager().IsLoadingOrQueued());
    // Must come before the wait below, which cannot end while Perform is held in the gate.
    gate.Open();
    GetPreloadManager().WaitForAllAsyncOperationsToComplete();
    EXPECT_TRUE(operation->IsDone());
    operation->Release();
}

// One operation is caught inside Perform and one is still queued when Stop is called. The first is
// carried through both parts and resumes its coroutine; the second is never performed, and only
// its coroutine's cleanup runs.
TEST_F(PreloadManagerTest, StopFinishesTheRunningOperationAndDropsTheQueuedOnes)
{
    PreloadManager& manager = GetPreloadManager();
    Gate gate;
    OperationPlan runningPlan;
    runningPlan.name = "running";
    runningPlan.mainThreadPart = true;
    runningPlan.gate = &gate;
    OperationPlan queuedPlan;
    queuedPlan.name = "queued";
    bool runningFreed = false;
    bool queuedFreed = false;
    TestOperation* running = Queue(runningPlan, &runningFreed);
    TestOperation* queued = Queue(queuedPlan, &queuedFreed);
    CoroutineRecord runningCoroutine;
    CoroutineRecord queuedCoroutine;
    running->SetCoroutineCallback(&ResumeCoroutine, m_Behaviour, &runningCoroutine, &CleanupCoroutine);
    queued->SetCoroutineCallback(&ResumeCoroutine, m_Behaviour, &queuedCoroutine, &CleanupCoroutine);
    // Only the queue holds them from here on.
    running->Release();
    // From here the pointers must not be used after Stop, since the queue's references are the
    // last. The checks read the records and freed flags on the stack instead.
    queued->Release();

    manager.UpdatePreloadingSingleStep();
    ASSERT_TRUE(gate.WaitEntered());
    // Opened before Stop, because Stop sees the running operation through and would otherwise wait
    // for a Perform that cannot return.
    gate.Open();
    // No step follows the first one, so the running operation's main-thread part and its coroutine
    // callback are both handled within this call.
    manager.Stop();

    EXPECT_FALSE(manager.IsThreadRunning());
    EXPECT_FALSE(manager.IsLoadingOrQueued());
    EXPECT_EQ(m_Journal.Entries(), (std::vector<std::string>{"perform running", "integrate running"}));
    EXPECT_EQ(runningCoroutine.resumed, 1);
    EXPECT_EQ(runningCoroutine.cleaned, 1);
    EXPECT_EQ(queuedCoroutine.resumed, 0) << "a dropped operation never resumes its coroutine";
    EXPECT_EQ(queuedCoroutine.cleaned, 1);
    EXPECT_TRUE(runningFreed);
    EXPECT_TRUE(queuedFreed);

    // The manager takes work again and restarts its thread.
    OperationPlan laterPlan;
    laterPlan.name = "later";
    TestOperation* later = Queue(laterPlan);
    manager.WaitForAllAsyncOperationsToComplete();
    EXPECT_TRUE(later->IsDone());
    EXPECT_TRUE(manager.IsThreadRunning());
    later->Release();
}

TEST_F(PreloadManagerTest, StopOnAnIdleOrNeverStartedManagerReturns)
{
    PreloadManager& manager = GetPreloadManager();
    manager.Stop();
    EXPECT_FALSE(manager.IsThreadRunning());

    OperationPlan plan;
    plan.name = "one";
    TestOperation* operation = Queue(plan);
    manager.WaitForAllAsyncOperationsToComplete();
    ASSERT_TRUE(manager.IsThreadRunning()) << "idles, waiting for work";
    manager.Stop();
    EXPECT_FALSE(manager.IsThreadRunning());
    // Stop also leaves no queue reference behind for the finished operation; only the creator's
    // remains.
    EXPECT_EQ(operation->GetRetainCount(), 1);
    operation->Release();
}

TEST_F(PreloadManagerTest, FinishedOperationsAreFreedOnceEveryReferenceIsGone)
{
    bool freed = false;
    OperationPlan plan;
    plan.name = "freed";
    plan.mainThreadPart = true;
    TestOperation* operation = Queue(plan, &freed);
    // The count goes from 2 (creator and queue) to 3, and the next line drops the creator's
    // reference, leaving 2. When the queue lets go it is 1, so the release at the end frees the
    // operation.
    operation->Retain(); // a second holder, as a managed wrapper would be
    operation->Release();
    GetPreloadManager().WaitForAllAsyncOperationsToComplete();
    GetPreloadManager().UpdatePreloadingSingleStep(); // the queue's reference goes with the callbacks
    EXPECT_FALSE(freed);
    EXPECT_EQ(operation->GetRetainCount(), 1);
    operation->Release();
    EXPECT_TRUE(freed);
}

TEST_F(PreloadManagerTest, DestroyDropsQueuedOperations)
{
    bool freed = false;
    OperationPlan plan;
    plan.name = "never";
    // The queue's reference is the only one left after this line. No step is made, so no thread
    // starts, and the empty journal shows that Destroy drops the operation without performing it.
    Queue(plan, &freed)->Release();
    PreloadManager::Destroy();
    EXPECT_EQ(GetPreloadManagerPtr(), nullptr);
    EXPECT_TRUE(freed);
    EXPECT_TRUE(m_Journal.Entries().empty());
}

TEST_F(PreloadManagerTest, IntegrationBudgetByThreadPriority)
{
    struct Case
    {
        int priority;
        double seconds;
    };
    // Priorities outside 0 to 4 get the same 4 ms as 1 and 3. PreloadBudgetTest sees these budgets
    // as object counts: at 0.75 ms per clock reading, 4 ms is exceeded after 6 objects (4.5 ms)
    // and 2 ms after 3 (2.25 ms).
    const Case cases[] = {{0, 0.002}, {1, 0.004},  {2, 0.010}, {3, 0.004},
                          {4, 0.050}, {-1, 0.004}, {7, 0.004}};
    for (const Case& c : cases)
        EXPECT_EQ(PreloadManager::GetIntegrationBudget(c.priority), c.seconds) << c.priority;
}

TEST_F(PreloadManagerTest, EveryThreadStartSetsBelowNormalPriority)
{
    PreloadManager& manager = GetPreloadManager();
    // Set while no thread runs, so it is merely remembered. The step that starts the thread
    // replaces it with below normal, and only a priority set after that start lasts.
    manager.SetThreadPriority(kHighPriority);
    EXPECT_EQ(manager.GetThreadPriority(), kHighPriority);
    OperationPlan plan;
    plan.name = "one";
    TestOperation* operation = Queue(plan);
    manager.UpdatePreloadingSingleStep();
    EXPECT_EQ(manager.GetThreadPriority(), kBelowNormalPriority);
    manager.SetThreadPriority(kNormalPriority);
    EXPECT_EQ(manager.GetThreadPriority(), kNormalPriority) << "while running it keeps what is set";
    manager.WaitForAllAsyncOperationsToComplete();
    operation->Release();
}

// ---------------------------------------------------------------------------
// Coroutine callbacks

TEST_F(PreloadManagerTest, CoroutineCallbacks)
{
    // The operation is not queued here; the callbacks are invoked directly, so the counts depend
    // on the operation alone and not on the manager's steps.
    struct Case
    {
        const char* name;
        bool attach;
        bool destroyBehaviour;
        bool invoke; // else CleanCoroutine
        int resumed;
        int cleaned;
    };
    const Case cases[] = {
        {"invoke", true, false, true, 1, 1},
        {"invoke after the behaviour is destroyed", true, true, true, 0, 1},
        {"clean", true, false, false, 0, 1},
        {"invoke without a coroutine", false, false, true, 0, 0},
        {"clean without a coroutine", false, false, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case makes its own behaviour instead of using m_Behaviour, because one case
        // destroys it before the callback is invoked. The user data must still be cleaned up then,
        // though nothing is resumed.
        Object* behaviour = CreateObjectFromCode<PreloadData>();
        OperationPlan plan;
        plan.name = c.name;
        bool freed = false;
        auto* operation = new TestOperation(plan, m_Journal, &freed);
        CoroutineRecord coroutine;
        if (c.attach)
            operation->SetCoroutineCallback(&ResumeCoroutine, behaviour, &coroutine, &CleanupCoroutine);
        EXPECT_EQ(operation->HasCoroutineCallback(), c.attach);
        if (c.destroyBehaviour)
            DeleteObject(behaviour);
        // The first call uses up the callback, so the second must change nothing: the counts
        // expected below are those of a single call.
        for (int twice = 0; twice < 2; ++twice)
        {
            if (c.invoke)
                operation->InvokeCoroutine();
            else
                operation->CleanCoroutine();
        }
        EXPECT_EQ(coroutine.resumed, c.resumed);
        EXPECT_EQ(coroutine.cleaned, c.cleaned);
        EXPECT_FALSE(operation->HasCoroutineCallback());
        if (!c.destroyBehaviour)
            DeleteObject(behaviour);
        operation->Release();
        EXPECT_TRUE(freed);
    }
}

// The creator's reference keeps the count at 1 or more throughout, so none of the paired calls may
// free the operation. A lost update between the threads would show as a wrong final count or an
// early free.
TEST_F(PreloadManagerTest, RetainAndReleaseFromTwoThreads)
{
    bool freed = false;
    OperationPlan plan;
    plan.name = "shared";
    auto* operation = new TestOperation(plan, m_Journal, &freed);
    // Being constexpr, it can be read inside the lambda without being captured.
    constexpr int kRounds = 2000;
    std::thread other(
        [operation]
        {
            for (int i = 0; i < kRounds; ++i)
            {
                operation->Retain();
                operation->Release();
            }
        });
    for (int i = 0; i < kRounds; ++i)
    {
        operation->Retain();
        operation->Release();
    }
    other.join();
    EXPECT_EQ(operation->GetRetainCount(), 1);
    EXPECT_FALSE(freed);
    operation->Release();
    EXPECT_TRUE(freed);
}

// Graphics as the wait sees it: the upload signal it is handed and the
// upload passes it runs.
class UploadSignalRecorder : public GraphicsServices
{
public:
    // The signal is borrowed, and null means it was taken back. Both members are atomic because
    // the test's helper thread reads them while the main thread is inside the wait.
    void SetTextureUploadSignal(Semaphore* signal) override { m_Signal.store(signal); }
    void UploadQueuedTextures() override { m_Uploads.fetch_add(1); }

    std::atomic<Semaphore*> m_Signal{nullptr};
    std::atomic<int> m_Uploads{0};
};

// While the main thread waits for every operation, a texture the loading
// thread queues wakes it to upload: the wait hands graphics its signal for
// that, and takes it back when it returns.
TEST_F(PreloadManagerTest, TheWaitForEveryOperationWakesForTextureUploads)
{
    UploadSignalRecorder recorder;
    // Declared after the recorder and therefore destroyed before it.
    ScopedService<GraphicsServices> graphics(&recorder);
    Gate gate;
    OperationPlan plan;
    plan.name = "level";
    plan.mainThreadPart = true;
    plan.gate = &gate;
    TestOperation* operation = Queue(plan);

    // Plain bools are enough: the helper thread writes them, and the main thread reads them only
    // after join.
    bool signalHandedOver = false;
    bool uploadedDuringTheRead = false;
    // A separate thread has to play the loading side's part, since the main thread is blocked in
    // the wait. The gate keeps Perform running meanwhile, so an upload seen here happened during
    // the read.
    std::thread loadingSide(
        [&]
        {
            if (gate.WaitEntered())
            {
                if (Semaphore* signal = recorder.m_Signal.load())
                {
                    signalHandedOver = true;
                    // Taken before the post, so that upload passes the wait made earlier do not
                    // count as an answer to the signal.
                    const int before = recorder.m_Uploads.load();
                    signal->Post();
                    const auto deadline = std::chrono::steady_clock::now() + kPatience;
                    while (recorder.m_Uploads.load() == before && std::chrono::steady_clock::now() < deadline)
                        std::this_thread::yield();
                    uploadedDuringTheRead = recorder.m_Uploads.load() != before;
                }
            }
            // Reached on every path, also when no signal was found or the deadline passed;
            // otherwise Perform would stay held and the main thread's wait would never end.
            gate.Open();
        });
    GetPreloadManager().WaitForAllAsyncOperationsToComplete();
    loadingSide.join();
    EXPECT_TRUE(signalHandedOver);
    EXPECT_TRUE(uploadedDuringTheRead);
    // The wait has returned, so graphics must no longer hold a signal that belonged to it.
    EXPECT_EQ(recorder.m_Signal.load(), nullptr);
    EXPECT_TRUE(operation->IsDone());
    operation->Release();
}
} // namespace
