/*
 * Runs coroutines of test scripts frame by frame and checks in which frame, and where among its
 * callbacks, each one goes on. A test starts coroutines from a script, then uses Step, which runs
 * a frame and returns its log, and Take, which returns what was logged outside a frame. Live
 * records are compared with baselineCoroutines, because the managed object of a coroutine can keep
 * its record after the coroutine has ended. The tests of operations count references instead: the
 * test, the managed wrapper and a waiting coroutine hold one each.
 */
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Export/AsyncOperationBindings.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Mono/CommonMonoClasses.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Tests/Runtime/Mono/SteppedScriptFixture.h"

namespace
{
// An operation the test finishes.
class SteppedOperation final : public AsyncOperation
{
public:
    bool IsDone() const override { return done; }
    float GetProgress() const override { return done ? 1.0f : 0.0f; }
    // Set before InvokeCoroutine is called, so that the waiter goes on with an operation that
    // already reports itself done.
    bool done = false;
};

class CoroutineTest : public SteppedScriptTest
{
protected:
    void TearDown() override
    {
        // s_Kind is static: it belongs to the class, not to a behaviour, so deleting the
        // behaviours does not reset it. Without this the last kind of the table could carry over
        // to a later test.
        YieldOnceKind("null");
        SteppedScriptTest::TearDown();
    }

    static void YieldOnceKind(const char* kind)
    {
        MonoClass* klass = TestClass("YieldOnce");
        MonoClassField* field = mono_class_get_field_from_name(klass, "s_Kind");
        MonoString* value = CreateMonoString(kind);
        // Static fields are stored per domain, hence the vtable of this class in the current
        // domain. For a field of reference type Mono takes the object itself, not the address of a
        // variable that holds it.
        mono_field_static_set_value(mono_class_vtable(mono_domain_get(), klass), field, value);
    }

    MonoBehaviour* MakeChain() { return MakeBehaviour(MakeScript("Chain"), kAwakenFromScriptOrClone); }

    // Collections until the records of dropped coroutines are gone. The
    // collector scans stacks conservatively: a stale word may keep a wrapper
    // one more round, so it gets a few.
    void CollectDroppedCoroutines(MonoBehaviour* chain)
    {
        // Stops as soon as the count is back at the baseline, and gives up silently after five
        // rounds. The caller has to check the count itself.
        for (int round = 0; round < 5 && Coroutine::GetLiveCount() > baselineCoroutines; ++round)
        {
            // The order matters: a collection lets finalisers queue their releases, and the
            // records go when the queue is run on this thread.
            Call(chain, "Collect");
            RunQueuedManagedReleases();
        }
    }
};
} // namespace

// Where a coroutine that yields one value from Start goes on: the frame (1 =
// the frame whose first pass runs Start) and that frame's log.
TEST_F(CoroutineTest, EachYieldResumesAtItsPoint)
{
    struct Row
    {
        const char* kind;
        int frame;
        const char* log;
    };
    // Frame 2 is the first one after the yield, and "after" then follows Update. "fixed" and
    // "endOfFrame" go on within frame 1, because the fixed step and the end of the frame still lie
    // ahead when Start yields. For "seconds2", 2 / 0.25 = 8 frames after frame 1 gives 9.
    const Row rows[] = {
        {"null", 2, "YieldOnce.Fixed YieldOnce.Update YieldOnce.after YieldOnce.Late"},
        {"int", 2, "YieldOnce.Fixed YieldOnce.Update YieldOnce.after YieldOnce.Late"},
        {"seconds0", 2, "YieldOnce.Fixed YieldOnce.Update YieldOnce.after YieldOnce.Late"},
        // 2 s of 0.25 s frames after the frame that yielded.
        {"seconds2", 9, "YieldOnce.Fixed YieldOnce.Update YieldOnce.after YieldOnce.Late"},
        {"longerSeconds", 3, "YieldOnce.Fixed YieldOnce.Update YieldOnce.after YieldOnce.Late"},
        {"fixed", 1, "YieldOnce.before YieldOnce.Fixed YieldOnce.after YieldOnce.Update YieldOnce.Late"},
        {"endOfFrame", 1, "YieldOnce.before YieldOnce.Fixed YieldOnce.Update YieldOnce.Late YieldOnce.after"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.kind);
        YieldOnceKind(row.kind);
        MonoBehaviour* behaviour = MakeBehaviour(MakeScript("YieldOnce"), kAwakenFromScriptOrClone);
        std::string log;
        // The limit of 12 frames lies above the longest wait in the table, 9, so a late resume
        // shows up as a wrong frame number and not just as one that was missed.
        EXPECT_EQ(StepUntil("after", 12, &log), row.frame);
        EXPECT_EQ(log, row.log);
        EXPECT_EQ(Step(), "YieldOnce.Fixed YieldOnce.Update YieldOnce.Late") << "resumed once";
        // The behaviour has to go before the next row, or its callbacks would appear in that row's
        // log as well. The count is checked without a collection, so the record must go with the
        // object.
        DeleteObject(&behaviour->GetGameObject());
        EXPECT_EQ(Coroutine::GetLiveCount(), baselineCoroutines);
    }
}

