#pragma once
// The plugins' dialogs in the desktop window: SDL message boxes, modal over
// the player window, one button per choice, and web pages in a WebKitGTK
// window of their own (where WebKitGTK is missing, the page opens in the
// desktop's browser instead and the player goes on). Prompts for text and the
// photo picker have no message box: they are cancelled, as the headless
// presenter does.

#include "PlatformDependent/NativePlugins/DialogPlugin/DialogStandIn.h"

#include <functional>
#include <vector>

#if QUELT_HAVE_WEBKIT
#include "PlatformDependent/Linux/WebViewController.h"
#endif

struct SDL_Window;

class SDLDialogPresenter : public DialogPresenter
{
public:
    // The window the boxes belong to (none: they stand alone).
    void SetParentWindow(SDL_Window* window) { m_Parent = window; }

    // A box that cannot be shown is reported and answers the cancel button.
    int ChooseButton(const std::string& title, const std::string& message,
                     const std::vector<std::string>& buttons) override;
    bool ShowWebPage(const std::string& url, std::function<void()> closed) override;
    // Kept until a frame begun after the request has been presented.
    void ShowAfterFrame(std::function<void()> show) override;
    // Shows the dialogs whose frame is on screen, given the window's presents
    // so far, and handles the web page window's events (the shell, between
    // frames).
    void Pump(int presents);

private:
    struct AfterFrame
    {
        int presents; // the window's presents when it was asked for
        std::function<void()> show;
    };
    SDL_Window* m_Parent = nullptr;
    int m_Presents = 0;
    std::vector<AfterFrame> m_AfterFrame;
#if QUELT_HAVE_WEBKIT
    WebViewController m_WebPage;
#endif
};
