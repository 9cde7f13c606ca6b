/*
 * Drives the dialog plugin through its class and its C entry points and checks what comes out:
 * queued messages to the game, pauses of the player, console lines and files in a temporary
 * folder. Fakes for the player, the dialog presenter and the desktop's URL opener are installed as
 * services; a test scripts them first, makes the call, then reads back what they recorded. Writes
 * of the plugin's state run in the background, so a test that reads that file flushes the writers
 * first. Pauses and screenshots land in globals that the fixture clears before each of its tests.
 */
#include "PlatformDependent/NativePlugins/BackgroundFileWriter.h"
#include "PlatformDependent/NativePlugins/DialogPlugin/DialogPluginEntryPoints.h"
#include "PlatformDependent/NativePlugins/DialogPlugin/DialogStandIn.h"
#include "PlatformDependent/NativePlugins/DialogPlugin/PngFileResizer.h"
#include "PlatformDependent/NativePlugins/NativePluginHost.h"
#include "PlatformDependent/PreferenceStore/UserDataLock.h"
#include "PlatformDependent/iPhonePlayer/DeviceGlue.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/TestSupport/AfterFramePresenter.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/FileTextOnTheConsole.h"
#include "Tests/TestSupport/QueuedMessageRecorder.h"
#include "Tests/TestSupport/ScopedPluginFolders.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/TestSupport/UnprivilegedProcess.h"

#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace
{
// Every pause and resume in call order: {true, false} is one pause followed by one resume. Tests
// that make several calls clear it between them, so that each comparison covers one call.
std::vector<bool> gPauses;
std::vector<std::string> gScreenshots;

// The player as the plugins see it: pauses are recorded; screenshots are
// recorded once a test takes them; the game has every object answers go to
// unless a test says it has none.
class RecordingHost : public PluginHostServices
{
public:
    void PausePlayer(bool pause) override { gPauses.push_back(pause); }
    bool HasMessageListener(const char* object) override
    {
        // The question is recorded before it is answered, so a test can tell "asked and told no"
        // from "did not ask".
        askedForListener.push_back(object);
        return hasListeners;
    }
    bool hasListeners = true;
    std::vector<std::string> askedForListener;
    bool WriteScreenshot(const std::string& path) override
    {
        // With the flag unset the call goes on to the base class, and nothing is added to
        // gScreenshots. A test that expects gScreenshots to stay empty must set the flag first, or
        // the emptiness proves nothing.
        if (!takeScreenshots)
            return PluginHostServices::WriteScreenshot(path);
        gScreenshots.push_back(path);
        return true;
    }
    bool takeScreenshots = false;
};

// Answers from a script of choices; keeps what it was asked to show.
class ScriptedPresenter : public DialogPresenter
{
public:
    // Index that ChooseButton hands back as it is. It is not checked against the number of
    // buttons, which lets a test return 7 or -1 for a box with two.
    int button = 0;
    bool enter = false;
    std::vector<std::string> texts;
    std::string photo;
    std::vector<std::vector<std::string>> shownButtons;
    std::vector<std::pair<std::string, std::string>> shownTexts; // title, message

    int ChooseButton(const std::string& title, const std::string& message,
                     const std::vector<std::string>& buttons) override
    {
        shownButtons.push_back(buttons);
        shownTexts.emplace_back(title, message);
        return button;
    }
    // With `later`, a box answers when the test says (Answer), as a window's does.
    void ShowChoice(const std::string& title, const std::string& message,
                    const std::vector<std::string>& buttons, std::function<void(int)> answered) override
    {
        // The immediate case is left to the base class and not recorded here, so a box that the
        // base class passes on to ChooseButton is not recorded twice.
        if (!later)
            return DialogPresenter::ShowChoice(title, message, buttons, std::move(answered));
        shownButtons.push_back(buttons);
        shownTexts.emplace_back(title, message);
        pendingAnswers.push_back(std::move(answered));
    }
    void Answer(size_t box, int chosen)
    {
        // The callback is taken out of the vector before it runs, because it may open another box
        // and so make the vector reallocate. The slot is emptied rather than erased, which keeps
        // the indexes of the other boxes as they were. Answering the same box twice throws
        // std::bad_function_call.
        std::function<void(int)> answered = std::move(pendingAnswers[box]);
        pendingAnswers[box] = nullptr;
        answered(chosen);
    }
    bool later = false;
    std::vector<std::function<void(int)>> pendingAnswers;
    // Ignores the labels and fills the output even when the answer is a cancel. A test can
    // therefore give fewer texts than the prompt has fields, or leave texts in place that a
    // cancelled prompt must not send.
    bool EnterText(const std::string&, const std::string&, const std::vector<std::string>&,
                   std::vector<std::string>& out) override
    {
        out = texts;
        return enter;
    }
    bool ChoosePhoto(std::string& path) override
    {
        // An empty photo stands for a cancelled picker: the path comes back empty together with
        // false.
        path = photo;
        return !photo.empty();
    }
    bool ShowWebPage(const std::string& url, std::function<void()> closed) override
    {
        // Returning false tells the caller that no page came up; the callback is then dropped
        // without being called, so the caller has to end the pause by itself.
        if (!hasWebView)
            return false;
        pages.push_back(url);
        // Kept uncalled, so the page counts as open until the test calls closePage.
        closePage = std::move(closed);
        return true;
    }
    bool hasWebView = false;
    std::vector<std::string> pages;
    std::function<void()> closePage;
};

// The desktop's URL opener, recording what it was handed; it answers
// `mailProgram` for mailto: links.
class RecordingOpener : public DeviceServices
{
public:
    void OpenURL(const std::string& url) override { opened.push_back(url); }
    LinkProgram FindLinkProgram(const std::string& scheme) override
    {
        // Schemes other than mailto: are reported as present, so a test that takes the mail
        // program away still has its web links opened.
        return scheme == "mailto" ? mailProgram : LinkProgram::kPresent;
    }
    std::vector<std::string> opened;
    LinkProgram mailProgram = LinkProgram::kPresent;
};

// Writes a PNG of one flat colour through libpng's simplified API and returns false on failure.
// The sizes are widened to size_t before they are multiplied; an 8 by 4 image takes 8 * 4 * 4 =
// 128 bytes. A row stride of 0 makes libpng work the stride out from the width and the format.
bool WritePng(const std::string& path, int width, int height)
{
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4, 200);
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

// Reads in binary mode, so the \r\n of a mail draft arrives unchanged. A file that cannot be
// opened gives an empty string rather than an error; a check that some text is absent would pass
// on a missing file too.
std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The order of the members matters: each fake is built before the ScopedService that installs it,
// and the temporary folder before the plugin folders that point into it. The dialog comes last, so
// it is destroyed first, while the presenter, the host and the folders it may use are still there.
class DialogStandInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(folder / "data/Documents");
        // Expected paths are compared as text, so links in the temporary folder's own path are
        // resolved here. canonical needs an existing path, hence the creation just before.
        documents = fs::canonical(folder / "data/Documents").string();
        gPauses.clear();
        gScreenshots.clear();
    }

    RecordingHost host;
    ScopedService<PluginHostServices> installedHost{&host};
    TemporaryFolder folder;
    ScopedPluginFolders plugins{folder / "data", folder / "data/Documents"};
    std::string documents;
    QueuedMessageRecorder recorder;
    ScriptedPresenter presenter;
    ScopedService<DialogPresenter> installedPresenter{&presenter};
    RecordingOpener opener;
    ScopedService<DeviceServices> installedOpener{&opener};
    DialogStandIn dialog;
};

