#include "Runtime/Threads/Thread.h"
#include "Runtime/Threads/ThreadUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/TestSupport/ChildProcess.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/SupervisedSystemCalls.h"
#include "Tests/TestSupport/ThreadCalls.h"
#include "Tests/TestSupport/UnprivilegedProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <initializer_list>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
struct RecordCase
{
    const char* name;
    bool viaLogMessage;
    const char* message;
    int errorNum;
    const char* expected;
};

void PrintTo(const RecordCase& c, std::ostream* os)
{
    *os << c.name;
}

class LogRecordFormat : public ::testing::TestWithParam<RecordCase>
{
};

TEST_P(LogRecordFormat, PrintsTheConsoleRecord)
{
    const RecordCase& c = GetParam();
    ConsoleCapture capture;
    if (c.viaLogMessage)
        LogMessage(c.message, c.errorNum, "f", 12, kLogModeError);
    else
        EmitLogMessage(c.message, "", nullptr, c.errorNum, "f", 12, kLogModeError, 0, 0);
    EXPECT_EQ(capture.Text(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogRecordFormat,
    ::testing::Values(
        RecordCase{"LogMessageAlwaysTwoLines", true, "abc", 0, "abc\n \n(Filename: f Line: 12)\n\n"},
        RecordCase{"LogMessageWithErrorNumber", true, "abc", 5,
                   "abc\n \n(Error: 5 Filename: f Line: 12)\n\n"},
        RecordCase{"EmitWithoutStackIsOneLine", false, "abc", 0, "abc (Filename: f Line: 12)\n"},
        RecordCase{"EmitWithoutStackErrorNumber", false, "abc", 7, "abc (Error: 7 Filename: f Line: 12)\n"},
        RecordCase{"EmitMultiLineMessage", false, "a\nb", 0, "a\nb \n(Filename: f Line: 12)\n\n"}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

TEST(LogTypeForMode, MapsModesInPriorityOrder)
{
    struct
    {
        int mode;
        LogType type;
    } cases[] = {
        {0x20104, kLogTypeException}, // holds the error bit 0x100 too, exception wins
        {0x804, kLogTypeError},       {0x4400, kLogTypeLog},   {0x4200, kLogTypeWarning},
        {0x4100, kLogTypeError},      {0x8011, kLogTypeError}, {0, kLogTypeLog},
        {1, kLogTypeError},           {2, kLogTypeAssert},     {4, kLogTypeLog},
        {0x200, kLogTypeWarning},     {0x44, kLogTypeError},
    };
    for (auto& c : cases)
        EXPECT_EQ(LogTypeForMode(c.mode), c.type) << "mode 0x" << std::hex << c.mode;
}
} // namespace

namespace
{
// What the log callback saw; reset by every fixture.
struct CallbackCall
{
    std::string message;
    std::string stackTrace;
    LogType type;
    bool onTestThread;
};
std::vector<CallbackCall> gCalls;
Thread::ThreadID gTestThread;

void RecordingCallback(const char* message, const char* stackTrace, LogType type)
{
    gCalls.push_back({message, stackTrace, type, Thread::IsCurrentThread(gTestThread)});
}

void ReportingCallback(const char* message, const char* stackTrace, LogType type)
{
    RecordingCallback(message, stackTrace, type);
    LogMessage("inner", 0, "g", 3, kLogModeError);
}

class LogCallbackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gCalls.clear();
        gTestThread = Thread::GetCurrentThreadID();
        SetMainThreadToCurrent();
    }
    void TearDown() override
    {
        SetLogCallback(nullptr, false);
        ClearMainThread();
    }
};

// Reports one error from a separate thread and waits for it.
void LogFromWorker(const char* message)
{
    Thread worker;
    worker.Run(
        [](void* text) -> void*
        {
            LogMessage(static_cast<const char*>(text), 0, "w", 7, kLogModeError);
            return nullptr;
        },
        const_cast<char*>(message));
    worker.WaitForExit();
}

TEST_F(LogCallbackTest, PassesTextStackTraceAndTypeToTheCallback)
{
    SetLogCallback(&RecordingCallback, false);
    ConsoleCapture capture;
    EmitLogMessage("boom", "at Game.Update()", "raw trace", 0, "Game.cs", 9, kLogModeScriptException, 0, 0);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].message, "boom");
    EXPECT_EQ(gCalls[0].stackTrace, "at Game.Update()");
    EXPECT_EQ(gCalls[0].type, kLogTypeException);
    EXPECT_EQ(capture.Text(), "boom\nraw trace \n(Filename: Game.cs Line: 9)\n\n")
        << "the console gets the raw stack trace, the callback the processed one";
}

TEST_F(LogCallbackTest, EntryRaisedInsideTheCallbackIsDropped)
{
    SetLogCallback(&ReportingCallback, false);
    ConsoleCapture capture;
    LogMessage("outer", 0, "f", 1, kLogModeError);
    ASSERT_EQ(gCalls.size(), 1u) << "the nested entry must not reach the callback again";
    EXPECT_EQ(gCalls[0].message, "outer");
    EXPECT_FALSE(capture.Contains("inner")) << "the nested entry prints nothing either";
    EXPECT_EQ(capture.Text(), "outer\n \n(Filename: f Line: 1)\n\n");

    // The guard is released afterwards: the next entry reports normally.
    LogMessage("again", 0, "f", 2, kLogModeError);
    EXPECT_EQ(gCalls.size(), 2u);
}