TEST_F(CoroutineTest, AWaiterResumesInTheStepTheAwaitedCoroutineEnds)
{
    MonoBehaviour* chain = MakeChain();
    // The argument is the number of frames the inner coroutine lasts: with 2, the first Step below
    // logs nothing and the second logs its end.
    ASSERT_TRUE(CallBool(chain, "StartInner", Int(2)));
    EXPECT_TRUE(CallBool(chain, "StartWaiter", Str("first")));
    EXPECT_EQ(Take(), "Chain.inner.begin Chain.first.wait");

    LogEntryCapture log;
    // The waiter runs up to its yield before it is refused, which is why "second.wait" is still
    // logged. The false result says that no running coroutine was left behind.
    EXPECT_FALSE(CallBool(chain, "StartWaiter", Str("second"))) << "refused: it ends at once";
    const CapturedLogEntry* refused =
        log.Find("Another coroutine is already waiting for this coroutine!\n"
                 "Currently only one coroutine can wait for another coroutine!");
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->mode, kLogModeLog);
    EXPECT_EQ(refused->contextInstanceID, chain->GetInstanceID());
    EXPECT_EQ(Take(), "Chain.second.wait");

    EXPECT_EQ(Step(), "");
    // The waiter goes on inside the same Step, right after the inner coroutine's last line, and
    // not one frame later.
    EXPECT_EQ(Step(), "Chain.inner.end Chain.first.after");
    // 0 means that the text did not turn up in any of the 3 frames. The refused waiter is dropped,
    // not put off.
    EXPECT_EQ(StepUntil("second.after", 3), 0);
}

TEST_F(CoroutineTest, YieldingACoroutineThatHasEndedGoesOnNextFrame)
{
    MonoBehaviour* chain = MakeChain();
    ASSERT_TRUE(CallBool(chain, "StartInner", Int(1)));
    EXPECT_EQ(Take(), "Chain.inner.begin");
    EXPECT_EQ(Step(), "Chain.inner.end");
    // The inner coroutine has ended, so nothing is left to wake this waiter. It still starts and
    // is carried on by the next frame, as if it had yielded null.
    EXPECT_TRUE(CallBool(chain, "StartWaiter", Str("late")));
    EXPECT_EQ(Take(), "Chain.late.wait");
    EXPECT_EQ(Step(), "Chain.late.after");
}

TEST_F(CoroutineTest, ACoroutineThatEndsInItsFirstStepLeavesNoRecord)
{
    MonoBehaviour* chain = MakeChain();
    // There is nothing to resume later, so the start reports false and the count is back at the
    // baseline at once, with no collection needed.
    EXPECT_FALSE(CallBool(chain, "StartNothing"));
    EXPECT_EQ(Coroutine::GetLiveCount(), baselineCoroutines);
    EXPECT_TRUE(chain->GetActiveCoroutines().IsEmpty());

    LogEntryCapture log;
    EXPECT_FALSE(CallBool(chain, "StartNull"));
    EXPECT_NE(log.Find("Coroutine couldn't be started!"), nullptr);
}

TEST_F(CoroutineTest, AnInactiveGameObjectRefusesToStartOne)
{
    MonoBehaviour* chain = MakeChain();
    // The enumerator is made while the object is still active, so that the refusal comes from
    // StartCoroutineManaged alone. The empty log at the end shows that not even its first step
    // ran.
    MonoObject* enumerator = Call(chain, "Forever", Str("never"));
    chain->GetGameObject().Deactivate(kDeactivateOrdinary);
    LogEntryCapture log;
    EXPECT_EQ(chain->StartCoroutineManaged(enumerator), nullptr);
    const CapturedLogEntry* entry =
        log.Find("Coroutine couldn't be started because the the game object 'Chain' is inactive!");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mode, kLogModeError);
    EXPECT_EQ(Take(), "");
}