// An index outside the buttons counts as the first one: with {"Cancel", "OK"}, 1 gives "OK", while
// 7 and -1 both give "Cancel". The answer is sent as the button's label, not its index.
TEST_F(DialogStandInTest, AlertsAnswerWithTheChosenButtonWhilePausingThePlayer)
{
    struct
    {
        int chosen;
        const char* expected;
    } cases[] = {{0, "Cancel"}, {1, "OK"}, {7, "Cancel"}, {-1, "Cancel"}};
    for (auto& c : cases)
    {
        presenter.button = c.chosen;
        gPauses.clear();
        ConsoleCapture capture;
        dialog.ShowAlert("Title", "Body", "Cancel", "OK");
        EXPECT_TRUE(capture.Contains("Title") && capture.Contains("Body")) << capture.Text();
        auto messages = recorder.Drain();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].object, "DialogPluginManager");
        EXPECT_EQ(messages[0].method, "alertButtonClicked");
        EXPECT_EQ(messages[0].argument, c.expected) << "chosen " << c.chosen;
        // Exactly one pause and one resume, in that order. A resume left out would leave the
        // player standing still after the box has gone.
        EXPECT_EQ(gPauses, (std::vector<bool>{true, false}));
    }
    // Null title and message must be accepted. The presenter still answers -1 from the last case,
    // so the single button is reached through the same fallback to the first one.
    dialog.ShowAlert(nullptr, nullptr, "Only");
    auto messages = recorder.Drain();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].argument, "Only");
}

// The game has no object for the plugin's answers: a box closed, a prompt
// answered or a request refused sends nothing (which the player's delivery
// would report as an object not found), and the box pauses the player as
// ever. A game that has the object gets each answer.
TEST_F(DialogStandInTest, AnswersGoOnlyToAnObjectTheGameHas)
{
    // The presenter is left at its defaults, where text entry and photo choice are cancelled, so
    // each row names the message sent for a cancel, for the first button or for a refusal.
    const struct
    {
        const char* what;
        std::function<void(DialogStandIn&)> call;
        const char* method;
        bool shown; // a view is up meanwhile: the player pauses
    } cases[] = {
        {"one-button alert", [](DialogStandIn& d) { d.ShowAlert("No mail", "Set one up.", "OK"); },
         "alertButtonClicked", true},
        {"two-button alert", [](DialogStandIn& d) { d.ShowAlert("t", "m", "No", "Yes"); },
         "alertButtonClicked", true},
        {"prompt", [](DialogStandIn& d) { d.ShowPrompt("t", "m", "p"); }, "promptCancelled", true},
        {"two-field prompt", [](DialogStandIn& d) { d.ShowPrompt("t", "m", "p", "q"); }, "promptCancelled",
         true},
        {"photo picker", [](DialogStandIn& d) { d.PromptForPhoto(100); }, "imagePickerCancelled", true},
        {"remote notifications", [](DialogStandIn& d) { d.RegisterForRemoteNotifications(7); },
         "remoteRegistrationFailed", false},
    };
    for (const bool listening : {false, true})
    {
        host.hasListeners = listening;
        for (const auto& c : cases)
        {
            SCOPED_TRACE(::testing::Message() << c.what << (listening ? " to a listener" : " to none"));
            host.askedForListener.clear();
            gPauses.clear();
            ConsoleCapture quiet;
            c.call(dialog);
            const auto messages = recorder.Drain();
            // One question for each call, whether the host says yes or no: an answer is neither
            // sent unasked nor asked about twice.
            EXPECT_EQ(host.askedForListener, std::vector<std::string>{kDialogManagerObject});
            ASSERT_EQ(messages.size(), listening ? 1u : 0u);
            if (listening)
            {
                EXPECT_EQ(messages[0].object, kDialogManagerObject);
                EXPECT_EQ(messages[0].method, c.method);
            }
            // Whether anyone listens has no bearing on pausing. The notifications row expects no
            // pause at all, since it puts up no view.
            EXPECT_EQ(gPauses, (c.shown ? std::vector<bool>{true, false} : std::vector<bool>{}));
        }
    }
}

// A window's boxes answer when they close, the player's loop going on
// meanwhile: the answer reaches the scripts then, and the player stays
// paused until the last box up has answered.
TEST_F(DialogStandInTest, AnAnswerThatComesLaterIsSentWhenTheBoxCloses)
{
    presenter.later = true;
    dialog.ShowAlert("Title", "Body", "Cancel", "OK");
    dialog.ShowMailComposer("a@b.c", "Hi", "text", false, false);
    EXPECT_TRUE(recorder.Drain().empty()) << "nothing answered yet";
    // Two boxes are up but there is a single pause: the second one adds no further call, and the
    // matching resume has to wait until both have closed.
    EXPECT_EQ(gPauses, std::vector<bool>{true});
    ASSERT_EQ(presenter.pendingAnswers.size(), 2u);

    // Box 0 is the alert, and choice 1 of {"Cancel", "OK"} is "OK".
    presenter.Answer(0, 1);
    auto messages = recorder.Drain();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].method, "alertButtonClicked");
    EXPECT_EQ(messages[0].argument, "OK");
    EXPECT_EQ(gPauses, std::vector<bool>{true}) << "the mail composer is still up";
    EXPECT_TRUE(opener.opened.empty());

    // Box 1 is the mail composer, where choice 1 hands the draft to the mail program. It sends no
    // message to the scripts; its effect shows in the opener and in the resume that follows.
    presenter.Answer(1, 1);
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0], MakeMailtoURL("a@b.c", "Hi", "text"));
    EXPECT_EQ(gPauses, (std::vector<bool>{true, false}));
}

TEST_F(DialogStandInTest, PromptsAnswerWithTheTextsOrCancel)
{
    // The script is changed before each of the four calls, and their messages are read together at
    // the end, so the indexes below follow the order of the calls.
    presenter.enter = true;
    presenter.texts = {"Ann"};
    dialog.ShowPrompt("Name?", "", "your name");
    presenter.texts = {"user", "pw"};
    dialog.ShowPrompt("Log in", "", "user", "password");
    presenter.enter = false;
    dialog.ShowPrompt("Name?", "", "your name");
    presenter.enter = true;
    presenter.texts = {"only one"};
    dialog.ShowPrompt("Log in", "", "user", "password"); // too few texts reads as cancel
    auto m = recorder.Drain();
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].method, "promptFinishedWithText");
    EXPECT_EQ(m[0].argument, "Ann");
    EXPECT_EQ(m[1].method, "twoFieldPromptFinishedWithText");
    // Both fields travel in a single string argument, joined by "|||", and under a method name
    // different from that of the one-field prompt.
    EXPECT_EQ(m[1].argument, "user|||pw");
    EXPECT_EQ(m[2].method, "promptCancelled");
    EXPECT_EQ(m[3].method, "promptCancelled");
}

