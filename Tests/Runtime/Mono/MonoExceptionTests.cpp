// Managed exceptions: how a thrown exception is logged (mode, message, source
// position, stack trace), the managed stack-trace text, and exceptions raised
// from internal calls.

#include "Runtime/Export/InternalCallTable.h"
#include "Runtime/Export/InternalCallThunk.h"
#include "Runtime/Mono/MonoExceptions.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/ScriptingTestFixture.h"
#include "Tests/TestSupport/TestPaths.h"

#include <fstream>
#include <new>
#include <stdexcept>

namespace
{
// Checks how managed exceptions reach the log and how exceptions raised in native code reach
// scripts. The ManagedException tests call throwers in a C# file and look up the expected line
// numbers from marker comments in it. The RaiseFromInternalCall tests make a round trip:
// CatchFromNative calls a script, the script calls RaiseFromNative as an internal call, and the
// exception it catches comes back as text. Two global counters record destroyed locals and code
// that ran after a raise, so they have to be reset before the calls they measure.
const std::string kThrowersFile = TestSourcePath("Tests/Runtime/Mono/Scripts/Throwers.cs");

// The line of "// throw site: <name>" in the test scripts.
int ThrowSiteLine(const std::string& name)
{
    // Looking the line up in the source lets the scripts be edited without changing numbers in the
    // tests.
    std::ifstream in(kThrowersFile);
    std::string line;
    // Counts from 1, as stack traces do. The name is matched as a substring and the first hit
    // wins, so one marker's name must not be the start of a later-wanted one.
    for (int number = 1; std::getline(in, line); ++number)
        if (line.find("// throw site: " + name) != std::string::npos)
            return number;
    // Also the result when the file cannot be opened, since the first read then fails.
    return -1;
}

// Helpers that call the static throwers and the managed StackTraceUtility class.
class ManagedException : public ScriptingTest
{
protected:
    // One exception entry from calling a static thrower.
    CapturedLogEntry ThrowAndLog(const char* method)
    {
        LogEntryCapture log;
        ConsoleCapture quiet;
        // This form of the call has no parameter to hand the exception back, so a throw ends up in
        // the log, where the capture picks it up.
        CallStaticMonoMethodNoOut(TestMethod("Thrower", method), nullptr);
        EXPECT_EQ(log.Entries().size(), 1u);
        // The EXPECT above does not leave the function, so an empty list is guarded against here
        // and gives a default entry.
        return log.Entries().empty() ? CapturedLogEntry() : log.Entries()[0];
    }

    std::string Postprocess(const std::string& raw, bool strip)
    {
        // The last argument is the parameter count, which is part of finding the method.
        MonoMethod* method =
            mono_class_get_method_from_name(EngineClass("StackTraceUtility"), "PostprocessStacktrace", 2);
        MonoBoolean flag = strip ? 1 : 0;
        // Mono takes a reference such as the string as the pointer itself, but a value type by the
        // address of its value.
        void* args[] = {CreateMonoStringFromStd(raw), &flag};
        return Text(CallStaticMonoMethodNoOut(method, args));
    }