void CallbackThatLogsFromAnotherThread(const char* message, const char* stackTrace, LogType type)
{
    RecordingCallback(message, stackTrace, type);
    if (gCalls.size() == 1)
        LogFromWorker("from worker");
}

TEST_F(LogCallbackTest, GuardIsPerThread)
{
    // While the main thread is inside the reporter, another thread's entry
    // must still be printed and reach a thread-safe callback.
    SetLogCallback(&CallbackThatLogsFromAnotherThread, true);
    ConsoleCapture capture;
    LogMessage("outer", 0, "f", 1, kLogModeError);
    ASSERT_EQ(gCalls.size(), 2u);
    EXPECT_EQ(gCalls[0].message, "outer");
    EXPECT_EQ(gCalls[1].message, "from worker");
    EXPECT_FALSE(gCalls[1].onTestThread);
    EXPECT_TRUE(capture.Contains("from worker\n \n(Filename: w Line: 7)\n\n"));
    EXPECT_TRUE(capture.Contains("outer\n \n(Filename: f Line: 1)\n\n"));
}

struct GatingCase
{
    const char* name;
    bool threadSafe;
    bool fromWorker;
    bool mainThreadKnown;
    bool callbackCalled;
};

void PrintTo(const GatingCase& c, std::ostream* os)
{
    *os << c.name;
}

class LogCallbackGating : public LogCallbackTest, public ::testing::WithParamInterface<GatingCase>
{
};

TEST_P(LogCallbackGating, CallsTheCallbackOnlyWhereAllowed)
{
    const GatingCase& c = GetParam();
    if (!c.mainThreadKnown)
        ClearMainThread();
    SetLogCallback(&RecordingCallback, c.threadSafe);
    ConsoleCapture capture;
    if (c.fromWorker)
        LogFromWorker("msg");
    else
        LogMessage("msg", 0, "w", 7, kLogModeError);

    ASSERT_EQ(gCalls.size(), c.callbackCalled ? 1u : 0u) << (gCalls.empty() ? "" : gCalls[0].message);
    if (c.callbackCalled)
    {
        EXPECT_EQ(gCalls[0].onTestThread, !c.fromWorker) << "the callback runs on the reporting thread";
    }
    EXPECT_EQ(capture.Text(), "msg\n \n(Filename: w Line: 7)\n\n") << "the console always gets the entry";
}

INSTANTIATE_TEST_SUITE_P(Cases, LogCallbackGating,
                         ::testing::Values(GatingCase{"MainThread", false, false, true, true},
                                           GatingCase{"WorkerNotThreadSafe", false, true, true, false},
                                           GatingCase{"WorkerThreadSafe", true, true, true, true},
                                           GatingCase{"BeforeMainThreadIsKnown", false, false, false, false},
                                           GatingCase{"ThreadSafeBeforeMainThreadIsKnown", true, false, false,
                                                      true}),
                         [](const ::testing::TestParamInfo<GatingCase>& info) { return info.param.name; });

TEST_F(LogCallbackTest, RemovingTheCallbackStopsCallsAtOnce)
{
    SetLogCallback(&RecordingCallback, false);
    ConsoleCapture capture;
    LogMessage("first", 0, "f", 1, kLogModeWarning);
    SetLogCallback(nullptr, false);
    LogMessage("second", 0, "f", 2, kLogModeWarning);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].type, kLogTypeWarning);
    EXPECT_EQ(capture.Text(), "first\n \n(Filename: f Line: 1)\n\nsecond\n \n(Filename: f Line: 2)\n\n");
}
} // namespace

namespace
{
// Standard output pointed at fd for the scope, standard error kept (a stop
// opens both again); both put back at Restore or the scope's end, and the
// console waits for its reader again.
class ConsoleOutputTo
{
public:
    explicit ConsoleOutputTo(int fd)
    {
        std::fflush(stdout);
        m_Out = dup(STDOUT_FILENO);
        m_Err = dup(STDERR_FILENO);
        dup2(fd, STDOUT_FILENO);
        ConsoleOutputReplaced();
    }
    ~ConsoleOutputTo() { Restore(); }
    ConsoleOutputTo(const ConsoleOutputTo&) = delete;
    ConsoleOutputTo& operator=(const ConsoleOutputTo&) = delete;

    void Restore()
    {
        if (m_Out < 0)
            return;
        dup2(m_Out, STDOUT_FILENO);
        dup2(m_Err, STDERR_FILENO);
        close(m_Out);
        close(m_Err);
        m_Out = m_Err = -1;
        ResumeWaitingForConsoleReader();
    }

private:
    int m_Out = -1;
    int m_Err = -1;
};

// The outputs a launcher shares with the process, each test's rows.
const std::pair<OutputKind, const char*> kSharedOutputs[] = {
    {OutputKind::kSharedPipe, "pipe"},
    {OutputKind::kSharedSocket, "socket"},
    {OutputKind::kSharedTerminal, "terminal"},
};
} // namespace