TEST_F(DialogStandInTest, DefaultPresenterPicksTheFirstButtonAndCancels)
{
    // Installing null takes the scripted presenter out of use for this test, so the answers come
    // from the plugin's own fallback.
    ScopedService<DialogPresenter> inert(nullptr);
    dialog.ShowAlert("t", "m", "No", "Yes");
    dialog.ShowPrompt("t", "m", "p");
    dialog.PromptForPhoto(100);
    auto m = recorder.Drain();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].argument, "No");
    EXPECT_EQ(m[1].method, "promptCancelled");
    EXPECT_EQ(m[2].method, "imagePickerCancelled");
}

TEST_F(DialogStandInTest, ActivityIndicatorAndWebPagePrintWhatTheyShow)
{
    ConsoleCapture capture;
    // The null image must leave no trace in the line, which the comparison of the whole console
    // text below checks.
    dialog.ShowBezelActivityIndicator("Loading", nullptr);
    EXPECT_TRUE(dialog.IsActivityIndicatorShown());
    dialog.HideActivityIndicator();
    EXPECT_FALSE(dialog.IsActivityIndicatorShown());
    // The scripted presenter has no web view by default, so the address is printed and the pause
    // ends within this call.
    dialog.ShowWebPage("http://127.0.0.1/help");
    EXPECT_EQ(capture.Text(), "Dialog: activity indicator \"Loading\" shown\n"
                              "Dialog: activity indicator hidden\n"
                              "Dialog: web page http://127.0.0.1/help\n");
    EXPECT_EQ(gPauses, (std::vector<bool>{true, false})) << "the web page is modal";
}

TEST_F(DialogStandInTest, MailComposerSavesNumberedDraftsWithSingleLineHeaders)
{
    dialog.ShowMailComposer("a@b.c\r\nBcc: evil@x", "Hi\nthere", "<b>body</b>", true, false);
    dialog.ShowMailComposer("a@b.c", "Second", "plain", false, false);
    std::string first = ReadFile(documents + "/Mail/Draft 1.eml");
    std::string second = ReadFile(documents + "/Mail/Draft 2.eml");
    EXPECT_EQ(first,
              "To: a@b.c  Bcc: evil@x\r\nSubject: Hi there\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
              "<b>body</b>");
    EXPECT_NE(second.find("Subject: Second\r\n"), std::string::npos);
    EXPECT_NE(second.find("text/plain"), std::string::npos);
    EXPECT_TRUE(recorder.Drain().empty()) << "the composer sends no answer";

    // A name taken by anything, a link to nothing too, is passed by and left
    // as it is.
    fs::create_symlink(folder / "nowhere", documents + "/Mail/Draft 3.eml");
    // Draft 3 is taken by a link whose target does not exist. A check that follows links would
    // call that name free, so the number 4 shows that the name itself was looked at.
    dialog.ShowMailComposer("a@b.c", "Fourth", "plain", false, false);
    EXPECT_NE(ReadFile(documents + "/Mail/Draft 4.eml").find("Subject: Fourth\r\n"), std::string::npos);
    EXPECT_TRUE(fs::is_symlink(documents + "/Mail/Draft 3.eml"));
    // Had the draft been written through the link, this target would now exist.
    EXPECT_FALSE(fs::exists(folder / "nowhere"));
}

// A second player on the user-data folder writes no mail draft, screenshot
// or picture into its documents: the composer says the draft is not saved,
// and each refused file is named.
TEST_F(DialogStandInTest, ASecondPlayerOnTheFolderWritesNothingIntoItsDocuments)
{
    // Screenshots are recorded from here on, so the empty list at the end means that the request
    // was refused before it reached the host.
    host.takeScreenshots = true;
    UserDataLock first, second;
    ASSERT_TRUE(first.Acquire(folder / "data"));
    ConsoleCapture console;
    // The first lock holds the folder, so this attempt fails, and from then on the process is
    // treated as the second player: the writes below are refused on account of it.
    ASSERT_FALSE(second.Acquire(folder / "data"));
    const std::string inUse = "the user-data folder is in use by another player";
    dialog.ShowMailComposer("a@b.c", "Hi", "body", false, true);
    ASSERT_EQ(presenter.shownTexts.size(), 1u);
    EXPECT_NE(presenter.shownTexts[0].second.find("Not saved: " + inUse), std::string::npos)
        << presenter.shownTexts[0].second;
    dialog.SaveScreenshot("shot.png");
    EXPECT_TRUE(console.Contains(documents + "/shot.png is not written: " + inUse)) << console.Text();
    std::string path;
    EXPECT_FALSE(ResolvePathInDocuments("captured.png", path)) << "the game's own screenshot";
    EXPECT_TRUE(gScreenshots.empty());
    EXPECT_TRUE(fs::is_empty(documents));
}

// "mailAvailable" in the state file wins; without one, mail is there when
// the desktop has a program for mailto: links (or has not answered yet).
TEST_F(DialogStandInTest, MailIsAvailableAsTheStateFileOrElseTheDesktopSays)
{
    // The order here is the order of the columns in `available`: present, absent, still asking. A
    // value of the wrong type ("no") or a file that is not JSON behaves as if mailAvailable were
    // missing, so those rows read {true, false, true} like the row without a file.
    const LinkProgram desktops[] = {LinkProgram::kPresent, LinkProgram::kAbsent, LinkProgram::kAsking};
    const struct
    {
        const char* state; // none: no file
        bool available[3]; // with each of the desktops
    } cases[] = {
        {nullptr, {true, false, true}},
        {R"({"mailAvailable": false, "launchCount": 2})", {false, false, false}},
        {R"({"mailAvailable": true})", {true, true, true}},
        {R"({"mailAvailable": "no"})", {true, false, true}},
        {R"({"launchCount": 2})", {true, false, true}},
        {"[false", {true, false, true}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.state != nullptr ? c.state : "no state file");
        fs::remove(dialog.GetStateFilePath());
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // Start reads it.
        if (c.state != nullptr)
            std::ofstream(dialog.GetStateFilePath()) << c.state;
        DialogStandIn started;
        started.Start();
        // The same started object is asked for each desktop, which shows that the desktop's answer
        // is looked up at every query, unlike the state file, which was read at Start.
        for (size_t i = 0; i < std::size(desktops); ++i)
        {
            opener.mailProgram = desktops[i];
            EXPECT_EQ(started.IsEmailAvailable(), c.available[i]) << "desktop " << i;
        }
    }
}

