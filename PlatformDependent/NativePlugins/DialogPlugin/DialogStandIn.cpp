/*
 * Carries out the plugin's calls locally: it logs a dialog, has the DialogPresenter show it and
 * queues the user's answer for scripts. The player is paused by a ModalViewPause that lives as
 * long as the dialog's callback, or as long as the call where the presenter answers directly.
 * Launch counts and the review answer live in a JSON state. Writer() loads that state for the
 * current plugin data folder and hands a background writer a way to copy it, so Writer() must run
 * before the state is read or changed.
 */
#include "PlatformDependent/NativePlugins/DialogPlugin/DialogStandIn.h"

#include "PlatformDependent/NativePlugins/BackgroundFileWriter.h"
#include "PlatformDependent/NativePlugins/DialogPlugin/PngFileResizer.h"
#include "PlatformDependent/NativePlugins/DialogPlugin/ZipArchiveExtractor.h"
#include "PlatformDependent/NativePlugins/NativePluginHost.h"
#include "PlatformDependent/PreferenceStore/UserDataLock.h"
#include "PlatformDependent/iPhonePlayer/DeviceGlue.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be private to its source file.
const char* const kDialogManagerObject = "DialogPluginManager";

namespace
{
// Header fields of a mail draft are single lines.
std::string OneLine(std::string s)
{
    // Each break character becomes one space, so "a\r\nb" turns into "a  b" with two spaces. A
    // break left in would end the header line early and start another one in the draft.
    for (char& c : s)
        if (c == '\r' || c == '\n')
            c = ' ';
    return s;
}

// Takes the first free draft name in the folder, "<folder>/Draft N", by
// making "Draft N.eml" where no file of that name is (two composers never
// take one name); empty when none can be made (reported).
std::string TakeDraftName(const std::string& folder)
{
    // The error is not looked at here: if the folder cannot be made, the open below fails and its
    // errno is reported.
    std::error_code ec;
    fs::create_directories(folder, ec);
    int error = 0;
    for (int n = 1; n < 100000; ++n)
    {
        const std::string base = folder + Format("/Draft %d", n);
        // O_CREAT with O_EXCL tests for the name and takes it in one step. With "Draft 1.eml" and
        // "Draft 2.eml" present, n = 1 and 2 fail with EEXIST and n = 3 is taken.
        const int fd = open((base + ".eml").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
        {
            // The empty file holds the name until the mail's text replaces it.
            close(fd);
            return base;
        }
        error = errno;
        // Only a taken name makes the next number worth trying; a missing folder or a denied
        // permission would fail the same way for every number.
        if (error != EEXIST)
            break;
    }
    ErrorString(
        Format("No mail draft can be made in %s: %s", PrintablePath(folder).c_str(), std::strerror(error)));
    return std::string();
}

// Wall clock time, because the rating prompt compares it with times saved by earlier runs; a
// steady clock has no meaning across runs.
double SecondsSinceEpoch()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The player stays paused until the box it is given to has answered.
std::shared_ptr<ModalViewPause> PauseUntilAnswered()
{
    // Shared, because std::function needs a callable that can be copied: the copies hold one
    // pause, and it ends when the last of them is destroyed, answered or not.
    return std::make_shared<ModalViewPause>();
}

DialogPresenter& Presenter()
{
    return ServiceSlot<DialogPresenter>::Get();
}

// Appends the text percent-encoded; `keep` lists the characters besides the
// unreserved ones that stay as they are.
void AppendPercentEncoded(std::string& out, const std::string& text, const char* keep)
{
    static const char kHex[] = "0123456789ABCDEF";
    for (char ch : text)
    {
        // A plain char may be negative for bytes above 127, which std::isalnum does not accept and
        // which would give a wrong index into kHex.
        const unsigned char c = static_cast<unsigned char>(ch);
        // strchr also finds the terminating zero, so without the test for 0 a NUL byte would count
        // as a character to keep.
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
            (c != 0 && std::strchr(keep, c) != nullptr))
            out += ch;
        else
        {
            // Works byte by byte: a space (0x20) becomes "%20", and a character of two UTF-8 bytes
            // such as C3 A9 becomes "%C3%A9".
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
}
} // namespace

void ShowNoticeAfterFrame(const std::string& title, const std::string& message)
{
    // The texts are captured by value, since the box may come up after the caller's strings are
    // gone. The pause is made inside the inner call, so it starts with the box and not with the
    // request.
    Presenter().ShowAfterFrame(
        [title, message]
        { Presenter().ShowChoice(title, message, {"OK"}, [view = PauseUntilAnswered()](int) {}); });
}

std::string MakeMailtoURL(const std::string& to, const std::string& subject, const std::string& body)
{
    std::string url = "mailto:";
    // The comma stays as it is because it separates recipients in a mailto: link.
    AppendPercentEncoded(url, to, "@,+");
    char separator = '?';
    if (!subject.empty())
    {
        url += "?subject=";
        AppendPercentEncoded(url, subject, "");
        separator = '&';
    }
    if (!body.empty())
    {
        url += separator;
        url += "body=";
        AppendPercentEncoded(url, body, "");
    }
    return url;
}

// Index 0 is the cancel or "later" choice where there are several buttons, so a run without a user
// never opens the mail program or the store.
int DialogPresenter::ChooseButton(const std::string&, const std::string&, const std::vector<std::string>&)
{
    return 0;
}

// The texts are left untouched; ShowPrompt turns the false into "promptCancelled".
bool DialogPresenter::EnterText(const std::string&, const std::string&, const std::vector<std::string>&,
                                std::vector<std::string>&)
{
    return false;
}

bool DialogPresenter::ChoosePhoto(std::string&)
{
    return false;
}

DialogStandIn& DialogStandIn::Get()
{
    // Made on first use and never deleted, so callbacks that captured the instance can still use
    // it however late a box answers.
    static DialogStandIn* instance = new DialogStandIn();
    // A query answers from the state read at start: started here.
    instance->Start();
    return *instance;
}

struct DialogStandIn::State
{
    Mutex lock; // held while the value changes and while a write copies it
    nlohmann::json value = nlohmann::json::object();
};

// Reads no file yet. The empty state made here lets queries work on an instance that has not been
// started.
DialogStandIn::DialogStandIn() : m_Clock(SecondsSinceEpoch), m_State(std::make_shared<State>()) {}

// The writer's destructor writes what is pending.
DialogStandIn::~DialogStandIn() = default;

void DialogStandIn::SetClock(std::function<double()> clock)
{
    // An empty function brings the system clock back; calling an empty std::function would throw.
    m_Clock = clock ? std::move(clock) : std::function<double()>(SecondsSinceEpoch);
}

void DialogStandIn::Queue(const char* method, const std::string& argument)
{
    QueuePluginAnswer(kDialogManagerObject, method, argument);
}

std::string DialogStandIn::GetStateFilePath() const
{
    // Worked out anew on every call, because Writer() notices a changed data folder by comparing
    // this path with its writer's.
    return GetPluginDataFolder() + "/DialogPlugin.json";
}

void DialogStandIn::SaveScreenshot(const char* fileName)
{
    std::string name = PluginText(fileName);
    // The length is tested first, since size() - 4 would wrap around for a shorter name. The
    // comparison is case-sensitive: "shot.PNG" is refused.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0)
    {
        ErrorString("file must have .png extension");
        return;
    }
    std::string path;
    if (!ResolvePathInDocuments(name.c_str(), path))
        return;
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    // The success line is printed only if the host reports the file as written.
    if (ServiceSlot<PluginHostServices>::Get().WriteScreenshot(path))
        ConsolePrintf("Dialog: screenshot written to %s\n", PrintablePath(path).c_str());
}

std::string DialogStandIn::CurrentLanguage() const
{
    // The first preferred language, as a short code ("en", "de").
    const char* vars[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    // The first variable that names a language wins; one that is unset, empty, "C" or "POSIX"
    // passes the choice on to the next.
    for (const char* var : vars)
    {
        const char* value = getenv(var);
        if (value == nullptr || value[0] == '\0')
            continue;
        std::string v(value);
        // Cuts at the first separator: "de_AT.UTF-8" gives "de", and the list "pt_BR:en" gives
        // "pt". If there is no separator, npos keeps the whole value.
        v = v.substr(0, v.find_first_of(":._@"));
        if (v.empty() || v == "C" || v == "POSIX")
            continue;
        return v;
    }
    return "en";
}

std::string DialogStandIn::LocalizedString(const char* key, const char* defaultValue) const
{
    // No string tables here: the default stands, or the key when there is none.
    std::string fallback = PluginText(defaultValue);
    return fallback.empty() ? PluginText(key) : fallback;
}

void DialogStandIn::ShowAlert(const char* title, const char* message, const char* button)
{
    std::vector<std::string> buttons = {PluginText(button)};
    ConsolePrintf("Dialog: alert \"%s\": %s [%s]\n", PluginText(title).c_str(), PluginText(message).c_str(),
                  buttons[0].c_str());
    // Scripts are told the button's text, not its index. It is captured by value because the box
    // may answer after this call has returned.
    Presenter().ShowChoice(PluginText(title), PluginText(message), buttons,
                           [view = PauseUntilAnswered(), button = buttons[0]](int)
                           { Queue("alertButtonClicked", button); });
}

void DialogStandIn::ShowAlert(const char* title, const char* message, const char* cancelButton,
                              const char* otherButton)
{
    std::vector<std::string> buttons = {PluginText(cancelButton), PluginText(otherButton)};
    ConsolePrintf("Dialog: alert \"%s\": %s [%s] [%s]\n", PluginText(title).c_str(),
                  PluginText(message).c_str(), buttons[0].c_str(), buttons[1].c_str());
    Presenter().ShowChoice(PluginText(title), PluginText(message), buttons,
                           [view = PauseUntilAnswered(), buttons](int chosen)
                           {
                               // An index outside the list counts as the cancel button, so the
                               // script still gets one of the two texts it passed in.
                               if (chosen < 0 || chosen >= int(buttons.size()))
                                   chosen = 0;
                               Queue("alertButtonClicked", buttons[size_t(chosen)]);
                           });
}

void DialogStandIn::SetPromptColors(unsigned borderColor, unsigned gradientStopOne, unsigned gradientStopTwo)
{
    m_PromptColors[0] = borderColor;
    m_PromptColors[1] = gradientStopOne;
    m_PromptColors[2] = gradientStopTwo;
}

void DialogStandIn::ShowPrompt(const char* title, const char* message, const char* placeholder)
{
    std::vector<std::string> placeholders = {PluginText(placeholder)};
    std::vector<std::string> texts;
    // A local pause is enough here, unlike for the alerts: EnterText returns with the answer, so
    // the player is paused for just this call.
    ModalViewPause view;
    ConsolePrintf("Dialog: prompt \"%s\": %s [%s]\n", PluginText(title).c_str(), PluginText(message).c_str(),
                  placeholders[0].c_str());
    // An accepted prompt without any text is reported as cancelled; texts[0] would not exist.
    if (Presenter().EnterText(PluginText(title), PluginText(message), placeholders, texts) && !texts.empty())
        Queue("promptFinishedWithText", texts[0]);
    else
        Queue("promptCancelled", "");
}

void DialogStandIn::ShowPrompt(const char* title, const char* message, const char* placeholder1,
                               const char* placeholder2)
{
    std::vector<std::string> placeholders = {PluginText(placeholder1), PluginText(placeholder2)};
    std::vector<std::string> texts;
    ModalViewPause view;
    ConsolePrintf("Dialog: prompt \"%s\": %s [%s] [%s]\n", PluginText(title).c_str(),
                  PluginText(message).c_str(), placeholders[0].c_str(), placeholders[1].c_str());
    // Both texts are needed for the joined answer: "Ann" and "7" reach the script as "Ann|||7".
    if (Presenter().EnterText(PluginText(title), PluginText(message), placeholders, texts) &&
        texts.size() >= 2)
        Queue("twoFieldPromptFinishedWithText", texts[0] + "|||" + texts[1]);
    else
        Queue("promptCancelled", "");
}

void DialogStandIn::ShowWebPage(const char* url)
{
    const std::string address = PluginText(url);
    ConsolePrintf("Dialog: web page %s\n", address.c_str());
    // The player resumes when the page is closed (at once when none is shown).
    auto view = std::make_shared<std::unique_ptr<ModalViewPause>>(std::make_unique<ModalViewPause>());
    // Resetting the inner pointer ends the pause at that moment, even while copies of the callback
    // are still held somewhere. If no page is shown the callback never runs, so the pause has to
    // be ended here or the player would stay paused until the callback goes.
    if (!Presenter().ShowWebPage(address, [view] { view->reset(); }))
        view->reset();
}

BackgroundFileWriter& DialogStandIn::Writer()
{
    using nlohmann::json;
    // The state file lives in the plugin data folder of the engine start in
    // force.
    const std::string path = GetStateFilePath();
    // The usual way out: nothing is read again while the folder stays the same.
    if (m_Writer != nullptr && m_Writer->GetPath() == path)
        return *m_Writer;
    // The last folder's state is written in the background, as it was.
    if (m_Writer != nullptr)
        BackgroundFileWriter::Retire(std::move(m_Writer));

    const char* const description = "dialog plugin's state file";
    // Temporaries of writes cut short (the process was killed) go.
    RemoveStaleTemporaryFiles(path);
    // Starts empty and takes in accepted members only. It stays empty if the file is missing or
    // unreadable, and counting then begins anew.
    json state = json::object();
    std::string text, savedText, keepFile;
    const PluginFileState found = ReadPluginFile(path, description, kMaxStateFileBytes, text);
    if (found == PluginFileState::kUnreadable)
        keepFile = "it could not be read at start, so it was not replaced";
    else if (found == PluginFileState::kRead)
    {
        json parsed;
        std::string damage = ParsePluginJsonObject(text, kMaxStateFileDepth, parsed);
        // Only what the stand-in knows, of the kinds it writes.
        PluginFileLeftOut leftOut;
        KeepKnownMembers(parsed, state, "", leftOut,
                         [](const std::string& key, const json& value, json& to)
                         {
                             // A known key with the wrong kind of value is refused too:
                             // "launchCount" must be a number, so the text "3" is left out. Later
                             // code relies on these kinds.
                             const bool flag = key == "mailAvailable" || key == "reviewAnswered";
                             const bool number =
                                 key == "launchCount" || key == "firstLaunchTime" || key == "lastPromptTime";
                             if (!(flag && value.is_boolean()) && !(number && value.is_number()))
                                 return false;
                             to[key] = value;
                             return true;
                         });
        // A member left out marks the file as damaged even if the JSON itself parsed, and both
        // descriptions go into one message.
        if (leftOut.Count() > 0)
            damage = damage.empty() ? leftOut.Describe() : damage + "; " + leftOut.Describe();
        // Just an undamaged file's text is passed on as already saved. Otherwise savedText stays
        // empty, so the cleaned state is not mistaken for what the file holds.
        if (damage.empty())
            savedText = std::move(text);
        else if (!SetPluginFileAside(path, description, damage, !parsed.empty()))
            keepFile = "it is damaged and could not be kept aside, so it was not replaced";
    }
    // A new object, not the old one refilled: the retired writer may still copy the old one, and
    // would then write this folder's values into the last folder's file.
    m_State = std::make_shared<State>();
    m_State->value = std::move(state);
    // The text read is what the file holds: a state that still reads the
    // same is not written again. The copy is made under the state's lock,
    // the text without it.
    m_Writer = std::make_unique<BackgroundFileWriter>(
        path,
        [shared = m_State]
        {
            json copy;
            {
                Mutex::AutoLock lock(shared->lock);
                copy = shared->value;
            }
            return copy.dump(2);
        },
        std::move(savedText), kMaxStateFileBytes);
    // The file keeps its content, while queries and changes go on with the state in memory.
    if (!keepFile.empty())
        m_Writer->KeepFileAsItIs(keepFile);
    return *m_Writer;
}

void DialogStandIn::Start()
{
    // Making the writer is what loads the state, so calling this again for the same folder changes
    // nothing.
    Writer();
}

nlohmann::json DialogStandIn::ReadState() const
{
    // Gives back a copy, so changes to it count only once they are passed to WriteState. No lock
    // is taken: the value changes in WriteState alone, and the writer's snapshot merely reads it.
    return m_State->value;
}

void DialogStandIn::WriteState(const nlohmann::json& state)
{
    // Comes before the lock, because it may replace m_State when the folder has changed; the new
    // folder's state is the one to lock and fill.
    BackgroundFileWriter& writer = Writer();
    {
        // Replaces the whole value, so callers start from ReadState to keep the other members. The
        // block frees the lock before the writer is told, as its snapshot takes the same lock.
        Mutex::AutoLock lock(m_State->lock);
        m_State->value = state;
    }
    // The main thread never waits for the disk.
    writer.MarkChanged();
}

bool DialogStandIn::IsEmailAvailable() const
{
    // Writer() lets only a boolean in under this key, so get<bool> finds the type it needs;
    // another type would make it throw.
    const auto available = m_State->value.find("mailAvailable");
    if (available != m_State->value.end())
        return available->get<bool>();
    // A desktop still being asked counts as one with mail: the composer's
    // link waits for the answer.
    return ServiceSlot<DeviceServices>::Get().FindLinkProgram("mailto") != LinkProgram::kAbsent;
}

void DialogStandIn::ShowMailComposer(const char* to, const char* subject, const char* body, bool isHTML,
                                     bool withScreenshot)
{
    // Taken before the draft is written, then moved into the composer's callback, so the pause
    // runs without a gap from here until the box is done.
    std::shared_ptr<ModalViewPause> view = PauseUntilAnswered();
    const std::string folder = GetPluginDocumentsFolder() + "/Mail";
    // Another player's folder gets no draft.
    const std::string refusal = UserDataWriteRefusal(folder + "/");
    // An empty base means there is no draft, either because the folder is refused or because no
    // name could be taken; the steps below test for it.
    const std::string base = refusal.empty() ? TakeDraftName(folder) : std::string();
    const std::string recipients = OneLine(PluginText(to));
    const std::string title = OneLine(PluginText(subject));
    std::string mail = "To: " + recipients + "\r\nSubject: " + title +
                       "\r\nContent-Type: " + (isHTML ? "text/html" : "text/plain") + "; charset=utf-8\r\n";
    // The screenshot shares the draft's number, as in "Draft 3.png" beside "Draft 3.eml", so it
    // needs a base name first.
    const bool attached = withScreenshot && !base.empty() &&
                          ServiceSlot<PluginHostServices>::Get().WriteScreenshot(base + ".png");
    // Just the file name goes into the header; the image itself stays a separate file.
    if (attached)
        mail += "X-Attachment: " + fs::path(base + ".png").filename().string() + "\r\n";
    // The empty line ends the header fields; all that follows is the body.
    mail += "\r\n" + PluginText(body);
    ConsolePrintf("Dialog: mail to %s: %s\n", recipients.c_str(), title.c_str());
    // Puts the full text in place of the empty file that TakeDraftName made. If that fails, the
    // empty file is removed below, which frees its name.
    const bool saved = !base.empty() && WriteFileAtomically(base + ".eml", mail);
    if (saved)
        ConsolePrintf("Dialog: mail draft saved as %s\n", PrintablePath(base + ".eml").c_str());
    else if (!base.empty())
        unlink((base + ".eml").c_str()); // the name taken for it
    else if (!refusal.empty())
        ConsolePrintf("Dialog: mail draft not saved: %s\n", refusal.c_str());

    // The composer: the draft as it would be sent, and where it was kept.
    std::string shown = "To: " + recipients + "\nSubject: " + title + "\n\n" + PluginText(body);
    if (attached)
        shown += "\n\nAttached: the screenshot " + base + ".png";
    if (saved)
        shown += "\n\nSaved as " + base + ".eml";
    else if (!refusal.empty())
        shown += "\n\nNot saved: " + refusal;
    const std::vector<std::string> buttons = {"Close", "Open in mail program"};
    // The link carries recipients, subject and body but no screenshot. Everything the callback
    // needs is captured by value, including the text that tells where the draft is if the link
    // does not open.
    Presenter().ShowChoice("New Message", shown, buttons,
                           [view = std::move(view), url = MakeMailtoURL(recipients, title, PluginText(body)),
                            unopened = saved ? "the draft is saved as " + base + ".eml"
                                             : std::string("the draft could not be saved either")](int chosen)
                           {
                               if (chosen == 1)
                                   OpenURL(url, unopened);
                           });
}

void DialogStandIn::ShowActivityIndicator()
{
    m_ActivityIndicatorShown = true;
    ConsolePrintf("Dialog: activity indicator shown\n");
}

void DialogStandIn::ShowBezelActivityIndicator(const char* label, const char* imagePath)
{
    m_ActivityIndicatorShown = true;
    if (imagePath != nullptr)
        ConsolePrintf("Dialog: activity indicator \"%s\" with image %s shown\n", PluginText(label).c_str(),
                      PrintablePath(imagePath).c_str());
    else
        ConsolePrintf("Dialog: activity indicator \"%s\" shown\n", PluginText(label).c_str());
}

void DialogStandIn::HideActivityIndicator()
{
    // A hide without a show prints nothing. Shows are not counted: one hide ends any number of
    // them.
    if (m_ActivityIndicatorShown)
        ConsolePrintf("Dialog: activity indicator hidden\n");
    m_ActivityIndicatorShown = false;
}

void DialogStandIn::AskForReview(int launchCount, float hoursBetweenPrompts, const char* title,
                                 const char* message, const char* storeLink)
{
    using nlohmann::json;
    // Loads the state of the folder in force first; without it the count could start from an empty
    // state or another folder's.
    Start();
    json state = ReadState();
    // Reads a number from the local copy, or gives the fallback if the member is missing or no
    // number.
    auto number = [&](const char* key, double fallback)
    {
        auto it = state.find(key);
        return it != state.end() && it->is_number() ? it->get<double>() : fallback;
    };
    auto answered = state.find("reviewAnswered");
    // Once the user has rated or declined, nothing is counted or written any more.
    if (answered != state.end() && answered->is_boolean() && answered->get<bool>())
        return;

    double now = m_Clock();
    double launches = number("launchCount", 0) + 1;
    // Waits from the last prompt, else from the first launch, else from now. On the very first
    // call the time passed is therefore 0, and a positive wait never asks.
    double since = number("lastPromptTime", number("firstLaunchTime", now));
    state["launchCount"] = launches;
    if (!state.contains("firstLaunchTime"))
        state["firstLaunchTime"] = now;
    // Both conditions must hold. With launchCount 3 and 24 hours, the third launch 90000 seconds
    // after the first asks, since 90000 >= 86400; a third launch after 3600 seconds does not.
    const bool asking = launches >= launchCount && now - since >= double(hoursBetweenPrompts) * 3600.0;
    // Set when the prompt is asked for, not when it is answered, so a prompt that is put off or
    // dropped waits the full time again.
    if (asking)
        state["lastPromptTime"] = now;
    // Written before the early return, so that launches without a prompt are counted too.
    WriteState(state);
    if (!asking)
        return;

    // The prompt comes up over the frame being drawn once it is on screen, as
    // the device's alert does; the call itself returns at once. The stand-in
    // outlives the prompt (the process's instance, or a test's).
    Presenter().ShowAfterFrame(
        [this, title = PluginText(title),
         message = PluginText(message).empty() ? std::string(kRatingPromptMessage) : PluginText(message),
         storeLink = PluginText(storeLink)]
        {
            // The order fixes the indexes tested below: 0 later, 1 rate, 2 no.
            std::vector<std::string> buttons = {"Remind me later", "Rate it now", "No, thanks"};
            ConsolePrintf("Dialog: rating prompt \"%s\": %s [%s] [%s] [%s]\n", title.c_str(), message.c_str(),
                          buttons[0].c_str(), buttons[1].c_str(), buttons[2].c_str());
            Presenter().ShowChoice(title, message, buttons,
                                   [this, view = PauseUntilAnswered(), storeLink](int chosen)
                                   {
                                       // Any other index leaves "reviewAnswered" unset, so the
                                       // prompt may return after the waiting time.
                                       if (chosen != 1 && chosen != 2)
                                           return;
                                       // Reads the state again instead of using the copy from the
                                       // call: it may have changed while the box was up, and
                                       // writing the older copy would undo that.
                                       json answer = ReadState();
                                       answer["reviewAnswered"] = true;
                                       WriteState(answer);
                                       if (chosen == 1)
                                           OpenURL(storeLink);
                                   });
        });
}

void DialogStandIn::PromptForPhoto(float scaledToSize)
{
    ModalViewPause view;
    ConsolePrintf("Dialog: photo picker (scaled to %g)\n", double(scaledToSize));
    std::string source;
    // Each way out of this method queues exactly one answer, so a script waiting for the picker is
    // not left hanging.
    if (!Presenter().ChoosePhoto(source))
    {
        Queue("imagePickerCancelled", "");
        return;
    }
    // The chosen image is copied into the documents folder, scaled so that its
    // longer side is the requested size, and its path is the answer.
    std::string target;
    if (!ResolvePathInDocuments("image.png", target))
    {
        Queue("imagePickerCancelled", "");
        return;
    }
    std::error_code ec;
    fs::create_directories(fs::path(target).parent_path(), ec);
    // The target name is fixed, so each pick replaces the image chosen before; without
    // overwrite_existing the second pick would fail.
    fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
    if (ec)
    {
        ErrorString(Format("Cannot copy the chosen image %s: %s", PrintablePath(source).c_str(),
                           ec.message().c_str()));
        Queue("imagePickerCancelled", "");
        return;
    }
    int width = 0, height = 0;
    // A size of zero or less asks for no scaling, and a file whose size cannot be read keeps its
    // pixels.
    if (scaledToSize > 0 && GetPngFileSize(target, width, height) && width > 0 && height > 0)
    {
        // For 2000 x 1000 and a requested 500 the scale is 500 / 2000 = 0.25, which gives 500 x
        // 250.
        double scale = double(scaledToSize) / double(std::max(width, height));
        // Images are never enlarged. The lower limit of 1 matters for thin ones: 3000 x 2 scaled
        // to 100 gives a height of 0.07, which int() would cut to 0.
        if (scale < 1.0)
            ResizePngFile(target, std::max(1, int(width * scale)), std::max(1, int(height * scale)));
    }
    Queue("imagePickerChoseImage", target);
}

bool DialogStandIn::ResizeImage(const char* path, int width, int height)
{
    std::string resolved;
    if (!ResolvePathInDocuments(path, resolved))
        return false;
    std::error_code ec;
    // With an error code the check does not throw; a path that cannot be examined counts as
    // missing and gives false.
    if (!fs::exists(resolved, ec))
        return false;
    return ResizePngFile(resolved, width, height);
}

void DialogStandIn::SetPushServiceCredentials(const char* applicationKey, const char* applicationSecret)
{
    m_PushKey = PluginText(applicationKey);
    m_PushSecret = PluginText(applicationSecret);
}

void DialogStandIn::RegisterForRemoteNotifications(int types)
{
    ConsolePrintf("Dialog: register for remote notifications (types %d)\n", types);
    // The failure is queued like any other answer, so a script that waits for the registration
    // gets a reply; it agrees with the 0 that GetEnabledRemoteNotificationTypes gives.
    Queue("remoteRegistrationFailed", "Remote notifications are not available on this device");
}

bool DialogStandIn::Unzip(const char* archivePath, const char* destinationFolder)
{
    // The null tests come first, because || stops there before the first character of a null
    // pointer would be read.
    if (archivePath == nullptr || destinationFolder == nullptr || archivePath[0] == '\0' ||
        destinationFolder[0] == '\0')
    {
        ErrorString("Unzip needs an archive and a destination folder");
        return false;
    }
    return ExtractZipArchive(archivePath, destinationFolder);
}
