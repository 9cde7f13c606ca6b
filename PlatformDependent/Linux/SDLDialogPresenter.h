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
    // Kept until the next Pump, which comes after the frame is presented.
    void ShowAfterFrame(std::function<void()> show) override;
    // Shows the dialogs asked for during the last frame and handles the web
    // page window's events (the shell, between frames).
    void Pump();

private:
    SDL_Window* m_Parent = nullptr;
    std::vector<std::function<void()>> m_AfterFrame;
#if QUELT_HAVE_WEBKIT
    WebViewController m_WebPage;
#endif
};