// The state is read once, at the start: a query changes nothing on disk
// (temporaries and a file damaged since stay where they are) and answers
// from the state read then.
TEST_F(DialogStandInTest, AQueryChangesNothingOnDisk)
{
    const std::string path = dialog.GetStateFilePath();
    std::ofstream(path) << R"({"mailAvailable": false})";
    dialog.Start();
    const std::string orphan = path + ".quelt-Zx9Yw8.tmp";
    std::ofstream(orphan) << "{";
    std::ofstream(path) << "{ damaged since";
    ConsoleCapture console;
    // The fake desktop reports a mail program, so false can come only from the state that Start
    // read before the file was damaged. Reading the file again, or falling back on the desktop,
    // would give true.
    EXPECT_FALSE(dialog.IsEmailAvailable());
    EXPECT_TRUE(fs::exists(orphan));
    EXPECT_EQ(ReadFile(path), "{ damaged since");
    EXPECT_FALSE(fs::exists(path + ".damaged"));
    EXPECT_EQ(console.Text(), "");
}

// Three names are refused because they climb out, are absolute outside the folder or are null, and
// one for its extension. The accepted name lies in a subfolder that does not exist yet and reaches
// the host as an absolute path.
TEST_F(DialogStandInTest, ScreenshotNamesMustBePngInsideDocuments)
{
    host.takeScreenshots = true;
    ConsoleCapture capture;
    dialog.SaveScreenshot("shot.jpg");
    EXPECT_TRUE(capture.Contains("file must have .png extension"));
    dialog.SaveScreenshot("../outside.png");
    dialog.SaveScreenshot("/tmp/outside.png");
    dialog.SaveScreenshot(nullptr);
    EXPECT_TRUE(gScreenshots.empty());
    dialog.SaveScreenshot("shots/one.png");
    ASSERT_EQ(gScreenshots.size(), 1u);
    EXPECT_EQ(gScreenshots[0], documents + "/shots/one.png");
}

TEST_F(DialogStandInTest, ResizeRewritesPngsInsideDocumentsOnly)
{
    ASSERT_TRUE(WritePng(documents + "/photo.png", 8, 4));
    ASSERT_TRUE(WritePng(folder / "outside.png", 8, 4));
    ConsoleCapture capture;
    EXPECT_TRUE(dialog.ResizeImage("photo.png", 4, 2));
    int w = 0, h = 0;
    ASSERT_TRUE(GetPngFileSize(documents + "/photo.png", w, h));
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    // The same file by its full path: what counts is where the path leads, not how it is written.
    // It is 4 by 2 before this call.
    EXPECT_TRUE(dialog.ResizeImage((documents + "/photo.png").c_str(), 3, 3))
        << "absolute paths inside are fine";

    // "../../outside.png" climbs from data/Documents to the temporary folder, where a PNG of that
    // name really exists, so the refusal cannot be put down to a missing file. The later rows
    // cover a missing file, a zero and a negative side, a side of 100000 and an empty path.
    struct
    {
        std::string path;
        int width, height;
    } refused[] = {
        {"../../outside.png", 2, 2},
        {folder / "outside.png", 2, 2},
        {"missing.png", 2, 2},
        {"photo.png", 0, 2},
        {"photo.png", 2, -1},
        {"photo.png", 100000, 2},
        {"", 2, 2},
    };
    for (auto& r : refused)
        EXPECT_FALSE(dialog.ResizeImage(r.path.c_str(), r.width, r.height)) << r.path;
    ASSERT_TRUE(GetPngFileSize(folder / "outside.png", w, h));
    EXPECT_EQ(w, 8) << "a file outside the documents folder is never touched";

    // A link inside the documents folder cannot lead out of it.
    fs::create_symlink(folder.Path(), documents + "/link");
    // The text of this path stays inside the documents folder, but the link leads to the temporary
    // folder. It has to be resolved before the place is judged.
    EXPECT_FALSE(dialog.ResizeImage("link/outside.png", 2, 2));
    ASSERT_TRUE(GetPngFileSize(folder / "outside.png", w, h));
    EXPECT_EQ(w, 8);

    std::ofstream(documents + "/broken.png") << "not a png";
    EXPECT_FALSE(dialog.ResizeImage("broken.png", 2, 2));
    // A failed resize leaves the file's bytes as they were; nothing may be truncated before the
    // picture has been read.
    EXPECT_EQ(ReadFile(documents + "/broken.png"), "not a png");
}

// The limit of 100 applies to the longer side and the proportions are kept: 400 by 200 is scaled
// by 100 / 400 and becomes 100 by 50. The message carries the path of the copy in the documents
// folder, not that of the chosen file.
TEST_F(DialogStandInTest, PhotoPickerCopiesAndScalesTheChosenImage)
{
    ASSERT_TRUE(WritePng(folder / "camera.png", 400, 200));
    presenter.photo = folder / "camera.png";
    dialog.PromptForPhoto(100);
    auto m = recorder.Drain();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].method, "imagePickerChoseImage");
    EXPECT_EQ(m[0].argument, documents + "/image.png");
    int w = 0, h = 0;
    ASSERT_TRUE(GetPngFileSize(m[0].argument, w, h));
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);
}

// Each call counts as one launch, and a prompt needs 3 launches and 2 hours. Call 1 has too few of
// both; call 2 comes 3 hours later but is only launch 2; call 3 meets both. After "remind me
// later" the hours run again from that prompt: 1 hour is too short, 2 hours are enough.
TEST_F(DialogStandInTest, RatingPromptAsksOnceCountsAreReachedAndRemembersTheAnswer)
{
    double now = 1000000.0;
    // The clock reads `now` by reference, so adding seconds to the variable moves the plugin's
    // time without any waiting.
    dialog.SetClock([&] { return now; });
    auto ask = [&]
    {
        // Cleared before each request, so the lambda returns whether this one request brought up a
        // prompt.
        presenter.shownButtons.clear();
        dialog.AskForReview(3, 2.0f, "Enjoying it?", "Rate us", "http://127.0.0.1/store");
        return !presenter.shownButtons.empty();
    };
    EXPECT_FALSE(ask()) << "launch 1";
    now += 3 * 3600;
    EXPECT_FALSE(ask()) << "launch 2";
    presenter.button = 0; // remind me later
    EXPECT_TRUE(ask()) << "launch 3, hours passed";
    EXPECT_EQ(presenter.shownButtons[0].size(), 3u);
    EXPECT_EQ(presenter.shownTexts[0], std::make_pair(std::string("Enjoying it?"), std::string("Rate us")));
    EXPECT_TRUE(opener.opened.empty());
    now += 3600;
    EXPECT_FALSE(ask()) << "reminded: waits the hours again";
    now += 3600;
    presenter.button = 1; // rate now
    EXPECT_TRUE(ask());
    EXPECT_EQ(opener.opened, std::vector<std::string>{"http://127.0.0.1/store"}) << "the store page opens";

    // The answer survives a restart.
    FlushBackgroundFileWriters();
    // A new object has to take the answer from the file, which is why the writers are flushed just
    // before. With thresholds of 0 launches and 0 hours, and a clock far ahead, nothing but the
    // saved answer can hold the prompt back.
    DialogStandIn restarted;
    restarted.SetClock([&] { return now + 1e6; });
    presenter.shownButtons.clear();
    restarted.AskForReview(0, 0.0f, "t", "m", "l");
    EXPECT_TRUE(presenter.shownButtons.empty());
}