    // The folder is state of the managed class and outlasts the call, so a test that changes it
    // has to put it back.
    void SetProjectFolder(const std::string& folder)
    {
        MonoMethod* method =
            mono_class_get_method_from_name(EngineClass("StackTraceUtility"), "SetProjectFolder", 1);
        void* args[] = {CreateMonoStringFromStd(folder)};
        CallStaticMonoMethodNoOut(method, args);
    }
};

// Counts destructor runs, not living objects: one for each body that was left, by a return or by
// an exception.
int gBodyLocals = 0;
// Counts the raises that came back to the body. Inside an internal call it has to stay 0.
int gAfterRaise = 0;

struct CountsItsEnd
{
    ~CountsItsEnd() { ++gBodyLocals; }
};

// Travels through the script as a plain int and selects the branch in RaiseFromNative.
enum RaiseKind
{
    kReturn,
    kNullReference,
    kQuelt,
    kSystem,
    kNullReferenceFormatted,
    kUnknownClass,
    kLongMessage,
    kForeignStd,
    kForeignBadAlloc,
    kForeignOther,
    kNested,
    kInvalidText,
    kLongMessageCutInACharacter,
};

// Declared early because the two functions call each other: the kNested branch below goes back
// into a script.
std::string CatchFromNative(int kind, bool blocking);

// Body of the test scripts' EngineCalls.RaiseFromNative and
// RaiseFromBlockingNative: every path after a raise counts in gAfterRaise.
int RaiseFromNative(int kind)
{
    // Its destructor is the proof that leaving by an exception unwinds the body properly.
    CountsItsEnd local;
    std::string text = "a local with a destructor";
    switch (kind)
    {
    case kReturn:
        // The text has 25 characters, which is where the expected "returned 25" comes from.
        return static_cast<int>(text.size());
    case kNullReference:
        RaiseNullReferenceException();
        break;
    case kQuelt:
        RaiseQueltException("refused %d", 5);
        break;
    case kSystem:
        RaiseSystemException("ArgumentException", "argument %s", "x");
        break;
    case kNullReferenceFormatted:
        RaiseNullReferenceExceptionFormatted("gone %d", 1);
        break;
    case kUnknownClass:
        RaiseMonoExceptionFormatted("System", "NoSuchException", "unknown");
        break;
    case kLongMessage:
        // Longer than the message limit: of the 6000 characters, 5119 are expected to arrive.
        RaiseQueltException("%s", std::string(6000, 'x').c_str());
        break;
    case kForeignStd:
        throw std::runtime_error("the disk is full");
    case kForeignBadAlloc:
        throw std::bad_alloc();
    case kForeignOther:
        // Not derived from std::exception, so there is no text to take over and a fixed message is
        // expected.
        throw 42;
    case kLongMessageCutInACharacter:
        // The last character takes two bytes in UTF-8, which makes 5120 in all. A cut at 5119
        // would keep its first byte alone, so the whole character has to go and 5118 remain.
        RaiseQueltException("%s\u00e9", std::string(5118, 'x').c_str());
        break;
    case kInvalidText:
        // The byte 0xff never occurs in valid UTF-8.
        throw std::runtime_error("not \xff UTF-8");
    case kNested:
        // A script called from this body catches the raise of a second body;
        // this body goes on and raises in turn.
        RaiseQueltException("outer after %s", CatchFromNative(kQuelt, false).c_str());
        // The inner catch is finished before the outer raise starts, because its result is an
        // argument of that raise.
        break;
    }
    // Reached just when a raise returned, by way of the break after it.
    ++gAfterRaise;
    return -1;
}

// Gives null when the class is not found, so the class lookup is checked before the method lookup
// uses it.
MonoMethod* CatcherMethod()
{
    MonoClass* klass = ScriptingTestRuntime::ScriptClass("QueltTests", "EngineCalls");
    return klass ? mono_class_get_method_from_name(klass, "CatchFromNative", 2) : nullptr;
}

// Returns what the script made of the call: "returned N" after a normal return, otherwise the
// exception's full class name and its message with a bar between them.
std::string CatchFromNative(int kind, bool blocking)
{
    MonoBoolean flag = blocking ? 1 : 0;
    void* args[] = {&kind, &flag};
    return MonoStringToStd(reinterpret_cast<MonoString*>(CallStaticMonoMethodNoOut(CatcherMethod(), args)));
}

// Connects the scripts' two internal calls to the native body above.
class RaiseFromInternalCall : public ScriptingTest
{
protected:
    void SetUp() override
    {
        ScriptingTest::SetUp();
        // The same function is registered under two names, direct here and blocking below, so a
        // difference between the results can come from the kind of call alone.
        RegisterInternalCall("QueltTests.EngineCalls::RaiseFromNative",
                             InternalCallThunk<&RaiseFromNative>::Address(), kInternalCallDirect);
        RegisterInternalCall("QueltTests.EngineCalls::RaiseFromBlockingNative",
                             InternalCallThunk<&RaiseFromNative>::Address(), kInternalCallBlocking);
        // The counters are globals and keep their values from one test to the next.
        gBodyLocals = 0;
        gAfterRaise = 0;
    }
};
} // namespace

// Follows one exception into every field of its log entry. The position has to be that of the
// throw in Inner, not of the method the test called.
TEST_F(ManagedException, IsLoggedWithModeMessageAndSourcePosition)
{
    CapturedLogEntry entry = ThrowAndLog("Throw");
    int line = ThrowSiteLine("inner");
    EXPECT_EQ(entry.mode, kLogModeScriptException);
    EXPECT_EQ(entry.errorNum, 0);
    EXPECT_EQ(entry.identifier, 0);
    EXPECT_EQ(entry.message, "InvalidOperationException: the inner call failed");
    EXPECT_EQ(entry.file, kThrowersFile);
    EXPECT_EQ(entry.line, line);
    // The log callback gets the processed trace with the engine's frame form;
    // the console gets the runtime's own.
    EXPECT_NE(entry.callbackStackTrace.find("QueltTests.Thrower.Inner () (at " + kThrowersFile + ":" +
                                            std::to_string(line) + ")"),
              std::string::npos)
        << entry.callbackStackTrace;
    EXPECT_NE(entry.consoleStackTrace.find("at QueltTests.Thrower.Inner ()"), std::string::npos)
        << entry.consoleStackTrace;
}

