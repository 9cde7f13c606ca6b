#pragma once
// The web page view of a desktop session: a window of its own holding a
// WebKitGTK web view with a Close button under it. WebKitGTK (and GTK) are
// loaded when the first page is shown, so a player that shows none, or runs
// without a display, never maps them; where they cannot be loaded, Show
// answers false and says why once.
//
// A page that cannot be loaded shows the red error page with the reason.
// Closing the page (its Close button or its window) runs the closed callback
// once. The window's events are handled by Pump, called by the shell between
// frames on the main thread.

#include <functional>
#include <string>

class WebKitPageView
{
public:
    WebKitPageView() = default;
    ~WebKitPageView();
    WebKitPageView(const WebKitPageView&) = delete;
    WebKitPageView& operator=(const WebKitPageView&) = delete;

    // Shows the page (a page already shown loads the new one; its callback
    // is replaced). False when there is no web view here.
    bool Show(const std::string& url, std::function<void()> closed);
    bool IsShown() const { return m_Window != nullptr; }
    // True once the page shown could not be loaded (the error page is up).
    bool HasFailed() const { return m_Failed; }
    // Handles the window's pending events (nothing while no page is shown).
    void Pump();
    // Closes the page as its Close button does.
    void Close();

    // The error page for a failed load (its reason HTML-escaped).
    static std::string ErrorPage(const std::string& reason);

private:
    static void OnCloseClicked(void* widget, void* self);
    static void OnWindowDestroyed(void* widget, void* self);
    static int OnLoadFailed(void* view, int event, const char* uri, void* error, void* self);

    void* m_Window = nullptr;
    void* m_View = nullptr;
    std::function<void()> m_Closed;
    bool m_Failed = false;
};