// A presenter that, like the window's, shows what comes after a frame only
// when the frame is on screen.
using LaterPresenter = AfterFramePresenter<ScriptedPresenter>;

// The call returns at once (the frame that asked is drawn first); the prompt
// then comes with its title and message, and its answer is kept.
TEST_F(DialogStandInTest, RatingPromptComesUpAfterTheFrameThatAskedAndKeepsItsAnswer)
{
    // Takes the place of the fixture's presenter for this test, so the checks read `later` and not
    // `presenter`.
    LaterPresenter later;
    ScopedService<DialogPresenter> installed(&later);
    later.button = 2; // no, thanks
    gPauses.clear();
    dialog.AskForReview(0, 0.0f, "Enjoying it?", "Rate us", "http://127.0.0.1/store");
    EXPECT_TRUE(later.shownTexts.empty());
    EXPECT_TRUE(gPauses.empty()) << "the player runs on until the frame is shown";
    FlushBackgroundFileWriters();
    // The launch is saved even though the prompt has not been shown yet; counting does not wait
    // for the frame.
    EXPECT_NE(ReadFile(dialog.GetStateFilePath()).find("\"launchCount\": 1"), std::string::npos);
    // Stands for the frame reaching the screen: the prompt held back until now comes up and is
    // answered with button 2 within this call.
    later.FramePresented();
    ASSERT_EQ(later.shownTexts.size(), 1u);
    EXPECT_EQ(later.shownTexts[0], std::make_pair(std::string("Enjoying it?"), std::string("Rate us")));
    EXPECT_EQ(gPauses, (std::vector<bool>{true, false}));
    FlushBackgroundFileWriters();
    EXPECT_NE(ReadFile(dialog.GetStateFilePath()).find("\"reviewAnswered\": true"), std::string::npos);
    // The thresholds are met again, so an empty queue means that the saved answer stopped the
    // prompt before it was handed to the presenter.
    dialog.AskForReview(0, 0.0f, "Enjoying it?", "Rate us", "http://127.0.0.1/store");
    EXPECT_TRUE(later.pending.empty()) << "answered: never asked again";
}

// The rating prompt's words are the plugin's when the game passes no
// message (the game passes only its title), the caller's otherwise.
TEST_F(DialogStandInTest, AnEmptyRatingMessageShowsThePluginsOwn)
{
    const std::pair<const char*, std::string> cases[] = {
        {"", DialogStandIn::kRatingPromptMessage},
        {nullptr, DialogStandIn::kRatingPromptMessage},
        {"Rate us", "Rate us"},
    };
    for (const auto& [message, shown] : cases)
    {
        // Each case starts without a saved state and with a new object, so no earlier launch or
        // answer decides whether the prompt appears.
        fs::remove_all(folder / "data/DialogPlugin.json");
        DialogStandIn started;
        presenter.shownTexts.clear();
        started.AskForReview(0, 0.0f, "Enjoying it?", message, "http://127.0.0.1/store");
        ASSERT_EQ(presenter.shownTexts.size(), 1u);
        EXPECT_EQ(presenter.shownTexts[0], std::make_pair(std::string("Enjoying it?"), shown));
        // Guards the first two rows: if the plugin's own message were empty, they would match
        // while showing nothing.
        EXPECT_FALSE(shown.empty());
    }
}

// Whatever the state file holds, the prompt goes on with what could be read,
// says in one line what was wrong, and keeps the file as
// "DialogPlugin.json.damaged".
TEST_F(DialogStandInTest, DamagedStateFileIsReportedKeptAsideAndReplaced)
{
    // `reason` is a piece of the expected console line. In the row with control characters, the
    // names come out in byte order: 0x1b, then "a", then 0xc2 0x9b, the UTF-8 form of U+009B. The
    // file has them in a different order. Backslashes are doubled, so a name cannot imitate an
    // escape.
    struct
    {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* reason;
        bool mailKept; // "mailAvailable": false was read
    } files[] = {
        {"not JSON", [](const std::string& p) { std::ofstream(p) << "{ broken"; }, "not a JSON object",
         false},
        {"wrong types",
         [](const std::string& p)
         { std::ofstream(p) << R"({"mailAvailable": false, "launchCount": "7", "x": 1})"; },
         "unknown or of the wrong type: \"launchCount\", \"x\"", true},
        {"names with a terminal's controls",
         [](const std::string& p) { std::ofstream(p) << R"({"\u001b[2J": 1, "\u009b31m": 2, "a\\b": 3})"; },
         "unknown or of the wrong type: \"\\x1b[2J\", \"a\\\\b\", \"\\xc2\\x9b31m\"", false},
        {"nested deep",
         [](const std::string& p) { std::ofstream(p) << std::string(100, '[') << std::string(100, ']'); },
         "nested deeper", false},
        {"too large",
         [](const std::string& p) {
             // The padding alone has the size of the limit; the 11 characters around it push the
             // file just over.
             std::ofstream(p) << "{\"pad\": \"" << std::string(DialogStandIn::kMaxStateFileBytes, ' ')
                              << "\"}";
         },
         "it is too large", false},
        {"a folder", [](const std::string& p) { fs::create_directories(p + "/inside"); }, "it is a folder",
         false},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "it is not a regular file", false},
    };
    // Each file is damaged twice: the second copy goes beside the first.
    const std::string path = dialog.GetStateFilePath();
    // In the first round the name ".damaged" is free; in the second it is taken, so the copy has
    // to go to ".damaged.2". All kinds of damage are run through both.
    for (const char* copy : {".damaged", ".damaged.2"})
        for (const auto& file : files)
        {
            SCOPED_TRACE(std::string(file.name) + " kept as " + copy);
            // One side is made a std::string so that the texts are compared; two character
            // pointers would compare addresses.
            const bool second = copy == std::string(".damaged.2");
            for (const char* name : {"", ".damaged", ".damaged.2"})
                fs::remove_all(path + name);
            if (second)
                std::ofstream(path + ".damaged") << "an earlier copy";
            file.make(path);
            // Asked before any reading: the folder has no text to read, and opening a FIFO that
            // has no writer would block the test.
            const bool wasRegular = fs::is_regular_file(path);
            const std::string original = wasRegular ? ReadFile(path) : std::string();
            ConsoleCapture capture;
            DialogStandIn started;
            // A threshold of 100 launches keeps the prompt away, so this call just reads the
            // state, counts the launch and has the file written anew.
            started.AskForReview(100, 0.0f, "t", "m", "l");
            FlushBackgroundFileWriters();
            EXPECT_EQ(capture.Count("dialog plugin's state file"), 1u) << capture.Text();
            EXPECT_TRUE(capture.Contains(path)) << capture.Text();
            EXPECT_TRUE(capture.Contains(file.reason)) << capture.Text();
            EXPECT_TRUE(capture.Contains("kept as " + path + copy)) << capture.Text();
            // The copy takes the first free name; a higher number would mean that a free one was
            // passed over or that two copies were made.
            EXPECT_FALSE(capture.Contains(second ? ".damaged.3" : ".damaged.2")) << capture.Text();
            // The count starts again at 1, also in the row where launchCount was the text "7": a
            // value of the wrong type is not converted.
            EXPECT_NE(ReadFile(path).find("\"launchCount\": 1"), std::string::npos);
            // The fake desktop has a mail program, so mail is available unless the file's false
            // was read in spite of the damage around it.
            EXPECT_EQ(started.IsEmailAvailable(), !file.mailKept);
            EXPECT_TRUE(fs::exists(path + copy));
            if (wasRegular)
            {
                EXPECT_EQ(ReadFile(path + copy), original) << "the damaged file is kept as it was";
            }
            if (second)
            {
                EXPECT_EQ(ReadFile(path + ".damaged"), "an earlier copy") << "the earlier copy stays";
            }
        }
}