TEST_F(ManagedException, ConsoleRecordNamesTheThrowSite)
{
    ConsoleCapture console;
    CallStaticMonoMethodNoOut(TestMethod("Thrower", "Throw"), nullptr);
    std::string expected =
        "(Filename: " + kThrowersFile + " Line: " + std::to_string(ThrowSiteLine("inner")) + ")";
    EXPECT_NE(console.Text().find(expected), std::string::npos) << console.Text();
    // Searching backwards from position 0 can match at the very start alone, so this checks that
    // the console text begins with the message.
    EXPECT_EQ(console.Text().rfind("InvalidOperationException: the inner call failed\n", 0), 0u)
        << console.Text();
}

// The entry describes the innermost exception, and the trace then works outwards, with a rethrow
// line in front of the frames of each wrapping exception.
TEST_F(ManagedException, InnerExceptionsComeFirstWithRethrowLines)
{
    CapturedLogEntry entry = ThrowAndLog("ThrowWrapped");
    EXPECT_EQ(entry.message, "InvalidOperationException: the inner call failed");
    const std::string& trace = entry.consoleStackTrace;
    size_t inner = trace.find(":" + std::to_string(ThrowSiteLine("inner")));
    size_t middleRethrow = trace.find("Rethrow as ArgumentException: middle");
    size_t middle = trace.find(":" + std::to_string(ThrowSiteLine("middle")));
    size_t outerRethrow = trace.find("Rethrow as ApplicationException: outer");
    size_t outer = trace.find(":" + std::to_string(ThrowSiteLine("outer")));
    ASSERT_NE(inner, std::string::npos) << trace;
    // This check cannot be left out: npos is the largest size_t, so a missing outer line would
    // pass the last comparison. A missing part in the middle makes the comparison after it fail.
    ASSERT_NE(outer, std::string::npos) << trace;
    EXPECT_LT(inner, middleRethrow) << trace;
    EXPECT_LT(middleRethrow, middle) << trace;
    EXPECT_LT(middle, outerRethrow) << trace;
    EXPECT_LT(outerRethrow, outer) << trace;
    EXPECT_EQ(entry.line, ThrowSiteLine("inner"));
}

// With no message there is no colon either, just the name of the type.
TEST_F(ManagedException, WithoutMessageGivesTheTypeName)
{
    EXPECT_EQ(ThrowAndLog("ThrowMessageless").message, "MessagelessException");
}

TEST_F(ManagedException, PrefixGoesInFrontOfTheMessage)
{
    MonoObject* exception = nullptr;
    {
        ConsoleCapture quiet;
        // Passing a place for the exception hands it to the test, which can then log it by itself.
        CallStaticMonoMethod(TestMethod("Thrower", "Throw"), nullptr, &exception);
    }
    // Starts after the throw, so the single entry comes from LogMonoException.
    LogEntryCapture log;
    ConsoleCapture quiet;
    LogMonoException(exception, 77, "While testing: ");
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, "While testing: InvalidOperationException: the inner call failed");
    EXPECT_EQ(log.Entries()[0].contextInstanceID, 77);
}