TEST_F(CoroutineTest, DeactivationStopsAllAndActivationDoesNotRestartThem)
{
    // Three times over. The collector scans conservatively: a stale word kept
    // one record alive now and then, for the rest of the test (whichever test
    // ran before decided whether the count came out even). One record is
    // allowed; one that each run left behind would show as three.
    for (int run = 0; run < 3; ++run)
    {
        // The chains of earlier runs stay in the scene, active again. If activation restarted
        // their coroutines, the Step below would log "Chain.tick" more than once in the second and
        // third runs.
        MonoBehaviour* chain = MakeChain();
        ASSERT_TRUE(CallBool(chain, "StartInner", Int(100)));
        ASSERT_TRUE(CallBool(chain, "StartWaiter", Str("waiting")));
        ASSERT_TRUE(CallBool(chain, "StartForever", Str("tick")));
        EXPECT_EQ(Take(), "Chain.inner.begin Chain.waiting.wait Chain.tick");
        EXPECT_EQ(Step(), "Chain.tick");

        chain->GetGameObject().Deactivate(kDeactivateOrdinary);
        EXPECT_TRUE(chain->GetActiveCoroutines().IsEmpty());
        chain->GetGameObject().Activate();
        EXPECT_EQ(Step(), "");
        EXPECT_EQ(Step(), "");
        // Only the managed Coroutine of the inner one still holds its record.
        Call(chain, "StartAndDrop", Int(0));
        CollectDroppedCoroutines(chain);
    }
    // Records of earlier tests may go too.
    EXPECT_LE(Coroutine::GetLiveCount(), baselineCoroutines + 1);
}

TEST_F(CoroutineTest, AnExceptionInAStepEndsTheCoroutine)
{
    MonoBehaviour* chain = MakeChain();
    ASSERT_TRUE(CallBool(chain, "StartThrowing"));
    LogEntryCapture log;
    // StartThrowing has returned true, so the first part of the coroutine went well. The exception
    // comes from the part this frame resumes.
    Step();
    const CapturedLogEntry* entry = log.Find("step failed");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->contextInstanceID, chain->GetInstanceID());
    EXPECT_TRUE(chain->GetActiveCoroutines().IsEmpty());
}

TEST_F(CoroutineTest, AMessageHandlerThatReturnsAnEnumeratorRunsAsACoroutine)
{
    MonoBehaviour* trigger = MakeBehaviour(MakeScript("TriggerCoroutine"), kAwakenFromScriptOrClone);
    // The message carries a null collider. What counts is that the handler returns an enumerator,
    // which the sender then starts.
    trigger->SendMessageToComponents(kOnTriggerEnter, MessageData::Pointer(nullptr, kMessageArgCollider));
    EXPECT_EQ(Take(), "TriggerCoroutine.enter");
    // The handler ran outside a frame, so the count starts at the next one: 1 / 0.25 = 4. In the
    // table of yields the wait began inside frame 1, which adds one.
    EXPECT_EQ(StepUntil("later", 8), 4) << "1 s of 0.25 s frames";
}

TEST_F(CoroutineTest, DroppedCoroutineObjectsAreReleasedOnTheMainThread)
{
    MonoBehaviour* chain = MakeChain();
    Call(chain, "StartAndDrop", Int(20));
    Step(); // every one ends; only its managed object holds the record now
    // Taken before any collection. Were it 0, the loop below would not run and the test would
    // prove nothing.
    const int held = Coroutine::GetLiveCount() - baselineCoroutines;
    EXPECT_GT(held, 0);

    // Finalisers run on the runtime's own thread: there they only queue.
    for (int attempt = 0; attempt < 8 && Coroutine::GetLiveCount() > baselineCoroutines; ++attempt)
    {
        // The count is read on both sides of the collection alone, so a finaliser that released a
        // record itself would show here, before the queue is run.
        const int before = Coroutine::GetLiveCount();
        Call(chain, "Collect");
        EXPECT_EQ(Coroutine::GetLiveCount(), before) << "released off the main thread";
        RunQueuedManagedReleases();
    }
    // Records of earlier tests may go too.
    EXPECT_LE(Coroutine::GetLiveCount(), baselineCoroutines);
}