// Holds the writing thread where it reports a failed write (as a disk that
// does not answer would hold it) while gHoldFailedWrites is set.
std::atomic<bool> gHoldFailedWrites{false};
// A plain global, not an atomic: it is set before the observer is installed and not changed while
// the observer is in use.
std::thread::id gCallerThread;
void HoldFailedWrites(const LogEntry& entry, void*)
{
    // The caller's thread must pass freely, since it is the one that clears the flag; held here,
    // it would wait for itself. Other log lines pass too, so the hold takes effect at the report
    // of the failed write.
    if (std::this_thread::get_id() == gCallerThread || std::strstr(entry.message, "Cannot write") == nullptr)
        return;
    while (gHoldFailedWrites)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A write that does not end never holds the caller: not at a prompt, nor
// when the plugin folder changes (the last folder's state was written on the
// caller's thread then). Each folder gets its own state.
TEST_F(DialogStandInTest, TheCallerNeverWaitsForTheStateToBeWritten)
{
    // A regular file in place of the folder makes every write below it fail, whatever rights the
    // tests run with; taking away permissions would not stop root.
    fs::remove_all(folder / "data");
    std::ofstream(folder / "data") << "a file where the folder should be";
    // The thread id and the flag are set before the observer is installed, because the observer
    // reads both from another thread.
    gCallerThread = std::this_thread::get_id();
    gHoldFailedWrites = true;
    SetLogEntryObserver(&HoldFailedWrites, nullptr);
    std::atomic<bool> returned{false};
    // Ends the whole process if the calls below have not returned after 400 waits of 50 ms, about
    // 20 seconds. A caller that is stuck cannot fail an assertion, and _Exit skips the
    // destructors, which could wait for the same held thread.
    std::thread watchdog(
        [&returned]
        {
            for (int i = 0; i < 400 && !returned; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!returned)
            {
                std::fprintf(stderr, "The dialog stand-in waited for its state to be written\n");
                std::_Exit(1);
            }
        });
    TemporaryFolder other;
    {
        ConsoleCapture console;
        dialog.AskForReview(0, 0.0f, "t", "", "l");
        ScopedPluginFolders moved(other / "data", other / "data/Documents");
        // Two launches are counted in the new folder and one in the old, so the counts checked at
        // the end, 1 and 2, show that neither state ran into the other.
        dialog.AskForReview(0, 0.0f, "t", "", "l");
        dialog.AskForReview(0, 0.0f, "t", "", "l");
        // The order matters: `returned` quiets the watchdog, clearing the flag lets the writing
        // thread go, and the observer is removed once the watchdog has ended. The blocking file
        // goes last, so that the flush below can create the folder and write the first state.
        returned = true;
        gHoldFailedWrites = false;
        watchdog.join();
        SetLogEntryObserver(nullptr, nullptr);
        fs::remove(folder / "data");
    }
    // The plugin folders are back to the first pair by now, yet the second state still has to
    // reach its own folder: each pending write keeps the path it was made for.
    FlushBackgroundFileWriters();
    EXPECT_NE(ReadFile(folder / "data/DialogPlugin.json").find("\"launchCount\": 1"), std::string::npos)
        << "the first folder's state, written once it could be";
    EXPECT_NE(ReadFile(other / "data/DialogPlugin.json").find("\"launchCount\": 2"), std::string::npos);
}

// The state of a prompt the disk could not take is written once space comes
// back, at the quit, with no change after it.
TEST_F(DialogStandInTest, AStateTheDiskRefusedIsWrittenAtQuit)
{
    const std::string path = dialog.GetStateFilePath();
    fs::remove_all(folder / "data");
    std::ofstream(folder / "data") << "a file where the folder should be";
    // The prompt waits for the frame: nothing prints beside the write.
    LaterPresenter later;
    ScopedService<DialogPresenter> installed(&later);
    {
        ConsoleCapture capture;
        dialog.AskForReview(1, 0.0f, "t", "m", "l");
        // The flush tries the write, fails and has to say so twice over: once for the write itself
        // and once as something still unsaved at the quit.
        FlushBackgroundFileWriters();
        EXPECT_TRUE(capture.Contains("Cannot write " + path)) << capture.Text();
        EXPECT_TRUE(capture.Contains("Not saved at quit: " + path)) << capture.Text();
    }
    later.FramePresented();
    // Frees the name, so the folder can be created. No request follows, so the next flush has to
    // write the state it still holds from the failed attempt.
    fs::remove(folder / "data");
    FlushBackgroundFileWriters();
    EXPECT_NE(ReadFile(path).find("\"lastPromptTime\""), std::string::npos) << ReadFile(path);
}

// Temporaries a killed save left go when the state is next read, even when
// nothing is written after (the prompt was answered).
TEST_F(DialogStandInTest, ReadingTheStateRemovesTemporariesOfACutShortSave)
{
    const std::string orphan = dialog.GetStateFilePath() + ".quelt-Zx9Yw8.tmp";
    std::ofstream(dialog.GetStateFilePath()) << R"({"reviewAnswered": true})";
    std::ofstream(orphan) << "{";
    // The first use of this dialog reads the state, and that reading removes the orphan. The
    // answer is already stored, so no prompt follows.
    dialog.AskForReview(0, 0.0f, "t", "m", "l");
    EXPECT_FALSE(fs::exists(orphan));
    // Not even the launch is counted once the prompt has been answered; the file keeps its exact
    // text.
    EXPECT_EQ(ReadFile(dialog.GetStateFilePath()), R"({"reviewAnswered": true})");
}

TEST_F(DialogStandInTest, PushSecretIsNeverPrintedNorWritten)
{
    const char* secret = "TOPSECRET-9f8e7d";
    ConsoleCapture capture;
    dialog.SetPushServiceCredentials("app-key", secret);
    EXPECT_TRUE(dialog.HasPushServiceCredentials());
    dialog.RegisterForRemoteNotifications(7);
    // One launch is enough for a prompt, so this call also exercises the console and the state,
    // the places where a secret could turn up.
    dialog.AskForReview(1, 0.0f, "t", "m", "l");
    auto m = recorder.Drain();
    EXPECT_EQ(capture.Text().find(secret), std::string::npos);
    for (auto& message : m)
        EXPECT_EQ(message.argument.find(secret), std::string::npos);
    // Looks through the whole temporary folder and not just at the state file, so text in a
    // temporary or a copy would be found as well.
    for (auto& entry : fs::recursive_directory_iterator(folder.Path()))
    {
        if (!entry.is_regular_file())
            continue;
        EXPECT_EQ(ReadFile(entry.path().string()).find(secret), std::string::npos) << entry.path();
    }
    // Makes sure that the loop over the messages had something to check and that m[0] exists.
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m[0].method, "remoteRegistrationFailed");
    // All the types asked for with 7 were refused, so none counts as enabled.
    EXPECT_EQ(dialog.GetEnabledRemoteNotificationTypes(), 0);
}

