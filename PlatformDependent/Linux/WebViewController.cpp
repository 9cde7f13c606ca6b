#include "PlatformDependent/Linux/WebViewController.h"

#include "Runtime/Utilities/DynamicLibrary.h"
#include "Runtime/Utilities/LogAssert.h"

#include <webkit2/webkit2.h>

namespace
{
#define QUELT_WEBKIT_FUNCTIONS(X)                                                                            \
    X(gtk_init_check)                                                                                        \
    X(gtk_window_new)                                                                                        \
    X(gtk_window_set_title)                                                                                  \
    X(gtk_window_set_default_size)                                                                           \
    X(gtk_window_set_position)                                                                               \
    X(gtk_window_set_keep_above)                                                                             \
    X(gtk_box_new)                                                                                           \
    X(gtk_box_pack_start)                                                                                    \
    X(gtk_button_new_with_label)                                                                             \
    X(gtk_container_add)                                                                                     \
    X(gtk_widget_show_all)                                                                                   \
    X(gtk_widget_destroy)                                                                                    \
    X(g_signal_connect_data)                                                                                 \
    X(g_signal_handlers_disconnect_matched)                                                                  \
    X(g_main_context_iteration)                                                                              \
    X(webkit_web_view_new)                                                                                   \
    X(webkit_web_view_load_uri)                                                                              \
    X(webkit_web_view_load_html)                                                                             \
    X(webkit_network_error_quark)

struct WebKitFunctions
{
    bool loaded = false;
    std::string error;
#define QUELT_WEBKIT_DECLARE(name) decltype(&::name) name = nullptr;
    QUELT_WEBKIT_FUNCTIONS(QUELT_WEBKIT_DECLARE)
#undef QUELT_WEBKIT_DECLARE
};

// Loads the library and starts GTK on the first call.
const WebKitFunctions& WebKit()
{
    static const WebKitFunctions* s_Functions = []
    {
        auto* functions = new WebKitFunctions();
        DynamicLibrary library(WebViewController::kLibraryName);
#define QUELT_WEBKIT_RESOLVE(name) library.Resolve(functions->name, #name);
        QUELT_WEBKIT_FUNCTIONS(QUELT_WEBKIT_RESOLVE)
#undef QUELT_WEBKIT_RESOLVE
        functions->error = library.GetError();
        if (library.IsComplete() && !functions->gtk_init_check(nullptr, nullptr))
            functions->error = "GTK could not reach the display";
        functions->loaded = functions->error.empty();
        return functions;
    }();
    return *s_Functions;
}
#undef QUELT_WEBKIT_FUNCTIONS

template <class Handler> GCallback AsCallback(Handler handler)
{
    return reinterpret_cast<GCallback>(handler);
}
} // namespace

WebViewController::~WebViewController()
{
    if (m_Window == nullptr)
        return;
    // Going away with the shell: the window goes, the callback does not run.
    m_Closed = nullptr;
    Action();
}

std::string WebViewController::ErrorPage(const std::string& reason)
{
    std::string escaped;
    for (char c : reason)
    {
        switch (c)
        {
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '&':
            escaped += "&amp;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped += c;
        }
    }
    return "<html><center><font size=+5 color='red'>An error occurred:<br>" + escaped +
           "</font></center></html>";
}

bool WebViewController::Load(const std::string& url, std::function<void()> closed)
{
    const WebKitFunctions& w = WebKit();
    if (!w.loaded)
    {
        static bool s_Told = false;
        if (!s_Told)
            ErrorString("The web page view is not available: " + w.error);
        s_Told = true;
        return false;
    }
    m_Closed = std::move(closed);
    if (m_Window == nullptr)
    {
        GtkWidget* window = w.gtk_window_new(GTK_WINDOW_TOPLEVEL);
        auto* asWindow = reinterpret_cast<GtkWindow*>(window);
        w.gtk_window_set_title(asWindow, "Quelt");
        w.gtk_window_set_default_size(asWindow, 480, 640);
        w.gtk_window_set_position(asWindow, GTK_WIN_POS_CENTER);
        w.gtk_window_set_keep_above(asWindow, TRUE);
        // The page fills the window above a Close button.
        GtkWidget* box = w.gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        GtkWidget* view = w.webkit_web_view_new();
        GtkWidget* close = w.gtk_button_new_with_label("Close");
        w.gtk_box_pack_start(reinterpret_cast<GtkBox*>(box), view, TRUE, TRUE, 0);
        w.gtk_box_pack_start(reinterpret_cast<GtkBox*>(box), close, FALSE, FALSE, 0);
        w.gtk_container_add(reinterpret_cast<GtkContainer*>(window), box);
        w.g_signal_connect_data(close, "clicked", AsCallback(&WebViewController::OnCloseClicked), this,
                                nullptr, GConnectFlags(0));
        w.g_signal_connect_data(window, "destroy", AsCallback(&WebViewController::OnWindowDestroyed), this,
                                nullptr, GConnectFlags(0));
        w.g_signal_connect_data(view, "load-failed", AsCallback(&WebViewController::DidFailLoadWithError),
                                this, nullptr, GConnectFlags(0));
        w.gtk_widget_show_all(window);
        m_Window = window;
        m_WebView = view;
        m_CloseButton = close;
    }
    m_Failed = false;
    w.webkit_web_view_load_uri(reinterpret_cast<WebKitWebView*>(m_WebView), url.c_str());
    return true;
}

void WebViewController::Pump()
{
    if (m_Window == nullptr)
        return;
    const WebKitFunctions& w = WebKit();
    // What is pending now, within bounds: the frame loop goes on.
    for (int i = 0; i < 200 && m_Window != nullptr && w.g_main_context_iteration(nullptr, FALSE); ++i)
    {
    }
}

void WebViewController::Action()
{
    if (m_Window == nullptr)
        return;
    void* window = m_Window;
    m_Window = nullptr;
    m_WebView = nullptr;
    m_CloseButton = nullptr;
    const WebKitFunctions& w = WebKit();
    // The window's own "destroy" must not close it a second time.
    w.g_signal_handlers_disconnect_matched(window, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    w.gtk_widget_destroy(static_cast<GtkWidget*>(window));
    std::function<void()> closed = std::move(m_Closed);
    m_Closed = nullptr;
    if (closed)
        closed();
}

void WebViewController::OnCloseClicked(void*, void* self)
{
    static_cast<WebViewController*>(self)->Action();
}

void WebViewController::OnWindowDestroyed(void*, void* self)
{
    auto* page = static_cast<WebViewController*>(self);
    // The window went by itself (closed by the window manager).
    page->m_Window = nullptr;
    page->m_WebView = nullptr;
    page->m_CloseButton = nullptr;
    std::function<void()> closed = std::move(page->m_Closed);
    page->m_Closed = nullptr;
    if (closed)
        closed();
}

int WebViewController::DidFailLoadWithError(void* view, int, const char*, void* error, void* self)
{
    const WebKitFunctions& w = WebKit();
    const GError* reason = static_cast<const GError*>(error);
    // A load replaced by the next one is not a failure to show.
    if (reason != nullptr && reason->domain == w.webkit_network_error_quark() &&
        reason->code == WEBKIT_NETWORK_ERROR_CANCELLED)
        return FALSE;
    const std::string text =
        reason != nullptr && reason->message != nullptr ? reason->message : "unknown error";
    static_cast<WebViewController*>(self)->m_Failed = true;
    w.webkit_web_view_load_html(static_cast<WebKitWebView*>(view), ErrorPage(text).c_str(), nullptr);
    return TRUE;
}
