#include "PlatformDependent/Linux/DesktopDeviceServices.h"
#include "PlatformDependent/iPhonePlayer/DeviceGlue.h"
#include "StandInPrograms.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LocalHttpServer.h"
#include "Tests/TestSupport/ScopedEnvironment.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
TEST(DesktopDeviceServices, AMissingOpenerIsNamedAndTheLinkIsNotLost)
{
    ConsoleCapture console;
    {
        DesktopDeviceServices missing("quelt-test-no-such-opener");
        missing.OpenURL("https://example.com/help");
    }
    EXPECT_TRUE(console.Contains("OpenURL: https://example.com/help could not be opened: "
                                 "quelt-test-no-such-opener was not found"))
        << console.Text();
    EXPECT_TRUE(console.Contains("xdg-utils"));

    ConsoleCapture quiet;
    {
        DesktopDeviceServices present("true");
        present.OpenURL("https://example.com/help");
    }
    EXPECT_EQ(quiet.Text(), "") << "an opener that runs says nothing";
}

// An opener that runs but cannot open the link (xdg-open without a browser
// ends with status 3) is reported with the link and the reason once it ends.
TEST(DesktopDeviceServices, AnOpenerThatFailsIsReportedWithTheLinkAndWhy)
{
    TemporaryFolder folder;
    const struct
    {
        const char* script;
        const char* reason;
    } cases[] = {
        {"exit 3", "found no program that opens it (status 3"},
        {"exit 4", "a program that failed to open it (status 4)"},
        {"exit 9", "ended with status 9"},
        {"kill -TERM $$", "was ended by signal 15"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.script);
        const std::string opener = folder / "opener";
        {
            std::ofstream file(opener, std::ios::trunc);
            file << "#!/bin/sh\n" << c.script << "\n";
        }
        ASSERT_EQ(chmod(opener.c_str(), 0700), 0);
        ConsoleCapture console;
        DesktopDeviceServices services(opener);
        services.OpenURL("https://example.com/a?b=c");
        const std::string line = "OpenURL: https://example.com/a?b=c could not be opened: " + opener + " ";
        for (int i = 0; i < 6000 && !console.Contains(line); ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            services.ReapFinished();
        }
        EXPECT_TRUE(console.Contains(line)) << console.Text();
        EXPECT_TRUE(console.Contains(c.reason)) << console.Text();
    }
}
// A mailto: link goes to the opener only when xdg-mime names the desktop's
// mail program; a web link opens without waiting for that answer (the
// question, still unanswered, is asked anyway). Both programs are stand-ins
// on PATH: the opener writes down the one argument it was given, so a link
// that a shell would run commands from arrives as it was.
TEST(DesktopDeviceServices, AMailLinkOpensOnlyWhenTheDesktopHasAMailProgram)
{
    TemporaryFolder folder;
    const std::string opened = folder / "opened";
    const std::string injected = folder / "injected";
    auto writeProgram = [&](const std::string& name, const std::string& body)
    { return WriteStandInProgram(folder / name, body); };
    ASSERT_TRUE(writeProgram("xdg-open", "printf '%s\\n' \"$1\" >> '" + opened + "'"));
    const char* path = std::getenv("PATH");
    ScopedEnvironment programs("PATH", (folder.Path() + ":" + (path != nullptr ? path : "")).c_str());

    const std::string mail = "mailto:help@example.com?subject=Hi";
    const std::string shellText = "mailto:a@b.c?subject=$(touch${IFS}" + injected + ")`touch${IFS}" +
                                  injected + "`;touch${IFS}" + injected;
    const struct
    {
        const char* what;
        std::string query; // the stand-in xdg-mime's body
        std::string url;
        bool opens;
        std::string line; // on the console, when not empty
    } cases[] = {
        {"a mail program", "echo mail-program.desktop", mail, true, ""},
        {"no mail program", "exit 0", mail, false,
         "OpenURL: no mail program to open " + mail + ": the draft is saved as Draft 1.eml\n"},
        {"the question fails", "exit 2", mail, false,
         "which program opens mailto: links could not be asked: xdg-mime ended with status 2"},
        {"a web link", "sleep 30", "https://example.com/help", true, ""},
        {"a link a shell would run", "echo mail-program.desktop", shellText, true, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::remove(opened.c_str());
        ASSERT_TRUE(writeProgram("xdg-mime", c.query));
        ConsoleCapture console;
        // A bound far past the test's own turns: a busy machine's slow answer
        // is still the answer.
        DesktopDeviceServices services("xdg-open", 600.0);
        ScopedService<DeviceServices> installed(&services);
        OpenURL(c.url, "the draft is saved as Draft 1.eml");
        // Neither the opener nor the question is waited for: give them time.
        std::string written;
        for (int i = 0; i < 6000 && written.empty() && !console.Contains("OpenURL: "); ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            services.ReapFinished();
            std::ifstream file(opened);
            std::getline(file, written);
        }
        EXPECT_EQ(written, c.opens ? c.url : "");
        if (!c.line.empty())
        {
            EXPECT_TRUE(console.Contains(c.line)) << console.Text();
        }
        if (!c.opens)
        {
            EXPECT_TRUE(console.Contains("no mail program to open " + c.url + ": the draft is saved as"))
                << console.Text();
        }
    }
    struct stat info;
    EXPECT_NE(stat(injected.c_str(), &info), 0) << "no shell ran the link";
}

// Which program opens mailto: links is asked once a run, from the start, of
// the xdg-mime beside the opener; a question that does not end (its output
// closed, then asleep) is ended at its bound with what it started, whether
// or not a link asks by then.
TEST(DesktopDeviceServices, TheMailProgramIsAskedOnceFromTheStartWithinItsBound)
{
    TemporaryFolder folder;
    const std::string asked = folder / "asked", sleeper = folder / "sleeper";
    auto writeProgram = [&](const std::string& name, const std::string& body)
    { return WriteStandInProgram(folder / name, body); };
    ASSERT_TRUE(writeProgram("xdg-open", "exit 0"));
    {
        ASSERT_TRUE(writeProgram("xdg-mime", "echo \"$*\" >> '" + asked + "'\necho mail-program.desktop"));
        ConsoleCapture console;
        DesktopDeviceServices services(folder / "xdg-open");
        EXPECT_EQ(services.GetQueryProgram(), folder / "xdg-mime");
        for (int i = 0; i < 6000 && FileLines(asked).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(FileLines(asked), std::vector<std::string>{"query default x-scheme-handler/mailto"})
            << "asked from the start";
        for (int i = 0; i < 6000 && services.FindLinkProgram("mailto") == LinkProgram::kAsking; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            services.ReapFinished();
        }
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(services.FindLinkProgram("mailto"), LinkProgram::kPresent);
            services.ReapFinished();
        }
        EXPECT_EQ(FileLines(asked).size(), 1u) << "asked once";
        EXPECT_EQ(console.Text(), "");
    }
    {
        ASSERT_TRUE(writeProgram("xdg-mime", "exec >&-\nsleep 60 &\necho $! > '" + sleeper + "'\nwait"));
        const std::set<pid_t> before = DescendantProcesses(getpid(), {});
        ConsoleCapture console;
        DesktopDeviceServices services(folder / "xdg-open", 0.5);
        for (int i = 0; i < 6000 && FileLines(sleeper).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(FileLines(sleeper).size(), 1u);
        EXPECT_EQ(services.FindLinkProgram("mailto"), LinkProgram::kAsking) << "no wait for the answer";
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        services.ReapFinished();
        bool ended = false;
        for (int i = 0; i < 6000 && !ended; ++i)
        {
            ended = ProcessEnded(std::atoi(FileLines(sleeper)[0].c_str()));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(ended) << "ended at its bound, with what it started";
        EXPECT_EQ(DescendantProcesses(getpid(), before), std::set<pid_t>{})
            << "collected: no process of it is left";
        EXPECT_EQ(services.FindLinkProgram("mailto"), LinkProgram::kAbsent);
        EXPECT_TRUE(console.Contains("which program opens mailto: links could not be asked: " +
                                     folder / "xdg-mime" + " did not answer within 0.5 s"))
            << console.Text();
    }
}

// The player goes (its services with it) while the desktop has not answered
// yet: the question is ended with what it started, and collected, so no
// process of it is left. A bound far past the test's own turns.
TEST(DesktopDeviceServices, AQuestionUnansweredWhenTheServicesGoGoesWithThem)
{
    TemporaryFolder folder;
    const std::string sleeper = folder / "sleeper";
    ASSERT_TRUE(WriteStandInProgram(folder / "xdg-open", "exit 0"));
    ASSERT_TRUE(WriteStandInProgram(folder / "xdg-mime", "sleep 600 &\necho $! > '" + sleeper + "'\nwait"));
    const std::set<pid_t> before = DescendantProcesses(getpid(), {});
    {
        ConsoleCapture console;
        DesktopDeviceServices services(folder / "xdg-open", 600.0);
        for (int i = 0; i < 6000 && FileLines(sleeper).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(FileLines(sleeper).size(), 1u);
        EXPECT_EQ(services.FindLinkProgram("mailto"), LinkProgram::kAsking);
    }
    const std::set<pid_t> left = DescendantProcesses(getpid(), before);
    EXPECT_EQ(left, std::set<pid_t>{}) << "collected: no process of it is left";
    const pid_t asleep = std::atoi(FileLines(sleeper)[0].c_str());
    bool ended = false;
    for (int i = 0; i < 6000 && !ended && left.empty(); ++i)
    {
        ended = ProcessEnded(asleep);
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended) << "what it started went with it";
    // Left by a fault: ended here, so that the test leaves nothing behind.
    for (pid_t pid : left)
        kill(pid, SIGKILL);
    kill(asleep, SIGKILL);
    for (pid_t pid : left)
        waitpid(pid, nullptr, 0);
}

// No frame waits for the desktop's answer: a link asked for before it comes
// is handed on when it does, and another kind of link starts a question of
// its own without waiting either.
TEST(DesktopDeviceServices, ALinkAskedForBeforeTheAnswerOpensWhenItComes)
{
    TemporaryFolder folder;
    const std::string asked = folder / "asked", go = folder / "go", opened = folder / "opened";
    auto writeProgram = [&](const std::string& name, const std::string& body)
    { return WriteStandInProgram(folder / name, body); };
    ASSERT_TRUE(writeProgram("xdg-open", "printf '%s\\n' \"$1\" >> '" + opened + "'"));
    ASSERT_TRUE(writeProgram("xdg-mime", "echo \"$3\" >> '" + asked + "'\nwhile [ ! -e '" + go +
                                             "' ]; do sleep 0.01; done\necho mail-program.desktop"));
    ConsoleCapture console;
    // A bound far past the test's own turns.
    DesktopDeviceServices services(folder / "xdg-open", 10.0);
    ScopedService<DeviceServices> installed(&services);
    const std::string mail = "mailto:help@example.com?subject=Hi";
    OpenURL(mail, "nothing opened");
    EXPECT_EQ(services.FindLinkProgram("news"), LinkProgram::kAsking);
    for (int i = 0; i < 20; ++i)
    {
        services.ReapFinished();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(FileLines(opened).empty()) << "not before the answer";
    std::ofstream(go).flush();
    for (int i = 0; i < 6000 && FileLines(opened).empty(); ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        services.ReapFinished();
    }
    EXPECT_EQ(FileLines(opened), std::vector<std::string>{mail}) << console.Text();
    std::vector<std::string> questions = FileLines(asked);
    std::sort(questions.begin(), questions.end());
    EXPECT_EQ(questions, (std::vector<std::string>{"x-scheme-handler/mailto", "x-scheme-handler/news"}));
    EXPECT_EQ(console.Text(), "");
}

// On a machine set up by tools/setup.sh, the player's opener opens an http
// link in a browser: the page is asked for.
TEST(DesktopDeviceServices, TheDesktopOpenerOpensAnHttpLinkInABrowser)
{
    const std::set<pid_t> before = DescendantProcesses(getpid(), {});
    VirtualDisplay display;
    ASSERT_TRUE(display.IsRunning()) << "Xvfb did not start (tools/setup.sh installs it)";
    const std::set<pid_t> server = DescendantProcesses(getpid(), before);
    TemporaryFolder home;
    ScopedEnvironment homeFolder("HOME", home.Path().c_str());
    ScopedEnvironment browser("BROWSER", ""); // the desktop's own choice
    LocalHttpServer site(
        [](const LocalHttpRequest&)
        {
            LocalHttpResponse response;
            response.headers = {{"Content-Type", "text/html"}};
            response.body = "<html><body>Quelt</body></html>";
            return response;
        });
    ConsoleCapture console;
    DesktopDeviceServices services;
    services.OpenURL(site.Url("/opened-from-the-player"));
    bool asked = false;
    for (int i = 0; i < 600 && !asked && !console.Contains("could not be opened"); ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        services.ReapFinished();
        for (const LocalHttpRequest& request : site.Requests())
            asked = asked || request.target == "/opened-from-the-player";
    }
    EXPECT_TRUE(asked) << "no browser asked for the page\n" << console.Text();
    // The opener waits for the browser: both go, with what they started.
    std::set<pid_t> keep = before;
    keep.insert(server.begin(), server.end());
    for (pid_t pid : DescendantProcesses(getpid(), keep))
        kill(pid, SIGTERM);
    for (int i = 0; i < 100 && !DescendantProcesses(getpid(), keep).empty(); ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        services.ReapFinished();
    }
}
} // namespace
