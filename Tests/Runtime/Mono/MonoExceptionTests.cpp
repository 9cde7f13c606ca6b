// Managed exceptions: how a thrown exception is logged (mode, message, source
// position, stack trace), the managed stack-trace text, and exceptions raised
// from internal calls.

#include "Runtime/Export/InternalCallThunk.h"
#include "Runtime/Mono/MonoExceptions.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/ScriptingTestFixture.h"

#include <fstream>

namespace
{
const std::string kThrowersFile =
    std::string(QUELT_TEST_SOURCE_DIR) + "/Tests/Runtime/Mono/Scripts/Throwers.cs";

// The line of "// throw site: <name>" in the test scripts.
int ThrowSiteLine(const std::string& name)
{
    std::ifstream in(kThrowersFile);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
        if (line.find("// throw site: " + name) != std::string::npos)
            return number;
    return -1;
}

class ManagedException : public ScriptingTest
{
protected:
    // One exception entry from calling a static thrower.
    CapturedLogEntry ThrowAndLog(const char* method)
    {
        LogEntryCapture log;
        ConsoleCapture quiet;
        CallStaticMonoMethodNoOut(TestMethod("Thrower", method), nullptr);
        EXPECT_EQ(log.Entries().size(), 1u);
        return log.Entries().empty() ? CapturedLogEntry() : log.Entries()[0];
    }

    std::string Postprocess(const std::string& raw, bool strip)
    {
        MonoMethod* method =
            mono_class_get_method_from_name(EngineClass("StackTraceUtility"), "PostprocessStacktrace", 2);
        MonoBoolean flag = strip ? 1 : 0;
        void* args[] = {CreateMonoStringFromStd(raw), &flag};
        return Text(CallStaticMonoMethodNoOut(method, args));
    }

    void SetProjectFolder(const std::string& folder)
    {
        MonoMethod* method =
            mono_class_get_method_from_name(EngineClass("StackTraceUtility"), "SetProjectFolder", 1);
        void* args[] = {CreateMonoStringFromStd(folder)};
        CallStaticMonoMethodNoOut(method, args);
    }
};

int s_BodyLocals = 0;

struct CountsItsEnd
{
    ~CountsItsEnd() { ++s_BodyLocals; }
};

// Body of the test scripts' EngineCalls.RaiseFromNative.
int RaiseFromNative(int kind)
{
    CountsItsEnd local;
    std::string text = "kept alive until the body returns";
    switch (kind)
    {
    case 1:
        RaiseNullReferenceException();
        return 0;
    case 2:
        RaiseQueltException("refused %d", 5);
        return 0;
    case 3:
        RaiseSystemException("ArgumentException", "argument %s", "x");
        return 0;
    case 4:
        RaiseNullReferenceExceptionFormatted("gone %d", 1);
        return 0;
    case 5:
        RaiseMonoExceptionFormatted("System", "NoSuchException", "unknown");
        return 0;
    case 6:
        RaiseQueltException("%s", std::string(6000, 'x').c_str());
        return 0;
    default:
        return static_cast<int>(text.size());
    }
}
} // namespace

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
    EXPECT_EQ(console.Text().rfind("InvalidOperationException: the inner call failed\n", 0), 0u)
        << console.Text();
}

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
    ASSERT_NE(outer, std::string::npos) << trace;
    EXPECT_LT(inner, middleRethrow) << trace;
    EXPECT_LT(middleRethrow, middle) << trace;
    EXPECT_LT(middle, outerRethrow) << trace;
    EXPECT_LT(outerRethrow, outer) << trace;
    EXPECT_EQ(entry.line, ThrowSiteLine("inner"));
}

TEST_F(ManagedException, WithoutMessageGivesTheTypeName)
{
    EXPECT_EQ(ThrowAndLog("ThrowMessageless").message, "MessagelessException");
}

TEST_F(ManagedException, PrefixGoesInFrontOfTheMessage)
{
    MonoObject* exception = nullptr;
    {
        ConsoleCapture quiet;
        CallStaticMonoMethod(TestMethod("Thrower", "Throw"), nullptr, &exception);
    }
    LogEntryCapture log;
    ConsoleCapture quiet;
    LogMonoException(exception, 77, "While testing: ");
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, "While testing: InvalidOperationException: the inner call failed");
    EXPECT_EQ(log.Entries()[0].contextInstanceID, 77);
}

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
    SetCurrentDirectory("/base");
    for (const Case& c : cases)
    {
        int line = 99;
        std::string file = "stale";
        ExtractFileAndLineFromStackTrace(c.trace, line, file);
        EXPECT_EQ(file, c.file) << c.trace;
        EXPECT_EQ(line, c.line) << c.trace;
    }
    SetCurrentDirectory(saved);
}

TEST_F(ManagedException, PostprocessingTurnsRuntimeLinesIntoFrames)
{
    const std::string base = GetCurrentDirectory() + "/";
    struct Case
    {
        const char* name;
        std::string raw;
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
    EXPECT_EQ(text, "raw");
    EXPECT_EQ(console.Text(), "Failed to postprocess stacktrace\n");
    SetProjectFolder(GetCurrentDirectory() + "/");
}

TEST_F(ManagedException, RaisedFromInternalCallsIntoTheScript)
{
    mono_add_internal_call("QueltTests.EngineCalls::RaiseFromNative",
                           InternalCallThunk<&RaiseFromNative>::Address());
    struct Case
    {
        int kind;
        std::string expected;
    } cases[] = {
        {0, "no exception"},
        {1, "System.NullReferenceException|"},
        {2, "QueltEngine.QueltException|refused 5"},
        {3, "System.ArgumentException|argument x"},
        {4, "System.NullReferenceException|gone 1"},
        {6, "QueltEngine.QueltException|" + std::string(5119, 'x')},
    };
    MonoMethod* catcher = TestMethod("EngineCalls", "CatchFromNative");
    for (const Case& c : cases)
    {
        s_BodyLocals = 0;
        int kind = c.kind;
        void* args[] = {&kind};
        EXPECT_EQ(Text(CallStaticMonoMethodNoOut(catcher, args)), c.expected) << c.kind;
        // The body's locals were destroyed before the exception left.
        EXPECT_EQ(s_BodyLocals, 1) << c.kind;
    }
}

TEST_F(ManagedException, UnknownExceptionClassFallsBackToSystemException)
{
    mono_add_internal_call("QueltTests.EngineCalls::RaiseFromNative",
                           InternalCallThunk<&RaiseFromNative>::Address());
    LogEntryCapture log;
    ConsoleCapture quiet;
    int kind = 5;
    void* args[] = {&kind};
    EXPECT_EQ(Text(CallStaticMonoMethodNoOut(TestMethod("EngineCalls", "CatchFromNative"), args)),
              "System.Exception|unknown");
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message,
              "Exception class System.NoSuchException couldn't be found; raising System.Exception");
}

TEST_F(ManagedException, RaisingOutsideAnInternalCallIsReportedAndDropped)
{
    LogEntryCapture log;
    ConsoleCapture quiet;
    RaiseQueltException("nobody catches %s", "this");
    EXPECT_FALSE(HasPendingMonoException());
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message,
              "QueltEngine.QueltException raised outside an internal call: nobody catches this");
}