TEST_F(DialogStandInTest, LanguageAndLocalizedStrings)
{
    struct
    {
        const char* lang;
        const char* expected;
    } cases[] = {{"de_DE.UTF-8", "de"}, {"fr", "fr"}, {"C", "en"}, {"", "en"}, {"pt_BR:en", "pt"}};
    // The three other variables are removed in each round because they can take precedence over
    // LANG and would hide the value under test. The result is cut at the territory, so
    // "de_DE.UTF-8" gives "de"; of a list the first entry counts, so "pt_BR:en" gives "pt"; "C"
    // and an empty value fall back to "en".
    for (auto& c : cases)
    {
        unsetenv("LANGUAGE");
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(dialog.CurrentLanguage(), c.expected) << c.lang;
    }
    // The fallbacks in their order: the default text, then the key itself, then an empty string,
    // so null arguments still give a usable result.
    EXPECT_EQ(dialog.LocalizedString("KEY", "Default"), "Default");
    EXPECT_EQ(dialog.LocalizedString("KEY", nullptr), "KEY");
    EXPECT_EQ(dialog.LocalizedString(nullptr, nullptr), "");
}
// What the game's scripts call: the entry points, answered by the player's
// choice in the presenter.
TEST_F(DialogStandInTest, EntryPointAlertsShowTheirTextsAndAnswerTheChosenButton)
{
    // The entry points take no dialog object; they work through the services and folders that the
    // fixture has installed, so the same fakes see their calls.
    presenter.button = 1;
    QueltDialogShowAlertWithTwoButtons("Sound", "Turn the sound on?", "No", "Yes");
    presenter.button = 0;
    QueltDialogShowAlert("No mail", "Set up a mail account first.", "OK");
    ASSERT_EQ(presenter.shownTexts.size(), 2u);
    EXPECT_EQ(presenter.shownTexts[0],
              std::make_pair(std::string("Sound"), std::string("Turn the sound on?")));
    EXPECT_EQ(presenter.shownButtons[0], (std::vector<std::string>{"No", "Yes"}));
    EXPECT_EQ(presenter.shownButtons[1], std::vector<std::string>{"OK"});
    auto m = recorder.Drain();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].argument, "Yes");
    EXPECT_EQ(m[1].argument, "OK");
    EXPECT_EQ(gPauses, (std::vector<bool>{true, false, true, false})) << "the player pauses while each is up";
}

// Without a mail program on the desktop, "Open in mail program" opens
// nothing (no browser loads the link) and the console names the draft.
TEST_F(DialogStandInTest, EntryPointMailComposerShowsTheDraftAndHandsItToTheMailProgram)
{
    // The text expected after encoding: a space becomes %20, the line break %0D%0A, and the "&"
    // inside the body %26, while the "&" that separates subject from body stays as it is.
    const std::string link =
        "mailto:help@example.com?subject=Quelt%20support&body=Line%201%0D%0ALine%202%20%26%20more";
    struct
    {
        int button;
        bool hasMailProgram;
        std::vector<std::string> opened;
        bool toldNoMailProgram;
    } cases[] = {
        {0, true, {}, false},
        {1, true, {link}, false},
        {1, false, {}, true},
    };
    // Drafts pile up in the same folder from case to case, so the expected number rises by one
    // with each call: Draft 1, 2 and 3.
    int draft = 0;
    for (auto& c : cases)
    {
        presenter.button = c.button;
        presenter.shownTexts.clear();
        opener.opened.clear();
        opener.mailProgram = c.hasMailProgram ? LinkProgram::kPresent : LinkProgram::kAbsent;
        ConsoleCapture console;
        QueltDialogShowMailComposer("help@example.com", "Quelt support", "Line 1\r\nLine 2 & more", 0);
        ++draft;
        ASSERT_EQ(presenter.shownTexts.size(), 1u);
        const std::string& shown = presenter.shownTexts[0].second;
        EXPECT_NE(shown.find("To: help@example.com\nSubject: Quelt support\n\nLine 1"), std::string::npos)
            << shown;
        const std::string path = documents + Format("/Mail/Draft %d.eml", draft);
        EXPECT_NE(shown.find("Saved as " + path), std::string::npos) << shown;
        EXPECT_TRUE(fs::exists(path));
        EXPECT_EQ(presenter.shownButtons.back(), (std::vector<std::string>{"Close", "Open in mail program"}));
        EXPECT_EQ(opener.opened, c.opened);
        // Compared with a bool, so the line must be there in the last case and must be missing in
        // the first two.
        EXPECT_EQ(console.Contains("OpenURL: no mail program to open " + link + ": the draft is saved as " +
                                   path + "\n"),
                  c.toldNoMailProgram)
            << console.Text();
    }
    EXPECT_TRUE(recorder.Drain().empty()) << "the composer sends no answer";
}

TEST_F(DialogStandInTest, EntryPointRatingPromptOpensOnlyAnOpenableStoreLink)
{
    presenter.button = 1;
    // One launch and 0 hours bring the prompt up at once, and button 1 is "rate now". The choice
    // counts as an answer although the link is refused, which is why the second call, with a link
    // that could be opened, shows nothing.
    QueltDialogAskForReview(1, 0.0f, "Rate Quelt", "", "javascript:alert(1)");
    ASSERT_EQ(presenter.shownButtons.size(), 1u);
    EXPECT_TRUE(opener.opened.empty()) << "a link that is not http, https or mailto opens nothing";
    // The answer is remembered: no second prompt.
    QueltDialogAskForReview(1, 0.0f, "Rate Quelt", "", "https://store.example/quelt");
    EXPECT_EQ(presenter.shownButtons.size(), 1u);
    // The state is written in the background: on disk before the folder goes.
    FlushBackgroundFileWriters();
}

