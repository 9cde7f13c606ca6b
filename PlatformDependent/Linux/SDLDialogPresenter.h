#pragma once
// The plugins' dialogs in the desktop window: SDL message boxes over the
// player window, one button per choice, and web pages in a WebKitGTK window
// of their own (where WebKitGTK is missing, the page opens in the desktop's
// browser instead and the player goes on). Prompts for text and the photo
// picker have no message box: they are cancelled, as the headless presenter
// does.
//
// A box is shown by a process of its own (QueltMessageBox), so the player's
// loop goes on while it is up: the window repaints and can be closed, and a
// terminate signal ends the player; the box goes with it. What it shows
// goes to it on its input, never on its command line. The answer comes
// when the box closes (Pump). Boxes asked for while one is up wait their
// turn. Each box's text is fitted to the screen the window is on, and to the
// window where that is smaller.

#include "PlatformDependent/Linux/ChildProcesses.h"
#include "PlatformDependent/NativePlugins/DialogPlugin/DialogStandIn.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

#if QUELT_HAVE_WEBKIT
#include "PlatformDependent/Linux/WebViewController.h"
#endif

struct SDL_Window;

class SDLDialogPresenter : public DialogPresenter
{
public:
    // The program that shows a box: its name beside the running executable.
    static constexpr const char* kBoxProgramName = "QueltMessageBox";

    SDLDialogPresenter();
    // Ends the box that is up, unanswered.
    ~SDLDialogPresenter() override;
    SDLDialogPresenter(const SDLDialogPresenter&) = delete;
    SDLDialogPresenter& operator=(const SDLDialogPresenter&) = delete;

    // The window the boxes belong to (none: they stand alone).
    void SetParentWindow(SDL_Window* window) { m_Parent = window; }
    // The program that shows the boxes (tests); by default kBoxProgramName
    // beside the executable.
    void SetBoxProgram(std::string path) { m_BoxProgram = std::move(path); }

    // A box that cannot be shown is reported and answers the cancel button.
    void ShowChoice(const std::string& title, const std::string& message,
                    const std::vector<std::string>& buttons, std::function<void(int)> answered) override;
    bool ShowWebPage(const std::string& url, std::function<void()> closed) override;
    // Kept until a frame begun after the request has been presented.
    void ShowAfterFrame(std::function<void()> show) override;
    // Answers the box that has closed and shows the next, shows the dialogs
    // whose frame is on screen, given the window's presents so far, and
    // handles the web page window's events (the shell, between frames).
    void Pump(int presents);
    // A box is up, or waits to come up.
    bool IsBoxShown() const { return m_Box.process.pid > 0 || !m_Waiting.empty(); }
    // Ends the box that is up and drops those waiting; none is answered
    // (the player is quitting).
    void CloseBoxes();

    // The largest box, without the window manager's frame, that fits a
    // screen whose usable area is screenWidth x screenHeight and a window
    // windowWidth wide (none: 0).
    static void LargestBox(int screenWidth, int screenHeight, int windowWidth, int& width, int& height);

private:
    struct Request
    {
        std::string title, message;
        std::vector<std::string> buttons;
        std::function<void(int)> answered;
    };
    struct ShownBox
    {
        SpawnedChild process; // the box's process (a group of its own), pid 0 when none is up
        int answer = -1;      // the read end of its output
        // The player's end of its input: the request goes there, then it
        // stays open as the box's life line (closed, the box ends).
        int input = -1;
        std::string unsent; // what of the request is still to be written
        std::string output;
        Request request;
    };
    // Shows the next box waiting, unless one is up.
    void ShowNext();
    // Starts the box's process; false (reported) when it cannot be.
    bool StartBox(Request& request);
    // Writes what of the request the box's input takes now.
    void SendRequest();
    // Reads what the box has printed so far.
    void ReadAnswer();
    void EndBox();

    SDL_Window* m_Parent = nullptr;
    std::string m_BoxProgram;
    ShownBox m_Box;
    std::deque<Request> m_Waiting;
    int m_Presents = 0;
    struct AfterFrame
    {
        int presents; // the window's presents when it was asked for
        std::function<void()> show;
    };
    std::vector<AfterFrame> m_AfterFrame;
#if QUELT_HAVE_WEBKIT
    WebViewController m_WebPage;
#endif
};