// Frames with relative paths or paths below the current directory count as the project's own. If
// there is none, the first frame with a location is used; with no complete location at all the
// result is an empty name and -1.
TEST(ExtractFileAndLine, PicksTheFirstProjectFrame)
{
    struct Case
    {
        const char* trace;
        const char* file;
        int line;
    } cases[] = {
        {"", "", -1},
        {"A:B() no location here\n", "", -1},
        {"A:B() (at Assets/Game.cs:12)\n", "Assets/Game.cs", 12},
        {"A:B() (at /base/Game.cs:5)\n", "/base/Game.cs", 5},
        // An absolute path outside the project: the first later relative frame.
        {"A:B() (at /lib/X.cs:1)\nC:D() (at /lib/Y.cs:2)\nE:F() (at Game.cs:3)\n", "Game.cs", 3},
        {"A:B() (at /lib/X.cs:1)\nC:D() (at /lib/Y.cs:2)\n", "/lib/X.cs", 1},
        {"A:B() (at Game.cs:notanumber)\n", "Game.cs", 0},
        {"A:B() (at Game.cs", "", -1},
    };
    std::string saved = GetCurrentDirectory();
    // Makes /base/Game.cs a project file and leaves /lib/X.cs outside.
    SetCurrentDirectory("/base");
    for (const Case& c : cases)
    {
        // Both outputs start with wrong values, so the cases without a location show that they are
        // overwritten and not just left alone.
        int line = 99;
        std::string file = "stale";
        ExtractFileAndLineFromStackTrace(c.trace, line, file);
        EXPECT_EQ(file, c.file) << c.trace;
        EXPECT_EQ(line, c.line) << c.trace;
    }
    // The current directory belongs to the whole process. The loop uses EXPECT, which goes on
    // after a failure, so this line is still reached.
    SetCurrentDirectory(saved);
}