TEST_F(DialogStandInTest, EntryPointWebPageKeepsThePlayerPausedUntilItIsClosed)
{
    presenter.hasWebView = true;
    QueltDialogShowWebPage("https://example.com/help");
    EXPECT_EQ(presenter.pages, std::vector<std::string>{"https://example.com/help"});
    EXPECT_EQ(gPauses, std::vector<bool>{true}) << "paused while the page is up";
    // Calling an empty std::function throws, so the test stops here if the page was not handed
    // over.
    ASSERT_TRUE(presenter.closePage);
    presenter.closePage(); // the page's Close button
    EXPECT_EQ(gPauses, (std::vector<bool>{true, false}));
    EXPECT_TRUE(recorder.Drain().empty()) << "the page sends no answer";

    // Without a web view nothing is shown and the player goes on at once.
    presenter.hasWebView = false;
    gPauses.clear();
    QueltDialogShowWebPage("https://example.com/help");
    // Still the one page from before. The pause and the resume both happen within the call,
    // because no callback will come to end the pause.
    EXPECT_EQ(presenter.pages.size(), 1u);
    EXPECT_EQ(gPauses, (std::vector<bool>{true, false}));
}

TEST(MailtoURL, EncodesEverythingButTheAddressCharacters)
{
    struct
    {
        const char *to, *subject, *body, *expected;
    } cases[] = {
        {"a@b.c", "", "", "mailto:a@b.c"},
        {"a@b.c, d+e@f.g", "Hi", "", "mailto:a@b.c,%20d+e@f.g?subject=Hi"},
        {"", "", "x?y=z&w#", "mailto:?body=x%3Fy%3Dz%26w%23"},
        {"a@b.c?cc=evil@x", "\xC3\xA9", "", "mailto:a@b.c%3Fcc%3Devil@x?subject=%C3%A9"},
    };
    for (auto& c : cases)
    {
        EXPECT_EQ(MakeMailtoURL(c.to, c.subject, c.body), c.expected) << c.to;
        EXPECT_TRUE(IsOpenableURL(MakeMailtoURL(c.to, c.subject, c.body)));
    }
}

// A state file the player may not read (another user's, mode 000) is named
// with the reason and never written over.
TEST(DialogUnreadableStateFile, IsReportedAndNeverWrittenOver)
{
    if (!CanRunUnprivileged())
        GTEST_SKIP() << "the tests run as root without the right to become another user";
    OwnProcessFolder folder("unreadable-dialog-state");
    const std::string path = folder / "DialogPlugin.json";
    const std::string saved = R"({"reviewAnswered": true})";
    // Anyone may create files in the folder, so the state file could be replaced by another user
    // in spite of its own mode. That it survives is then the plugin's doing and not the folder's.
    ASSERT_EQ(chmod(folder.Path().c_str(), 0777), 0);
    std::ofstream(path) << saved;
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    InUnprivilegedProcess(
        [&]
        {
            // The fixture is not used here: the folders, the recorder and the dialog are set up
            // inside the lambda, as the user who may not read the file.
            SetPluginFolders(folder.Path(), folder / "Documents");
            QueuedMessageRecorder recorder;
            ConsoleCapture console;
            DialogStandIn dialog;
            dialog.AskForReview(1, 0.0f, "t", "m", "l");
            dialog.AskForReview(1, 0.0f, "t", "m", "l");
            // Two requests but a single report: the failed reading is not repeated, or at least
            // not announced again.
            EXPECT_EQ(console.Count("dialog plugin's state file"), 1u) << console.Text();
            EXPECT_TRUE(console.Contains(path + " cannot be read: Permission denied")) << console.Text();
            console.Clear();
            FlushBackgroundFileWriters();
            EXPECT_TRUE(console.Contains("Not saved at quit: " + path + " (it could not be read"))
                << console.Text();
        });
    // Gives the owner the right to read again; without it the comparison below would see an empty
    // string when the tests do not run as root.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(ReadFile(path), saved);
    // The state file is the one entry, so neither a copy marked as damaged nor a temporary was
    // left.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1)
        << "nothing beside it";
}
} // namespace

// The documents folder, and an image the player is given, may lie under a
// name of anyone's bytes: each line that names a file shows its path escaped.
TEST_F(DialogStandInTest, PathsReachTheConsoleEscaped)
{
    // The line about a written screenshot depends on the host reporting success, which the fake
    // does when this flag is set.
    host.takeScreenshots = true;
    // The plugins' folders below the name while the line is said.
    const auto below =
        [](const std::string& folder, const std::string& name, const std::function<void()>& say)
    {
        // The name under test becomes the data folder itself, so it is part of every path the
        // plugin builds while `say` runs. The scoped folders last until the lambda returns, which
        // is why `say` has to be called inside it.
        const std::string data = folder + "/" + name;
        fs::create_directories(data + "/Documents");
        ScopedPluginFolders plugins(data, data + "/Documents");
        say();
        return std::string();
    };
    ExpectFileTextShownEscapedAndShort({
        FileTextLine::Printable("a screenshot written", "Dialog: screenshot written to @/",
                                [&](const std::string& folder, const std::string& name)
                                { return below(folder, name, [&] { dialog.SaveScreenshot("shot.png"); }); }),
        FileTextLine::Printable(
            "a mail draft saved", "Dialog: mail draft saved as @/",
            [&](const std::string& folder, const std::string& name) {
                return below(folder, name,
                             [&] { dialog.ShowMailComposer("a@b.c", "Hi", "body", false, false); });
            }),
        FileTextLine::Printable("no mail draft", "No mail draft can be made in @/",
                                [&](const std::string& folder, const std::string& name)
                                {
                                    return below(folder, name,
                                                 [&]
                                                 {
                                                     // A regular file takes the name of the folder that
                                                     // drafts go into, so the folder cannot be created
                                                     // and the composer has to report the failure.
                                                     std::ofstream(folder + "/" + name + "/Documents/Mail")
                                                         << "a file";
                                                     dialog.ShowMailComposer("a@b.c", "Hi", "body", false,
                                                                             false);
                                                 });
                                }),
        FileTextLine::Printable("an activity indicator's image", "with image @/",
                                [&](const std::string& folder, const std::string& name)
                                {
                                    // The image does not have to exist: its path is merely named
                                    // in the line.
                                    dialog.ShowBezelActivityIndicator(
                                        "Loading", (folder + "/" + name + "/spin.png").c_str());
                                    dialog.HideActivityIndicator();
                                    return std::string();
                                }),
        FileTextLine::Printable("a chosen image that cannot be copied", "Cannot copy the chosen image @/",
                                [&](const std::string& folder, const std::string& name)
                                {
                                    // No file is ever written under this path, so the copy fails
                                    // and the line with the path is printed.
                                    presenter.photo = folder + "/" + name + "/missing.png";
                                    dialog.PromptForPhoto(100);
                                    // The presenter and the recorder are shared by all the calls,
                                    // so the photo is reset and the picker's answer removed before
                                    // the next one.
                                    presenter.photo.clear();
                                    recorder.Drain();
                                    return std::string();
                                }),
    });
}