// Once a stop has asked the console not to wait, a line that standard output
// (a pipe whose reader stalled) cannot take is dropped, not waited for, and
// one it has room for goes out whole; the pipe's own description, which
// other processes may share, still waits.
TEST(ConsoleReader, OnceNotWaitedForALineTheOutputCannotTakeIsDropped)
{
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    const int reader = pipeFds[0], writer = pipeFds[1];
    fcntl(reader, F_SETFL, O_NONBLOCK);
    const std::string self = "/proc/self/fd/" + std::to_string(writer);
    const int filler = open(self.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(filler, 0);
    while (write(filler, "................", 16) > 0)
    {
    }
    close(filler);

    ConsoleOutputTo console(writer);
    StopWaitingForConsoleReader();
    // A line that waits past the grace period is let through by reading the
    // pipe: the test fails instead of hanging.
    std::atomic<bool> printed{false}, released{false};
    std::thread watch(
        [&]
        {
            const auto start = std::chrono::steady_clock::now();
            while (!printed.load() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (printed.load())
                return;
            released.store(true);
            char buffer[4096];
            while (!printed.load())
                if (read(reader, buffer, sizeof(buffer)) <= 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
    ConsolePrintf("dropped %d\n", 1);
    printed.store(true);
    watch.join();

    // Room again: the next line goes out whole.
    std::string drained;
    char buffer[4096];
    for (ssize_t n; (n = read(reader, buffer, sizeof(buffer))) > 0;)
        drained.append(buffer, static_cast<size_t>(n));
    ConsolePrintf("written %d\n", 2);
    std::string after;
    for (ssize_t n; (n = read(reader, buffer, sizeof(buffer))) > 0;)
        after.append(buffer, static_cast<size_t>(n));
    const int writerFlags = fcntl(writer, F_GETFL);

    console.Restore();
    close(reader);
    close(writer);

    EXPECT_FALSE(released.load()) << "the line waited for the reader";
    EXPECT_EQ(drained.find("dropped"), std::string::npos);
    EXPECT_EQ(after, "written 2\n");
    EXPECT_EQ(writerFlags & O_NONBLOCK, 0) << "the pipe's own description is left as it was";
}

namespace
{
// An output whose reader stalled: full, its writing end's description kept
// here as a launcher that shares it with the process would keep it.
struct StalledOutput
{
    explicit StalledOutput(OutputKind kind)
    {
        if (!OpenSharedOutput(kind, reading, writing))
            return;
        fcntl(reading, F_SETFL, fcntl(reading, F_GETFL) | O_NONBLOCK);
        full = FillOutput(writing);
    }
    ~StalledOutput()
    {
        if (reading >= 0)
            close(reading);
        if (writing >= 0)
            close(writing);
    }
    StalledOutput(const StalledOutput&) = delete;
    StalledOutput& operator=(const StalledOutput&) = delete;

    // What the reader gets now.
    std::string Drain() const
    {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(reading, buffer, sizeof(buffer))) > 0;)
            text.append(buffer, static_cast<size_t>(n));
        return text;
    }

    int reading = -1;
    int writing = -1;
    bool full = false;
};

// Waits until the thread is seen in one of the system calls (a guard against
// a hang, not a timing check); false when it never was.
bool WaitForThreadIn(pid_t thread, std::initializer_list<long> numbers)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end)
    {
        for (const ThreadCall& call : ThreadCalls(getpid()))
            if (call.thread == thread &&
                std::find(numbers.begin(), numbers.end(), call.number) != numbers.end())
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The calls a thread waits in while it writes a console record.
constexpr std::initializer_list<long> kConsoleWriteCalls = {SYS_write,  SYS_writev,  SYS_pwritev2,
                                                            SYS_sendto, SYS_sendmsg, SYS_poll};

// Runs row for a stalled output of each shared kind. A kind that cannot be
// had here, or a row that answers false with the reason added to skipped,
// skips the test after the rows; a false row ends them.
template <class Row> void ForEachStalledOutput(Row row)
{
    std::string skipped;
    for (const auto& [kind, name] : kSharedOutputs)
    {
        SCOPED_TRACE(name);
        StalledOutput output(kind);
        if (kind == OutputKind::kSharedTerminal && output.writing < 0)
        {
            skipped += "no pseudo-terminal can be had here; ";
            continue;
        }
        ASSERT_TRUE(output.full);
        if (!row(output, skipped))
            break;
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}
} // namespace

// A stop (as its handler calls it) while one thread waits in a console write
// on a stalled output and another waits to write after it: the first is
// woken and drops its line, the second writes without waiting, and a line
// the output has room for still goes out whole. The stop leaves the flags of
// the output's description as they were: other processes share it (a pipe or
// terminal is opened again for this process; a socket, which cannot be, is
// sent to without waiting call by call).
TEST(ConsoleReader, AStopWakesThreadsWaitingInAConsoleWriteAndLeavesTheSharedFlags)
{
    ForEachStalledOutput(
        [](StalledOutput& output, std::string&)
        {
            const int flagsBefore = fcntl(output.writing, F_GETFL);

            ConsoleOutputTo console(output.writing);
            std::atomic<pid_t> waiting{0}, after{0};
            std::atomic<int> returned{0};
            std::thread first(
                [&]
                {
                    waiting.store(static_cast<pid_t>(syscall(SYS_gettid)));
                    ConsolePrintf("%s\n", std::string(300, 'w').c_str());
                    ++returned;
                });
            while (waiting.load() == 0)
                std::this_thread::yield();
            const bool firstWaits = WaitForThreadIn(waiting.load(), kConsoleWriteCalls);
            std::thread second(
                [&]
                {
                    after.store(static_cast<pid_t>(syscall(SYS_gettid)));
                    ConsolePrintf("after it\n");
                    ++returned;
                });
            while (after.load() == 0)
                std::this_thread::yield();
            const bool secondWaits = WaitForThreadIn(after.load(), {SYS_futex});

            StopWaitingForConsoleReader();
            // A guard, not a timing check: a write the stop did not end waits
            // for good. Then the reader reads, and the test fails.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (returned.load() < 2 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const bool heldOff = returned.load() < 2;
            while (returned.load() < 2)
            {
                output.Drain();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            first.join();
            second.join();

            // Room again: a line goes out whole.
            output.Drain();
            ConsolePrintf("written %d\n", 2);
            const std::string written = output.Drain();
            const int flagsAfter = fcntl(output.writing, F_GETFL);
            console.Restore();

            EXPECT_TRUE(firstWaits) << "the first line never waited for the reader";
            EXPECT_TRUE(secondWaits) << "the second line never waited behind the first";
            EXPECT_FALSE(heldOff) << "a thread waiting in a console write held off the stop";
            EXPECT_EQ(written, "written 2\n");
            EXPECT_EQ(flagsAfter, flagsBefore) << "the shared description's flags changed";
            return true;
        });
}

// Once a stop has come, a console whose reader has gone (a pipeline's reader
// ended by the same Ctrl+C) drops its lines: a write there would raise
// SIGPIPE and end the quit before its saves.
TEST(ConsoleReader, OnceNotWaitedForALineToAReaderThatHasGoneRaisesNoSignal)
{
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    close(ends[0]);
    sigset_t pipeSignal, before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // Held, so that one raised waits here to be seen instead of ending the test.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);

    {
        ConsoleOutputTo console(ends[1]);
        StopWaitingForConsoleReader();
        ConsolePrintf("to no one %d\n", 1);
    }
    close(ends[1]);

    sigset_t pending;
    sigpending(&pending);
    const bool raised = sigismember(&pending, SIGPIPE) == 1;
    if (raised)
    {
        int taken = 0;
        sigwait(&pipeSignal, &taken);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    EXPECT_FALSE(raised) << "the line raised SIGPIPE";
}

// A stop's wake that comes after the thread it names has left its console
// write does not reach that thread in a call of its own. The stop is held at
// its signal (the signal's system call waits for this test) until the writer
// has been let finish its write (its output read) and has gone on, to a read
// of its own or to a wait for the stop in the console; then the signal goes
// and the writer's read must not end early.
TEST(ConsoleReader, AStopsWakeNeverEndsACallAfterTheConsoleWrite)
{
    ForEachStalledOutput(
        [](StalledOutput& output, std::string& skipped)
        {
            int ownCall[2];
            if (pipe2(ownCall, O_CLOEXEC) != 0)
            {
                ADD_FAILURE() << "no pipe for the writer's own call";
                return false;
            }

            ConsoleOutputTo console(output.writing);
            std::atomic<pid_t> writer{0};
            ssize_t got = 0;
            int error = 0;
            std::atomic<bool> ended{false};
            std::thread writing(
                [&]
                {
                    writer.store(static_cast<pid_t>(syscall(SYS_gettid)));
                    ConsolePrintf("%s\n", std::string(300, 'w').c_str());
                    char byte = 0;
                    got = read(ownCall[0], &byte, 1);
                    error = errno;
                    ended.store(true);
                });
            while (writer.load() == 0)
                std::this_thread::yield();
            const bool writes = WaitForThreadIn(writer.load(), kConsoleWriteCalls);

            int held = 0;
            long writerWasIn = -1;
            const bool supervised = RunSupervised(
                {SYS_tgkill, true, static_cast<std::uint32_t>(SIGURG)}, [] { StopWaitingForConsoleReader(); },
                [&](const SupervisedCall& call)
                {
                    ++held;
                    const pid_t target = static_cast<pid_t>(call.Argument(1));
                    // A guard against a hang, not a timing check.
                    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                    while (std::chrono::steady_clock::now() < end)
                    {
                        output.Drain();
                        writerWasIn = SystemCallOfThread(target);
                        if (writerWasIn == SYS_read || writerWasIn == SYS_futex)
                            break;
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                    return true;
                });
            if (!supervised)
            {
                // Stopped the plain way, so that the writer ends.
                StopWaitingForConsoleReader();
                skipped += "no seccomp filter with user notification can be had here; ";
            }
            // Until it reads, or its read has ended already (a guard against a
            // hang, not a timing check).
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!ended.load() && SystemCallOfThread(writer.load()) != SYS_read &&
                   std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (write(ownCall[1], "x", 1) != 1)
                ADD_FAILURE() << "the writer's own call could not be ended";
            writing.join();

            console.Restore();
            close(ownCall[0]);
            close(ownCall[1]);
            if (!supervised)
                return false;

            EXPECT_TRUE(writes) << "the writer never waited in its console write";
            EXPECT_EQ(held, 1) << "the stop sent no wake, or more than one";
            EXPECT_TRUE(writerWasIn == SYS_read || writerWasIn == SYS_futex)
                << "the writer was in " << writerWasIn;
            EXPECT_EQ(got, 1) << "the writer's own read ended early: " << std::strerror(error);
            return true;
        });
}

// A console line asks the kernel for nothing but its write once a thread has
// written one: what standard output is and the thread's id do not change
// from line to line. And a record goes in one call, its parts together (a
// log record's message and source line): to a file or a pipe by writev, to a
// socket by sendmsg, so that no other writer's bytes come between them. The
// lines' system calls are counted between two marks.
TEST(Console, ALineAsksTheKernelOnlyToWriteIt)
{
    constexpr int kLines = 10;
    constexpr long kMark = SYS_getppid;
    const struct
    {
        const char* name;
        OutputKind kind; // kPipes: the null device
        long call;
    } outputs[] = {
        {"the null device", OutputKind::kPipes, SYS_writev},
        {"a pipe", OutputKind::kSharedPipe, SYS_writev},
        {"a socket", OutputKind::kSharedSocket, SYS_sendmsg},
    };
    for (const auto& output : outputs)
    {
        SCOPED_TRACE(output.name);
        int reading = -1, writing = -1;
        if (output.kind == OutputKind::kPipes)
            writing = open("/dev/null", O_WRONLY | O_CLOEXEC);
        else
            ASSERT_TRUE(OpenSharedOutput(output.kind, reading, writing));
        ASSERT_GE(writing, 0);
        ConsoleOutputTo console(writing);
        std::vector<long> calls;
        calls.reserve(4096); // never grown while the lines' thread waits in a call
        const bool supervised = RunSupervised(
            {},
            []
            {
                // The first line of a thread may ask what does not change.
                ConsolePrintf("first %d\n", 0);
                syscall(kMark);
                for (int i = 0; i < kLines; ++i)
                {
                    ConsolePrintf("printf-style line %d\n", i);
                    LogMessage("log record", 0, "f", i, kLogModeLog);
                }
                syscall(kMark);
            },
            [&](const SupervisedCall& call)
            {
                if (calls.size() < calls.capacity())
                    calls.push_back(call.Number());
                return true;
            });
        console.Restore();
        close(writing);
        if (reading >= 0)
            close(reading);
        ASSERT_TRUE(supervised) << "set-up: no seccomp filter with user notification can be had here";

        const auto first = std::find(calls.begin(), calls.end(), kMark);
        const auto last = first == calls.end() ? calls.end() : std::find(first + 1, calls.end(), kMark);
        ASSERT_NE(last, calls.end()) << "the marks were not seen";
        const std::vector<long> lines(first + 1, last);
        std::string shown;
        for (long call : lines)
            shown += std::to_string(call) + " ";
        EXPECT_EQ(lines, std::vector<long>(2 * kLines, output.call))
            << "system calls of the lines: " << shown;
    }
}

namespace
{
// A message that shows a lost, doubled or moved piece of it.
std::string LongMessage(size_t size)
{
    std::string text(size, ' ');
    for (size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
    return text;
}

enum class LongRecordKind
{
    kLogRecord,
    kPrintfLine,
};

void WriteLongRecord(LongRecordKind kind, const std::string& message)
{
    if (kind == LongRecordKind::kLogRecord)
        LogMessage(message.c_str(), 0, "f", 12, kLogModeError);
    else
        ConsolePrintf("%s\n", message.c_str());
}

std::string LongRecordText(LongRecordKind kind, const std::string& message)
{
    return kind == LongRecordKind::kLogRecord ? message + "\n \n(Filename: f Line: 12)\n\n" : message + "\n";
}
} // namespace

// A record far longer than an output takes at once arrives whole and once,
// through a pipe, a socket and a terminal read by another thread, and in a
// test's sink: a log record (its message written as it is, then its source
// line) and a printf-style line.
TEST(Console, ALongRecordArrivesWholeAndOnce)
{
    const std::string message = LongMessage(size_t(4) << 20);
    const std::pair<LongRecordKind, const char*> records[] = {
        {LongRecordKind::kLogRecord, "log record"},
        {LongRecordKind::kPrintfLine, "printf-style line"},
    };
    for (const auto& [record, recordName] : records)
    {
        SCOPED_TRACE(recordName);
        const std::string expected = LongRecordText(record, message);
        {
            SCOPED_TRACE("sink");
            ConsoleCapture capture;
            WriteLongRecord(record, message);
            EXPECT_EQ(capture.Text().size(), expected.size());
            EXPECT_TRUE(capture.Text() == expected);
        }
        for (const auto& [kind, name] : kSharedOutputs)
        {
            SCOPED_TRACE(name);
            int reading = -1, writing = -1;
            if (!OpenSharedOutput(kind, reading, writing))
            {
                EXPECT_EQ(kind, OutputKind::kSharedTerminal) << "the output could not be opened";
                continue;
            }
            // Read until the record has been written, as much as it holds
            // has come (a terminal passes it on after the write) and nothing
            // more is there, however much comes.
            std::string got;
            std::atomic<bool> written{false};
            std::thread reader(
                [&]
                {
                    // A guard against a hang, not a timing check.
                    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                    char buffer[65536];
                    while (std::chrono::steady_clock::now() < end)
                    {
                        const bool last = written.load() && got.size() >= expected.size();
                        pollfd ready{reading, POLLIN, 0};
                        if (poll(&ready, 1, last ? 0 : 100) != 1)
                        {
                            if (last)
                                break;
                            continue;
                        }
                        const ssize_t n = read(reading, buffer, sizeof(buffer));
                        if (n <= 0 && errno != EINTR)
                            break;
                        if (n > 0)
                            got.append(buffer, static_cast<size_t>(n));
                    }
                });
            {
                ConsoleOutputTo console(writing);
                WriteLongRecord(record, message);
            }
            written.store(true);
            reader.join();
            close(reading);
            close(writing);
            EXPECT_EQ(got.size(), expected.size());
            EXPECT_TRUE(got == expected) << "the record arrived changed";
        }
    }
}

namespace
{
// How much of an output is in use when the stop comes.
enum class OutputUse
{
    kPartly, // written to until poll says it takes no more, though it has room
    kAllBut, // a pipe filled to all but some bytes
    kFull,   // a write would wait
};

// Writes to an output without waiting and without changing the flags of the
// description the console writes to: a pipe or terminal through a
// description of its own, a socket call by call.
class OutputWriterOfItsOwn
{
public:
    OutputWriterOfItsOwn(OutputKind kind, int fd) : m_Socket(kind == OutputKind::kSharedSocket), m_Fd(fd)
    {
        if (m_Socket)
            return;
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        m_Fd = m_Own = open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    ~OutputWriterOfItsOwn()
    {
        if (m_Own >= 0)
            close(m_Own);
    }
    OutputWriterOfItsOwn(const OutputWriterOfItsOwn&) = delete;
    OutputWriterOfItsOwn& operator=(const OutputWriterOfItsOwn&) = delete;

    bool IsOpen() const { return m_Fd >= 0; }
    // True when all of text went.
    bool Write(const std::string& text) const
    {
        const ssize_t n = m_Socket ? send(m_Fd, text.data(), text.size(), MSG_DONTWAIT)
                                   : write(m_Fd, text.data(), text.size());
        return n == static_cast<ssize_t>(text.size());
    }

private:
    bool m_Socket;
    int m_Fd;
    int m_Own = -1;
};

// Appends what the reading end of an output (one that does not wait) holds.
void ReadWhatIsThere(int reading, std::string& got)
{
    char buffer[4096];
    for (ssize_t n; (n = read(reading, buffer, sizeof(buffer))) > 0;)
        got.append(buffer, static_cast<size_t>(n));
}

bool PollSaysItTakesMore(int fd)
{
    pollfd ready{fd, POLLOUT, 0};
    return poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT) != 0;
}

// Puts the output that writing writes to in the row's use; false, with the
// reason, when it cannot be had.
bool UseOutput(OutputKind kind, int writing, OutputUse use, size_t room, std::string& why)
{
    if (use == OutputUse::kFull)
    {
        why = "the output could not be filled";
        return FillOutput(writing);
    }
    OutputWriterOfItsOwn writer(kind, writing);
    if (!writer.IsOpen())
    {
        why = "no description of its own could be opened";
        return false;
    }
    if (use == OutputUse::kAllBut)
    {
        why = "the pipe could not be filled to all but " + std::to_string(room) + " bytes";
        const int size = fcntl(writing, F_GETPIPE_SZ);
        return size > 0 && static_cast<size_t>(size) > room &&
               writer.Write(std::string(static_cast<size_t>(size) - room, '.'));
    }
    why = "poll never said that the output takes no more before a write failed";
    const std::string kibibyte(1024, '.');
    for (int i = 0; i < 1024; ++i)
    {
        if (!writer.Write(kibibyte))
            return false;
        if (!PollSaysItTakesMore(writing))
            return true;
    }
    return false;
}
} // namespace

// After a stop, a record that the output has room for arrives whole, even
// where poll calls the output full (a pipe all of whose pages are in use,
// though the last has room; a socket holding more than a quarter of its
// buffer; a terminal holding a few pages), and one it has no room for is
// dropped whole and without waiting: the quit's last line. The output's own
// description keeps waiting for its reader (the other processes that share
// it), and the bytes already in it stay.
TEST(ConsoleReader, AfterAStopARecordTheOutputHasRoomForArrivesAndOneWithoutIsDropped)
{
    struct Case
    {
        const char* name;
        OutputKind kind;
        int pipeSize; // 0: the pipe's own
        OutputUse use;
        size_t room; // kAllBut
        LongRecordKind record;
        bool arrives;
    };
    const Case cases[] = {
        {"a 4 KiB pipe holding 1 KiB", OutputKind::kSharedPipe, 4096, OutputUse::kPartly, 0,
         LongRecordKind::kPrintfLine, true},
        {"a pipe with every page in use, room in the last", OutputKind::kSharedPipe, 0, OutputUse::kPartly, 0,
         LongRecordKind::kPrintfLine, true},
        {"a 4 KiB pipe with room for the whole record", OutputKind::kSharedPipe, 4096, OutputUse::kAllBut, 64,
         LongRecordKind::kLogRecord, true},
        {"a socket holding over a quarter of its buffer", OutputKind::kSharedSocket, 0, OutputUse::kPartly, 0,
         LongRecordKind::kPrintfLine, true},
        {"a terminal holding pages", OutputKind::kSharedTerminal, 0, OutputUse::kPartly, 0,
         LongRecordKind::kPrintfLine, true},
        {"a 4 KiB pipe with room for less than the line", OutputKind::kSharedPipe, 4096, OutputUse::kAllBut,
         10, LongRecordKind::kPrintfLine, false},
        {"a 4 KiB pipe with room for the message, not its record", OutputKind::kSharedPipe, 4096,
         OutputUse::kAllBut, 9, LongRecordKind::kLogRecord, false},
        {"a full pipe", OutputKind::kSharedPipe, 0, OutputUse::kFull, 0, LongRecordKind::kPrintfLine, false},
        {"a full socket", OutputKind::kSharedSocket, 0, OutputUse::kFull, 0, LongRecordKind::kPrintfLine,
         false},
        {"a full terminal", OutputKind::kSharedTerminal, 0, OutputUse::kFull, 0, LongRecordKind::kPrintfLine,
         false},
    };
    const std::string kMarker = "read up to here\n";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string message =
            c.record == LongRecordKind::kLogRecord ? "Saved" : "-> applicationWillTerminate()";
        int reading = -1, writing = -1;
        if (!OpenSharedOutput(c.kind, reading, writing))
        {
            ADD_FAILURE() << "the output could not be opened";
            continue;
        }
        fcntl(reading, F_SETFL, fcntl(reading, F_GETFL) | O_NONBLOCK);
        std::string why;
        if ((c.pipeSize != 0 && fcntl(writing, F_SETPIPE_SZ, c.pipeSize) < c.pipeSize) ||
            !UseOutput(c.kind, writing, c.use, c.room, why))
        {
            ADD_FAILURE() << "set-up: " << (why.empty() ? "the pipe's size could not be set" : why);
            close(reading);
            close(writing);
            continue;
        }
        const int flagsBefore = fcntl(writing, F_GETFL);

        std::string got;
        const auto readWhatIsThere = [&] { ReadWhatIsThere(reading, got); };
        ConsoleOutputTo console(writing);
        StopWaitingForConsoleReader();
        std::atomic<pid_t> printer{0};
        std::atomic<bool> returned{false};
        std::thread print(
            [&]
            {
                printer.store(static_cast<pid_t>(syscall(SYS_gettid)));
                WriteLongRecord(c.record, message);
                returned.store(true);
            });
        // Until the record has been written, or its thread is seen waiting in
        // its write (then the output is read until it returns, and the test
        // fails). A guard against a hang, not a timing check.
        bool waited = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!returned.load() && !waited && std::chrono::steady_clock::now() < end)
        {
            const pid_t thread = printer.load();
            const long call = thread == 0 ? -1 : SystemCallOfThread(thread);
            waited = std::find(kConsoleWriteCalls.begin(), kConsoleWriteCalls.end(), call) !=
                     kConsoleWriteCalls.end();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        while (!returned.load())
        {
            readWhatIsThere();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        print.join();
        const int flagsAfter = fcntl(writing, F_GETFL);
        console.Restore();

        // What the output holds, up to a marker written after the record (a
        // terminal passes bytes on after the write).
        {
            OutputWriterOfItsOwn writer(c.kind, writing);
            bool marked = false;
            const auto readEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (got.find(kMarker) == std::string::npos && std::chrono::steady_clock::now() < readEnd)
            {
                readWhatIsThere();
                if (!marked)
                    marked = writer.Write(kMarker);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        close(reading);
        close(writing);

        EXPECT_FALSE(waited) << "the record waited for the reader";
        // The bytes written before the stop, then the record where it fits.
        const size_t filler = std::min(got.find_first_not_of('.'), got.size());
        EXPECT_EQ(got.substr(filler), (c.arrives ? LongRecordText(c.record, message) : "") + kMarker);
        EXPECT_EQ(flagsAfter, flagsBefore) << "the shared description's flags changed";
    }
}

namespace
{
// The POSIX timers of this process (/proc lists them).
int TimersOfThisProcess()
{
    std::ifstream in("/proc/self/timers");
    int timers = 0;
    for (std::string line; std::getline(in, line);)
        timers += line.rfind("ID:", 0) == 0 ? 1 : 0;
    return timers;
}

void OnOtherWakeHandler(int) {}
} // namespace

// After a stop, where standard output cannot be opened again (a pipe another
// user made, which /proc refuses to the player run as another user), every
// line a pipe has room for arrives, though poll calls a one-page pipe that
// holds bytes full, and one it has no room for is dropped without waiting;
// the pipe's own description, which its other writers share, keeps waiting.
// So it is where the kernel refuses the write's no-wait flag for pipes (as
// before Linux 6.4): there a timer's ticks end the write's wait, in a thread
// that blocks the signal too and in several threads at once, and no tick
// nor timer is left after the lines. Where the signal has a handler of
// another's, that stays, and only what poll allows goes. The pipe is made
// before the change of user; where the tests do not run as root its mode
// keeps its owner from opening it again.
TEST(ConsoleReader, AfterAStopAPipeThatCannotBeOpenedAgainTakesEveryLineThatFits)
{
    if (!CanRunUnprivileged())
        GTEST_SKIP() << "cannot leave root here";
    const struct
    {
        const char* name;
        bool flagRefused;    // the kernel refuses the no-wait flag for pipes
        bool signalBlocked;  // the printing threads block the console's wake signal
        bool otherHandler;   // the wake signal has a handler of another's
        int printers;        // threads printing at once
        bool linesThatFitGo; // else none goes (poll calls the pipe full)
    } cases[] = {
        {"the kernel takes the no-wait flag for pipes", false, false, false, 1, true},
        {"the kernel refuses the flag", true, false, false, 1, true},
        {"the kernel refuses the flag, the thread blocks SIGURG", true, true, false, 1, true},
        {"the kernel refuses the flag, three threads print at once", true, false, false, 3, true},
        {"the kernel refuses the flag, SIGURG is another's", true, false, true, 1, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        const int reading = ends[0], writing = ends[1];
        const std::string filler(1024, '.');
        const bool setUp =
            fcntl(writing, F_SETPIPE_SZ, 4096) == 4096 && fchmod(writing, 0) == 0 &&
            write(writing, filler.data(), filler.size()) == static_cast<ssize_t>(filler.size());
        InUnprivilegedProcess(
            [&]
            {
                ASSERT_TRUE(setUp) << "set-up: no one-page pipe holding 1 KiB";
                const std::string self = "/proc/self/fd/" + std::to_string(writing);
                const int again = open(self.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (again >= 0)
                    close(again);
                ASSERT_LT(again, 0) << "set-up: the pipe could be opened again";
                ASSERT_FALSE(PollSaysItTakesMore(writing)) << "set-up: poll says the pipe takes more";
                fcntl(reading, F_SETFL, fcntl(reading, F_GETFL) | O_NONBLOCK);
                struct sigaction other
                {
                }, before{};
                other.sa_handler = &OnOtherWakeHandler;
                other.sa_flags = SA_RESTART;
                sigemptyset(&other.sa_mask);
                if (c.otherHandler)
                {
                    ASSERT_EQ(sigaction(SIGURG, &other, &before), 0);
                }
                RefusePipeNoWaitFlagForTests(c.flagRefused);
                const int timersBefore = TimersOfThisProcess();
                const int flagsBefore = fcntl(writing, F_GETFL);
                std::string got;
                ConsoleOutputTo console(writing);
                StopWaitingForConsoleReader();
                std::atomic<int> printed{0}, ticksLeft{0};
                std::vector<std::thread> printers;
                for (int printer = 1; printer <= c.printers; ++printer)
                    printers.emplace_back(
                        [&, printer]
                        {
                            sigset_t wake;
                            sigemptyset(&wake);
                            sigaddset(&wake, SIGURG);
                            if (c.signalBlocked)
                                pthread_sigmask(SIG_BLOCK, &wake, nullptr);
                            for (int line = 1; line <= 3; ++line)
                                ConsolePrintf("line %d.%d\n", printer, line);
                            ConsolePrintf("%s\n", std::string(4096, 'w').c_str());
                            ConsolePrintf("line %d.%d\n", printer, 4);
                            sigset_t pending;
                            sigemptyset(&pending);
                            sigpending(&pending);
                            ticksLeft += sigismember(&pending, SIGURG) == 1 ? 1 : 0;
                            ++printed;
                        });
                // A line that waits is let through by reading the pipe, after
                // a guard against a hang (not a timing check): the test then
                // fails.
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (printed.load() < c.printers && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const bool waited = printed.load() < c.printers;
                while (printed.load() < c.printers)
                {
                    ReadWhatIsThere(reading, got);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                for (std::thread& printer : printers)
                    printer.join();
                const int flagsAfter = fcntl(writing, F_GETFL);
                const int timersAfter = TimersOfThisProcess();
                console.Restore();
                RefusePipeNoWaitFlagForTests(false);
                struct sigaction handlerAfter
                {
                };
                if (c.otherHandler)
                    sigaction(SIGURG, &before, &handlerAfter);
                ReadWhatIsThere(reading, got);

                EXPECT_FALSE(waited) << "a line waited for the reader";
                // The bytes there before the stop, then the lines that fit,
                // each printer's in its order.
                const size_t filled = std::min(got.find_first_not_of('.'), got.size());
                EXPECT_EQ(filled, filler.size());
                for (int printer = 1; printer <= c.printers; ++printer)
                {
                    std::string lines;
                    const std::string prefix = "line " + std::to_string(printer) + ".";
                    for (size_t at = got.find(prefix, filled); at != std::string::npos;
                         at = got.find(prefix, at + 1))
                        lines += got.substr(at, got.find('\n', at) + 1 - at);
                    EXPECT_EQ(lines, c.linesThatFitGo
                                         ? prefix + "1\n" + prefix + "2\n" + prefix + "3\n" + prefix + "4\n"
                                         : "");
                }
                const size_t lineBytes =
                    c.linesThatFitGo ? c.printers * std::string("line 1.1\n").size() * 4 : 0;
                EXPECT_EQ(got.size(), filled + lineBytes) << "bytes other than the lines that fit";
                EXPECT_EQ(flagsAfter, flagsBefore) << "the shared description's flags changed";
                EXPECT_EQ(ticksLeft.load(), 0) << "a tick was left pending";
                EXPECT_EQ(timersAfter, timersBefore) << "a timer outlived its write";
                if (c.otherHandler)
                {
                    EXPECT_TRUE(handlerAfter.sa_handler == &OnOtherWakeHandler &&
                                (handlerAfter.sa_flags & SA_RESTART) != 0)
                        << "the other handler of SIGURG was replaced";
                }
            });
        close(reading);
        close(writing);
    }
}