// Each case gives raw runtime text and the frames wanted from it. Offsets in brackets go, and a
// file is kept as "(at path:line)" or left out when the runtime had none.
TEST_F(ManagedException, PostprocessingTurnsRuntimeLinesIntoFrames)
{
    // The project folder with its closing slash, so that a path below it is cut to a relative one:
    // Scripts/Ball.cs stays of the full path.
    const std::string base = GetCurrentDirectory() + "/";
    struct Case
    {
        const char* name;
        std::string raw;
        // Shortens runs of system frames. Traces list the innermost call first, so of System.A.B
        // and System.C.D the second stays: it is the one that Game.E.F called.
        bool strip;
        std::string expected;
    } cases[] = {
        {"frame with file", "  at Game.Ball.Roll () [0x00012] in /src/Ball.cs:40 \n", true,
         "Game.Ball.Roll () (at /src/Ball.cs:40)\n"},
        {"project folder is cut", "  at Game.Ball.Roll () [0x00012] in " + base + "Scripts/Ball.cs:40 \n",
         true, "Game.Ball.Roll () (at Scripts/Ball.cs:40)\n"},
        {"no file information", "  at Game.Ball.Roll () [0x00000] in <5c2f0e1a9b3d4e6f8a7b6c5d4e3f2a1b>:0 \n",
         true, "Game.Ball.Roll ()\n"},
        {"old unknown-file form", "  at Game.Ball.Roll () [0x00000] in <filename unknown>:0 \n", true,
         "Game.Ball.Roll ()\n"},
        {"system run keeps its last frame, shortened",
         "  at System.A.B () [0x00001] in <aa>:0 \n  at System.C.D () [0x00002] in <aa>:0 \n"
         "  at Game.E.F () [0x00003] in /src/E.cs:7 \n",
         true, "System.C.D ()\nGame.E.F () (at /src/E.cs:7)\n"},
        {"without strip every system frame stays",
         "  at System.A.B () [0x00001] in /sys/A.cs:1 \n  at Game.E.F () [0x00003] in /src/E.cs:7 \n", false,
         "System.A.B () (at /sys/A.cs:1)\nGame.E.F () (at /src/E.cs:7)\n"},
        {"stops at the engine's reflection call",
         "  at Game.E.F () [0x00003] in /src/E.cs:7 \n"
         "  at System.Reflection.RuntimeMethodInfo.Invoke (System.Object obj) [0x0009a] in <aa>:0 \n"
         "  at Game.After () [0x00001] in /src/After.cs:1 \n",
         true, "Game.E.F () (at /src/E.cs:7)\n"},
        {"native wrappers are dropped",
         "  at (wrapper managed-to-native) QueltEngine.Debug.Internal_Log(int,string,QueltEngine.Object)\n"
         "  at Game.E.F () [0x00003] in /src/E.cs:7 \n",
         false, "Game.E.F () (at /src/E.cs:7)\n"},
        {"backslashes become slashes", "  at Game.E.F () [0x00003] in C:\\src\\E.cs:7 \n", true,
         "Game.E.F () (at C:/src/E.cs:7)\n"},
        {"rethrow markers and empty lines go", "\n--- End of stack trace from previous location ---\n\n",
         true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Postprocess(c.raw, c.strip), c.expected) << c.name;
}

// With an empty project folder the managed post-processing fails; the host
// keeps the raw text and says so.
TEST_F(ManagedException, FailedPostprocessingKeepsTheRawText)
{
    SetProjectFolder("");
    ConsoleCapture console;
    std::string text = "raw";
    PostprocessStackTrace("  at Game.E.F () [0x00003] in /src/E.cs:7 \n", text);
    // The output text must keep its old content when processing fails, so a caller that put the
    // raw trace there still has it.
    EXPECT_EQ(text, "raw");
    EXPECT_EQ(console.Text(), "Failed to postprocess stacktrace\n");
    // Puts the folder back that the other tests rely on for relative paths.
    SetProjectFolder(GetCurrentDirectory() + "/");
}

// A raise leaves the body at once: its locals are destroyed, nothing after
// it runs, and the script catches the exception's class with its text, for
// both kinds of call. C++ exceptions of other kinds arrive the same way.
TEST_F(RaiseFromInternalCall, LeavesTheBodyAndReachesTheScript)
{
    // kUnknownClass and kNested are not in the table: one also logs an entry and the other runs
    // two bodies, so they have tests of their own.
    struct Case
    {
        RaiseKind kind;
        std::string expected;
    } cases[] = {
        {kReturn, "returned 25"},
        {kNullReference, "System.NullReferenceException|"},
        {kQuelt, "QueltEngine.QueltException|refused 5"},
        {kSystem, "System.ArgumentException|argument x"},
        {kNullReferenceFormatted, "System.NullReferenceException|gone 1"},
        {kLongMessage, "QueltEngine.QueltException|" + std::string(5119, 'x')},
        // The cut does not leave half a character behind.
        {kLongMessageCutInACharacter, "QueltEngine.QueltException|" + std::string(5118, 'x')},
        {kForeignStd, "System.Exception|the disk is full"},
        {kForeignBadAlloc,
         "System.OutOfMemoryException|Insufficient memory to continue the execution of the program."},
        {kForeignOther, "System.Exception|Unknown native exception"},
        // Text that is not UTF-8 gives way to the class's own message.
        {kInvalidText, "System.Exception|Exception of type 'System.Exception' was thrown."},
    };
    for (bool blocking : {false, true})
    {
        for (const Case& c : cases)
        {
            // Reset for each call, so the count below is exactly the one body that ran, also for
            // kReturn.
            gBodyLocals = 0;
            EXPECT_EQ(CatchFromNative(c.kind, blocking), c.expected) << c.kind << " blocking " << blocking;
            EXPECT_EQ(gBodyLocals, 1) << c.kind << " blocking " << blocking;
        }
    }
    // Not reset in the loop, so one check covers all the calls. kReturn does not disturb it,
    // because it returns before the counter.
    EXPECT_EQ(gAfterRaise, 0);
}

// The inner exception is caught by the script as "QueltEngine.QueltException|refused 5", and that
// text goes into the outer message, which explains the two class names in the result.
TEST_F(RaiseFromInternalCall, NestedCallsEachLeaveTheirOwnBody)
{
    EXPECT_EQ(CatchFromNative(kNested, false),
              "QueltEngine.QueltException|outer after QueltEngine.QueltException|refused 5");
    // One local for the inner body and one for the outer.
    EXPECT_EQ(gBodyLocals, 2);
    EXPECT_EQ(gAfterRaise, 0);
}

// A class name that cannot be resolved does not lose the exception: the message "unknown" still
// arrives, under System.Exception, and a log entry names the class that was not found.
TEST_F(RaiseFromInternalCall, UnknownExceptionClassFallsBackToSystemException)
{
    LogEntryCapture log;
    ConsoleCapture quiet;
    EXPECT_EQ(CatchFromNative(kUnknownClass, false), "System.Exception|unknown");
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message,
              "Exception class System.NoSuchException couldn't be found; raising System.Exception");
    EXPECT_EQ(gAfterRaise, 0);
}

// Native code calling a body directly has no thunk to catch the raise: the
// raise is reported and returns.
TEST_F(RaiseFromInternalCall, OutsideAnInternalCallIsReportedAndReturns)
{
    LogEntryCapture log;
    ConsoleCapture quiet;
    // Here the raise returns, so the body goes on through its break to the end, which gives the -1
    // and the one count in gAfterRaise.
    EXPECT_EQ(RaiseFromNative(kQuelt), -1);
    EXPECT_EQ(gAfterRaise, 1);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message,
              "QueltEngine.QueltException raised outside an internal call: refused 5");
}
