#include "PlatformDependent/NativePlugins/BackgroundFileWriter.h"
#include "Runtime/Threads/Semaphore.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// The owner's snapshot copies under the state lock and makes the text
// without it: another thread changes the state while the text is made.
TEST(BackgroundFileWriter, TheTextIsMadeFromACopyWithoutTheStateLock)
{
    TemporaryFolder folder;
    std::string state = "copied";
    BackgroundFileWriter writer(
        folder / "state.json", [] { return std::string(); }, "");
    const std::string text = writer.CopyThenMakeText(
        state,
        [&](const std::string& copy)
        {
            bool free = false;
            std::thread other(
                [&]
                {
                    std::unique_lock<Mutex> changing(writer.GetStateLock(), std::try_to_lock);
                    free = changing.owns_lock();
                });
            other.join();
            EXPECT_TRUE(free) << "a change would wait for the text";
            return copy + " and written";
        });
    EXPECT_EQ(text, "copied and written");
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

// The quit finds a write in flight (a plugin's state written in the
// background as the player quits): it waits for it, and when that write
// fails (the disk full), tries it once more; the disk has room by then, so
// the state is saved and nothing is named.
TEST(BackgroundFileWriter, TheQuitWaitsForTheWriteInFlightAndTriesAFailedOneAgain)
{
    TemporaryFolder folder;
    GatedState state;
    const std::string blocker = folder / "blocker";
    std::ofstream(blocker) << "a file where the folder should be";
    const std::string path = blocker + "/state.json";
    std::atomic<int> snapshots{0};
    BackgroundFileWriter writer(
        path,
        [&]
        {
            // The second write finds room again.
            if (++snapshots == 2)
                fs::remove(blocker);
            return state.Snapshot();
        },
        "");
    state.gated = true;
    state.Change(writer, "finished level");
    state.entered.Wait(); // the write is in flight
    ConsoleCapture console;
    Semaphore done;
    std::thread quit(
        [&]
        {
            FlushBackgroundFileWriters();
            done.Post();
        });
    // The quit is under way before the write in flight fails.
    EXPECT_FALSE(done.TimedWait(0.2)) << "the quit did not wait for the write in flight";
    state.release.Post();
    done.Wait();
    quit.join();
    EXPECT_EQ(snapshots.load(), 2);
    EXPECT_EQ(ReadWhole(path), "finished level");
    EXPECT_FALSE(console.Contains("Not saved at quit")) << console.Text();
    EXPECT_FALSE(writer.LastWriteFailed());
}

// A writer handed over (the plugin's folder changed) whose write failed
// stays until the quit, past later hand-overs, which tries it again and
// names it when it still fails; the quit lets it go then.
TEST(BackgroundFileWriter, AHandedOverWriterWhoseWriteFailedIsKeptForTheQuit)
{
    for (const bool spaceComesBack : {true, false})
    {
        SCOPED_TRACE(spaceComesBack ? "space comes back" : "still full");
        TemporaryFolder folder;
        GatedState failing, other;
        const std::string blocker = folder / "blocker";
        std::ofstream(blocker) << "a file where the folder should be";
        const std::string path = blocker + "/state.json";
        {
            auto writer = std::make_unique<BackgroundFileWriter>(
                path, [&] { return failing.Snapshot(); }, "");
            ConsoleCapture console;
            failing.Change(*writer, "first folder's state");
            EXPECT_FALSE(writer->Flush());
            BackgroundFileWriter::Retire(std::move(writer));
        }
        // Later hand-overs drop the writers that are done, not this one.
        for (int i = 0; i < 2; ++i)
        {
            auto writer = std::make_unique<BackgroundFileWriter>(
                folder / ("other" + std::to_string(i) + ".json"), [&] { return other.Snapshot(); }, "");
            other.Change(*writer, "other");
            EXPECT_TRUE(writer->Flush());
            BackgroundFileWriter::Retire(std::move(writer));
        }
        if (spaceComesBack)
            fs::remove(blocker);
        {
            ConsoleCapture console;
            FlushBackgroundFileWriters();
            EXPECT_EQ(console.Count("Not saved at quit: " + path + " (cannot create a temporary file"),
                      spaceComesBack ? 0u : 1u)
                << console.Text();
            EXPECT_EQ(ReadWhole(path), spaceComesBack ? "first folder's state" : "");
        }
        ConsoleCapture console;
        FlushBackgroundFileWriters();
        EXPECT_EQ(console.Text(), "") << "the quit let the handed-over writers go";
    }
}

// After a refused write, a state changed back to what the file holds is
// saved: no failure stays, and the quit names nothing.
TEST(BackgroundFileWriter, AStateBackToTheFileClearsAnEarlierFailure)
{
    TemporaryFolder folder;
    GatedState state;
    const std::string path = folder / "state.json";
    std::ofstream(path) << "kept";
    state.text = "kept";
    BackgroundFileWriter writer(
        path, [&] { return state.Snapshot(); }, "kept", 10);
    {
        ConsoleCapture console;
        state.Change(writer, "more than ten bytes");
        EXPECT_FALSE(writer.Flush());
        EXPECT_TRUE(console.Contains("Cannot write " + path)) << console.Text();
    }
    state.Change(writer, "kept");
    EXPECT_TRUE(writer.Flush());
    EXPECT_FALSE(writer.LastWriteFailed());
    ConsoleCapture console;
    FlushBackgroundFileWriters();
    EXPECT_FALSE(console.Contains("Not saved at quit")) << console.Text();
    EXPECT_EQ(ReadWhole(path), "kept");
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

// The quit's flush on a thread of its own, waited for at most deadline
// seconds: a flush that waits for a hung write fails its test in seconds
// rather than holding the program until ctest's limit. A late flush is let
// end (release) before the answer, false.
bool QuitFlushEndsWithin(double maxSeconds, double deadline, const std::function<void()>& release)
{
    Semaphore done;
    std::thread flush(
        [&]
        {
            FlushBackgroundFileWriters(maxSeconds);
            done.Post();
        });
    const bool ended = done.TimedWait(deadline);
    if (!ended)
    {
        release();
        done.Wait();
    }
    flush.join();
    return ended;
}

// Writes that hang (a disk that does not answer) do not hold the quit: it
// goes on after the time allowed, which all the writers share, and names
// each file.
TEST(BackgroundFileWriter, TheQuitDoesNotWaitForWritesThatHang)
{
    constexpr int kWriters = 4;
    // Long enough that a loaded machine's delays stay far below the
    // writers' share of it (below).
    constexpr double kAllowed = 1.0;
    TemporaryFolder folder;
    GatedState states[kWriters];
    std::vector<std::unique_ptr<BackgroundFileWriter>> writers;
    for (int i = 0; i < kWriters; ++i)
    {
        GatedState& state = states[i];
        writers.push_back(std::make_unique<BackgroundFileWriter>(
            folder / ("state" + std::to_string(i) + ".json"), [&state] { return state.Snapshot(); }, ""));
        state.gated = true;
        state.Change(*writers.back(), "stuck");
        state.entered.Wait();
    }
    const auto releaseAll = [&]
    {
        for (GatedState& state : states)
            state.release.Post();
    };
    {
        ConsoleCapture console;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(QuitFlushEndsWithin(kAllowed, 60.0, releaseAll)) << "the quit waited for hung writes";
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Each writer given the whole time would make it kWriters times as
        // long at least; the time allowed, and what else the flush does.
        EXPECT_LT(waited, kAllowed * kWriters) << "the time allowed is for every writer together";
        EXPECT_EQ(console.Count("Not saved at quit: "), 1u) << console.Text();
        for (const auto& writer : writers)
            EXPECT_TRUE(
                console.Contains(writer->GetPath() + " (the write did not end in the time the quit allows)"))
                << console.Text();
    }
    releaseAll();
    for (int i = 0; i < kWriters; ++i)
    {
        EXPECT_TRUE(writers[i]->Flush());
        EXPECT_EQ(ReadWhole(writers[i]->GetPath()), "stuck");
    }
}
} // namespace
