#pragma once
// The dialog and utility plugin, as a local stand-in: it prints what the
// device would show, asks the presenter to show it and sends the user's answer
// to scripts through the plugin message queue, like the native plugin.
// Answers go to the game object "DialogPluginManager", when the player has
// one (QueuePluginAnswer).

#include "Runtime/Utilities/ServiceSlot.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

class BackgroundFileWriter;

extern const char* const kDialogManagerObject; // "DialogPluginManager"

// Shows what the plugins show (alerts, the rating prompt, the mail composer,
// the game service's boards) and tells what the user answers; reached
// through ServiceSlot<DialogPresenter>. The base class shows nothing: it
// picks the first button and cancels prompts and the photo picker (headless
// runs). The desktop window shows message boxes; tests answer as they need.
class DialogPresenter
{
public:
    virtual ~DialogPresenter() = default;
    // Shows the message with its buttons and answers the index of the one
    // chosen (the cancel button first).
    virtual int ChooseButton(const std::string& title, const std::string& message,
                             const std::vector<std::string>& buttons);
    // Shows the message with its buttons and returns; `answered` gets the
    // index of the one chosen when the box closes (the cancel button when it
    // goes without a choice), unless the box is dropped unanswered (the
    // player quits): then it is destroyed uncalled. The base answers at once,
    // with ChooseButton's choice; the window's boxes answer later.
    virtual void ShowChoice(const std::string& title, const std::string& message,
                            const std::vector<std::string>& buttons, std::function<void(int)> answered)
    {
        answered(ChooseButton(title, message, buttons));
    }
    // False when cancelled; else one text per placeholder.
    virtual bool EnterText(const std::string& title, const std::string& message,
                           const std::vector<std::string>& placeholders, std::vector<std::string>& texts);
    // False when cancelled; else the path of the PNG image that was chosen.
    virtual bool ChoosePhoto(std::string& imagePath);
    // Shows the page in a view of its own (a Close button, a red error page
    // when it cannot be loaded) and returns at once; `closed` runs once, when
    // the user closes it. False when there is no web view: nothing is shown
    // and `closed` never runs.
    virtual bool ShowWebPage(const std::string& url, std::function<void()> closed) { return false; }
    // Runs `show` once the frame being made is on screen, so that a dialog
    // asked for while a frame is drawn comes up over it. The base runs it at
    // once.
    virtual void ShowAfterFrame(std::function<void()> show) { show(); }
};

// Shows the player's own notice (an "OK" box) once the frame being made is
// on screen, the player paused while it is up, as the plugins' alerts are.
void ShowNoticeAfterFrame(const std::string& title, const std::string& message);

// A mailto: URL with the recipients, the subject and the body, every
// character outside the unreserved ones percent-encoded.
std::string MakeMailtoURL(const std::string& to, const std::string& subject, const std::string& body);

class DialogStandIn
{
public:
    // The process-wide instance the entry points use, started for the
    // plugin data folder in force.
    static DialogStandIn& Get();

    DialogStandIn();
    ~DialogStandIn();
    DialogStandIn(const DialogStandIn&) = delete;
    DialogStandIn& operator=(const DialogStandIn&) = delete;
    // The start for the plugin data folder in force (Get() and every call
    // that changes the state start it): its state file is read once, a
    // damaged one reported and kept aside. Queries answer from that state.
    void Start();
    // Seconds since the epoch; the rating prompt's clock.
    void SetClock(std::function<double()> clock);

    void SaveScreenshot(const char* fileName);
    std::string CurrentLanguage() const;
    std::string LocalizedString(const char* key, const char* defaultValue) const;

    void ShowAlert(const char* title, const char* message, const char* button);
    void ShowAlert(const char* title, const char* message, const char* cancelButton, const char* otherButton);
    void SetPromptColors(unsigned borderColor, unsigned gradientStopOne, unsigned gradientStopTwo);
    void ShowPrompt(const char* title, const char* message, const char* placeholder);
    void ShowPrompt(const char* title, const char* message, const char* placeholder1,
                    const char* placeholder2);
    // The page over the paused player; closing it resumes the player.
    void ShowWebPage(const char* url);

    // The state read at start's "mailAvailable" when it holds one (false: a
    // device without a mail account); else whether the desktop has a
    // program for mailto: links (true while it has not answered yet).
    bool IsEmailAvailable() const;
    // Writes the mail as a draft file into the documents folder ("Mail"
    // folder) and shows it; the user may hand it to the desktop's mail
    // program (a mailto: URL with the subject and the body). Without a mail
    // program nothing opens, and the console names the draft.
    void ShowMailComposer(const char* to, const char* subject, const char* body, bool isHTML,
                          bool withScreenshot);

    void ShowActivityIndicator();
    void ShowBezelActivityIndicator(const char* label, const char* imagePath);
    void HideActivityIndicator();
    bool IsActivityIndicatorShown() const { return m_ActivityIndicatorShown; }

    // Counts a launch; once `launchCount` launches have been counted and
    // `hoursBetweenPrompts` have passed since the first launch or the last
    // prompt, asks: the presenter shows the prompt after the frame being
    // drawn (ShowAfterFrame). The answer is kept in the plugin's state file;
    // "Rate it now" opens the store link.
    // An empty message shows kRatingPromptMessage.
    void AskForReview(int launchCount, float hoursBetweenPrompts, const char* title, const char* message,
                      const char* storeLink);
    static constexpr const char* kRatingPromptMessage =
        "If you enjoy playing, would you take a moment to rate it? It won't take more than a minute. "
        "Thank you for your support!";

    void PromptForPhoto(float scaledToSize);
    bool ResizeImage(const char* path, int width, int height);

    // The push service's key and secret live in memory only: never logged,
    // never written.
    void SetPushServiceCredentials(const char* applicationKey, const char* applicationSecret);
    bool HasPushServiceCredentials() const { return !m_PushKey.empty() && !m_PushSecret.empty(); }
    void RegisterForRemoteNotifications(int types);
    int GetEnabledRemoteNotificationTypes() const { return 0; }

    bool Unzip(const char* archivePath, const char* destinationFolder);

    std::string GetStateFilePath() const;

    // The state file holds what the stand-in knows ("mailAvailable",
    // "launchCount", "firstLaunchTime", "lastPromptTime", "reviewAnswered"),
    // at most this large and nested this deep.
    static constexpr std::uint64_t kMaxStateFileBytes = 1 << 20;
    static constexpr int kMaxStateFileDepth = 8;

private:
    static void Queue(const char* method, const std::string& argument);
    // The state kept since the start (what the file held, then each
    // change).
    nlohmann::json ReadState() const;
    // Keeps the state and has it written in the background; a write that
    // fails is tried again at the next change and at quit.
    void WriteState(const nlohmann::json& state);
    // The writer of the state file of the plugin data folder in force,
    // started (Start) on its first use for a folder.
    BackgroundFileWriter& Writer();

    std::function<double()> m_Clock;
    unsigned m_PromptColors[3] = {0, 0, 0};
    bool m_ActivityIndicatorShown = false;
    std::string m_PushKey;
    std::string m_PushSecret;
    // The state of the folder in force, shared with its writer's snapshot: a
    // writer left for a folder that changed writes that folder's own.
    struct State;
    std::shared_ptr<State> m_State;
    std::unique_ptr<BackgroundFileWriter> m_Writer;
};
