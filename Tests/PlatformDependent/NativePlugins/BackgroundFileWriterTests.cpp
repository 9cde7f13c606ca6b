#include "PlatformDependent/NativePlugins/BackgroundFileWriter.h"
#include "Runtime/Threads/Semaphore.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace fs = std::filesystem;

namespace
{
std::string ReadWhole(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A state the test changes; the writer's snapshot may be held at a gate.
// (The text has a lock of its own, so that it can change while the writer
// is held with the state lock.)
struct GatedState
{
    Mutex mutex;
    std::string text;
    std::atomic<bool> gated{false};
    Semaphore entered; // the snapshot reached the gate
    Semaphore release;
    std::atomic<int> snapshots{0};

    // Taken, then held at the gate as a slow disk would hold the write.
    std::string Snapshot()
    {
        ++snapshots;
        std::string taken;
        {
            Mutex::AutoLock lock(mutex);
            taken = text;
        }
        if (gated.exchange(false))
        {
            entered.Post();
            release.Wait();
        }
        return taken;
    }
    void Change(BackgroundFileWriter& writer, const std::string& to)
    {
        {
            Mutex::AutoLock lock(mutex);
            text = to;
        }
        writer.MarkChanged();
    }
};

TEST(BackgroundFileWriter, ChangesMadeDuringAWriteAreCoalescedIntoOneMore)
{
    TemporaryFolder folder;
    GatedState state;
    const std::string path = folder / "state.json";
    BackgroundFileWriter writer(
        path, [&] { return state.Snapshot(); }, "");
    state.gated = true;
    state.Change(writer, "first");
    state.entered.Wait(); // the writer is busy with "first"
    // The caller goes on at once, however long the write takes.
    for (int i = 0; i < 10; ++i)
        state.Change(writer, "change " + std::to_string(i));
    state.release.Post();
    EXPECT_TRUE(writer.Flush());
    EXPECT_EQ(ReadWhole(path), "change 9");
    EXPECT_EQ(writer.GetWriteCount(), 2u) << "ten changes during one write make one more write";
    EXPECT_EQ(state.snapshots.load(), 2);
}

TEST(BackgroundFileWriter, AnUnchangedStateIsWrittenOnlyWhenTheFileWent)
{
    TemporaryFolder folder;
    GatedState state;
    const std::string path = folder / "state.json";
    state.text = "kept";
    {
        std::ofstream(path) << "kept";
    }
    BackgroundFileWriter writer(
        path, [&] { return state.Snapshot(); }, "kept");
    writer.MarkChanged();
    EXPECT_TRUE(writer.Flush());
    EXPECT_EQ(writer.GetWriteCount(), 0u) << "the file already holds the state";
    fs::remove(path);
    writer.MarkChanged();
    EXPECT_TRUE(writer.Flush());
    EXPECT_EQ(writer.GetWriteCount(), 1u);
    EXPECT_EQ(ReadWhole(path), "kept");
}

TEST(BackgroundFileWriter, AFailedWriteIsReportedKeepsTheOldFileAndClearsOnTheNextGoodOne)
{
    TemporaryFolder folder;
    GatedState state;
    const std::string blocker = folder / "blocker";
    {
        std::ofstream(blocker) << "a file where the folder should be";
    }
    const std::string path = blocker + "/state.json";
    BackgroundFileWriter writer(
        path, [&] { return state.Snapshot(); }, "");
    {
        ConsoleCapture console;
        state.Change(writer, "lost");
        EXPECT_FALSE(writer.Flush());
        EXPECT_TRUE(writer.LastWriteFailed());
        EXPECT_TRUE(console.Contains("Cannot write " + path)) << console.Text();
    }
    EXPECT_EQ(ReadWhole(blocker), "a file where the folder should be");
    fs::remove(blocker);
    state.Change(writer, "saved");
    EXPECT_TRUE(writer.Flush());
    EXPECT_FALSE(writer.LastWriteFailed());
    EXPECT_EQ(ReadWhole(path), "saved");
}

TEST(BackgroundFileWriter, PendingChangesAreWrittenBeforeTheWriterGoes)
{
    TemporaryFolder folder;
    GatedState state;
    const std::string path = folder / "state.json";
    {
        BackgroundFileWriter writer(
            path, [&] { return state.Snapshot(); }, "");
        state.gated = true;
        state.Change(writer, "one");
        state.entered.Wait();
        state.Change(writer, "two");
        state.release.Post();
    }
    EXPECT_EQ(ReadWhole(path), "two");

    BackgroundFileWriter second(
        path, [&] { return state.Snapshot(); }, "two");
    state.Change(second, "three");
    FlushBackgroundFileWriters();
    EXPECT_EQ(ReadWhole(path), "three") << "the player's quit flushes every writer";
}
// The owner changes its state while a write makes its text: the snapshot
// holds the state lock only while it copies, never while the write runs.
TEST(BackgroundFileWriter, TheStateLockIsFreeWhileAWriteRuns)
{
    TemporaryFolder folder;
    GatedState state;
    BackgroundFileWriter writer(
        folder / "state.json", [&] { return state.Snapshot(); }, "");
    state.gated = true;
    state.Change(writer, "slow");
    state.entered.Wait();
    {
        std::unique_lock<Mutex> changing(writer.GetStateLock(), std::try_to_lock);
        EXPECT_TRUE(changing.owns_lock()) << "a change would wait for the write";
    }
    state.release.Post();
    EXPECT_TRUE(writer.Flush());
}

// A write that failed (a full disk) is tried again at quit, with no change
// after it; what still cannot be saved is named in one line.
TEST(BackgroundFileWriter, AFailedWriteIsTriedAgainAtQuitAndWhatStaysUnsavedIsReported)
{
    for (const bool spaceComesBack : {true, false})
    {
        SCOPED_TRACE(spaceComesBack ? "space comes back" : "still full");
        TemporaryFolder folder;
        GatedState state;
        const std::string blocker = folder / "blocker";
        std::ofstream(blocker) << "a file where the folder should be";
        const std::string path = blocker + "/state.json";
        BackgroundFileWriter writer(
            path, [&] { return state.Snapshot(); }, "");
        {
            ConsoleCapture console;
            state.Change(writer, "finished level");
            EXPECT_FALSE(writer.Flush());
        }
        if (spaceComesBack)
            fs::remove(blocker);
        ConsoleCapture console;
        FlushBackgroundFileWriters();
        EXPECT_EQ(ReadWhole(path), spaceComesBack ? "finished level" : "");
        EXPECT_EQ(console.Count("Not saved at quit: "), spaceComesBack ? 0u : 1u) << console.Text();
        EXPECT_EQ(console.Contains(path + " (cannot create a temporary file"), !spaceComesBack)
            << console.Text();
        EXPECT_EQ(writer.LastWriteFailed(), !spaceComesBack);
    }
}

// A file that could not be read is never replaced: changes stay in memory,
// and the quit says why they were not saved.
TEST(BackgroundFileWriter, AKeptFileIsNeverWritten)
{
    TemporaryFolder folder;
    GatedState state;
    const std::string path = folder / "state.json";
    std::ofstream(path) << "unreadable";
    BackgroundFileWriter writer(
        path, [&] { return state.Snapshot(); }, "");
    writer.KeepFileAsItIs("it could not be read");
    EXPECT_TRUE(writer.Flush()) << "nothing was changed";
    state.Change(writer, "new");
    EXPECT_FALSE(writer.Flush());
    EXPECT_TRUE(writer.LastWriteFailed());
    ConsoleCapture console;
    FlushBackgroundFileWriters();
    EXPECT_TRUE(console.Contains("Not saved at quit: " + path + " (it could not be read)")) << console.Text();
    EXPECT_EQ(ReadWhole(path), "unreadable");
    EXPECT_EQ(state.snapshots.load(), 0);
}

// A write that hangs (a disk that does not answer) does not hold the quit:
// it goes on after the time allowed and names the file.
TEST(BackgroundFileWriter, TheQuitDoesNotWaitForAWriteThatHangs)
{
    TemporaryFolder folder;
    GatedState state;
    const std::string path = folder / "state.json";
    BackgroundFileWriter writer(
        path, [&] { return state.Snapshot(); }, "");
    state.gated = true;
    state.Change(writer, "stuck");
    state.entered.Wait();
    {
        ConsoleCapture console;
        FlushBackgroundFileWriters(0.05);
        EXPECT_TRUE(console.Contains("Not saved at quit: " + path +
                                     " (the write did not end in the time the quit allows)"))
            << console.Text();
    }
    state.release.Post();
    EXPECT_TRUE(writer.Flush());
    EXPECT_EQ(ReadWhole(path), "stuck");
}
} // namespace
