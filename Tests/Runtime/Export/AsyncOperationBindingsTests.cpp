// The level-loading internal calls and the managed AsyncOperation wrapper
// with its reference to the native operation.

#include "Runtime/Export/AsyncOperationBindings.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/ScriptingTestFixture.h"

namespace
{
// Checks two sides of level loading from scripts: a request for a level outside the build, which
// must log two errors and queue nothing, and the managed wrapper's hold on a native operation.
// CountedOperation sets a flag owned by the test when it is destroyed, so a test can see when the
// last reference goes. The fixture destroys the preload manager after each test, so a thread
// priority set by one does not reach the next.
class CountedOperation : public AsyncOperation
{
public:
    explicit CountedOperation(bool& freed) : m_Freed(freed) {}
    bool IsDone() const override { return false; }
    float GetProgress() const override { return 0.0f; }

protected:
    // Protected, so a test cannot delete the operation directly and has to give up its reference
    // through Release.
    ~CountedOperation() override { m_Freed = true; }

private:
    bool& m_Freed;
};

class LevelLoadingCalls : public ScriptingTest
{
protected:
    void TearDown() override { PreloadManager::Destroy(); }
};

TEST_F(LevelLoadingCalls, LevelOutsideTheBuildGivesNullAndTwoErrors)
{
    LogEntryCapture entries;
    ConsoleCapture quiet;
    int priority = 4;
    void* args[] = {&priority};
    EXPECT_EQ(Text(CallStaticMonoMethodNoOut(TestMethod("EngineCalls", "LevelLoadingFacts"), args)),
              "True|False|4");
    ASSERT_EQ(entries.Entries().size(), 2u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check
    // that leaves the message's ending open.
    EXPECT_EQ(entries.Entries()[0].message.rfind("Level 'Nowhere' (-1) couldn't be loaded", 0), 0u);
    EXPECT_EQ(entries.Entries()[1].message,
              "Level Nowhere couldn't be loaded because it has not been added to the build settings.\n"
              "To add a level to the build settings use the menu File->Build Settings...");
    EXPECT_EQ(GetPreloadManager().GetQueuedCount(), 0) << "nothing was queued";
    EXPECT_EQ(GetPreloadManager().GetThreadPriority(), 4);
}

TEST_F(LevelLoadingCalls, WrapperHoldsOneReferenceUntilDestroyed)
{
    bool freed = false;
    auto* operation = new CountedOperation(freed);
    // Keeps the operation alive after the wrapper lets go, so its count can still be read: 2 with
    // the wrapper, 1 without it, then freed by the last Release.
    operation->Retain(); // the test's own
    MonoObject* wrapper = CreateManagedAsyncOperation(operation);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(GetAsyncOperationOfMonoObject(wrapper), operation);
    EXPECT_EQ(operation->GetRetainCount(), 2);

    AsyncOperation_InternalDestroy(wrapper);
    EXPECT_EQ(GetAsyncOperationOfMonoObject(wrapper), nullptr);
    EXPECT_EQ(operation->GetRetainCount(), 1);
    AsyncOperation_InternalDestroy(wrapper); // again: nothing left to drop
    AsyncOperation_InternalDestroy(nullptr);
    EXPECT_FALSE(freed);
    operation->Release();
    EXPECT_TRUE(freed);
}
} // namespace