TEST_F(CoroutineTest, AnOperationResumesItsOneWaiterWhenItCompletes)
{
    // The count starts at 1 and Retain makes it 2: one for the managed object, one for the test.
    // The test's own keeps the operation alive for the checks after the managed object has let go.
    auto* operation = new SteppedOperation();
    operation->Retain(); // the test's own; the managed object takes the first
    MonoObject* managed = CreateManagedAsyncOperation(operation);
    ASSERT_NE(managed, nullptr);
    MonoBehaviour* chain = MakeChain();
    ASSERT_TRUE(CallBool(chain, "StartAwait", managed));
    EXPECT_EQ(operation->GetRetainCount(), 3) << "the waiting coroutine holds one";

    LogEntryCapture log;
    // Only the wait is refused, not the coroutine: the start returns true and the coroutine goes
    // on in the next frame without the operation.
    ASSERT_TRUE(CallBool(chain, "StartAwait", managed));
    const CapturedLogEntry* refused = log.Find(
        "This asynchronous operation is already being yielded from another coroutine. An asynchronous "
        "operation can only be yielded once.");
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->mode, kLogModeError);
    EXPECT_EQ(Take(), "Chain.await1.wait Chain.await2.wait");
    EXPECT_EQ(Step(), "Chain.await2.after") << "the second goes on next frame";
    EXPECT_EQ(Step(), "");

    operation->done = true;
    // The waiter is resumed inside this call, which is why its line is read with Take and not with
    // Step. Its reference goes too, so the count falls from 3 to 2.
    operation->InvokeCoroutine();
    EXPECT_EQ(Take(), "Chain.await1.after");
    EXPECT_EQ(operation->GetRetainCount(), 2);

    // A finished operation goes on next frame.
    ASSERT_TRUE(CallBool(chain, "StartAwait", managed));
    EXPECT_EQ(Take(), "Chain.await3.wait");
    EXPECT_EQ(Step(), "Chain.await3.after");
    EXPECT_EQ(operation->GetRetainCount(), 2);
    // Drops the managed object's reference, from 2 to 1. The Release below gives back the last
    // one.
    AsyncOperation_InternalDestroy(managed);
    EXPECT_EQ(operation->GetRetainCount(), 1);
    operation->Release();
}

// An asset bundle request is an operation: the coroutine waits for the
// operation in its first field, and its finaliser's release is the
// operation's.
TEST_F(CoroutineTest, AnAssetBundleRequestIsWaitedForAsItsOperation)
{
    MonoClass* requestClass = GetCommonMonoClasses().assetBundleRequest;
    ASSERT_NE(requestClass, nullptr);
    EXPECT_TRUE(mono_class_is_subclass_of(requestClass, GetCommonMonoClasses().asyncOperation, false));
    auto* operation = new SteppedOperation();
    operation->Retain(); // the test's own; the request takes the first
    MonoObject* request = InstantiateMonoObject(requestClass);
    ASSERT_NE(request, nullptr);
    MonoClassField* pointer = mono_class_get_field_from_name(requestClass, "m_Ptr");
    ASSERT_NE(pointer, nullptr);
    // The field takes the value found at the given address, so &operation stores the pointer to
    // the operation itself. From here on the request stands for the operation's first reference.
    mono_field_set_value(request, pointer, &operation);
    EXPECT_EQ(GetAsyncOperationOfMonoObject(request), operation);

    MonoBehaviour* chain = MakeChain();
    ASSERT_TRUE(CallBool(chain, "StartAwait", request));
    EXPECT_EQ(Take(), "Chain.await1.wait");
    EXPECT_TRUE(operation->HasCoroutineCallback());
    EXPECT_EQ(Step(), "") << "waits while the operation runs";
    operation->done = true;
    operation->InvokeCoroutine();
    EXPECT_EQ(Take(), "Chain.await1.after");

    AsyncOperation_InternalDestroy(request);
    // The field is cleared along with the release, so the request no longer leads to an operation
    // that the test is about to let go.
    EXPECT_EQ(GetAsyncOperationOfMonoObject(request), nullptr);
    EXPECT_EQ(operation->GetRetainCount(), 1);
    operation->Release();
}

TEST_F(CoroutineTest, AStoppedWaiterLetsGoOfItsOperation)
{
    auto* operation = new SteppedOperation();
    operation->Retain();
    MonoObject* managed = CreateManagedAsyncOperation(operation);
    MonoBehaviour* chain = MakeChain();
    ASSERT_TRUE(CallBool(chain, "StartAwait", managed));
    chain->GetGameObject().Deactivate(kDeactivateOrdinary);
    // Stopping the coroutine takes back both things the wait had set up: the callback, and the
    // reference that made the count 3.
    EXPECT_FALSE(operation->HasCoroutineCallback());
    EXPECT_EQ(operation->GetRetainCount(), 2);
    operation->done = true;
    // Completion now finds no waiter. The log below holds the line from before the yield and no
    // "after".
    operation->InvokeCoroutine();
    EXPECT_EQ(Take(), "Chain.await1.wait");
    AsyncOperation_InternalDestroy(managed);
    operation->Release();
}
