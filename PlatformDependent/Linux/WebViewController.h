#pragma once
// The web page view of a desktop session: a window of its own holding a
// WebKitGTK web view with a Close button under it. WebKitGTK (and GTK) are
// loaded when the first page is loaded, so a player that shows none, or runs
// without a display, never maps them; where they cannot be loaded, Load
// answers false and says why once.
//
// A page that cannot be loaded shows the red error page with the reason.
// The Close button (or closing the window) takes the page away and runs the
// closed callback once, as does the loss of GTK's connection to the X server
// (its end, or another program breaking it): the player's window goes on,
// its own loss told by its own connection (X11WindowState.h). The window's
// events are handled by Pump, called by the shell between frames on the main
// thread.

#include <functional>
#include <string>

class WebViewController
{
public:
    // The library that holds the web view (and GTK).
    static constexpr const char* kLibraryName = "libwebkit2gtk-4.1.so.0";

    WebViewController() = default;
    ~WebViewController();
    WebViewController(const WebViewController&) = delete;
    WebViewController& operator=(const WebViewController&) = delete;

    // Shows the view with its Close button and loads the page (a page
    // already shown loads the new one; its callback is replaced). False
    // when there is no web view here.
    bool Load(const std::string& url, std::function<void()> closed);
    // The Close button: takes the view and the button away and tells the
    // caller (nothing while no page is shown).
    void Action();
    bool IsShown() const { return m_Window != nullptr; }
    // True once the page loaded could not be (the error page is up).
    bool HasFailed() const { return m_Failed; }
    // Handles the window's pending events (nothing while no page is shown).
    void Pump();

    // The error page for a failed load (its reason HTML-escaped).
    static std::string ErrorPage(const std::string& reason);

private:
    // Makes the window where none is shown, and loads the page (GTK's calls).
    void Show(const std::string& url);
    // The page's window is gone: forgotten, or forgotten and the caller told.
    void Forget();
    void Closed();
    static void OnCloseClicked(void* widget, void* self);
    static void OnWindowDestroyed(void* widget, void* self);
    static int DidFailLoadWithError(void* view, int event, const char* uri, void* error, void* self);

    void* m_Window = nullptr;
    void* m_WebView = nullptr;
    void* m_CloseButton = nullptr;
    std::function<void()> m_Closed;
    bool m_Failed = false;
};
