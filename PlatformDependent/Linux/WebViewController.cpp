/*
 * Shows a web page in a GTK window of its own, calling WebKitGTK through pointers looked up at run
 * time. Load brings the library up through WebKit(), keeps the closed callback and has Show build
 * the window or reuse the one that is up. Pump then runs GTK's pending events, out of which the
 * static handlers come back into the object. A click on Close, a window that goes by itself and a
 * connection lost in Pump end alike in Closed, which runs the callback. A null m_Window means that
 * no page is up, and Show, Pump and Action go by it.
 */
#include "PlatformDependent/Linux/WebViewController.h"

#include "PlatformDependent/Linux/X11WindowState.h"
#include "Runtime/Utilities/DynamicLibrary.h"
#include "Runtime/Utilities/LogAssert.h"

#include <webkit2/webkit2.h>

namespace
{
// The list is expanded twice, once to declare a pointer for each name and once to look it up. A
// function added here thus gets both, and a name the library lacks keeps the whole view from
// loading.
#define QUELT_WEBKIT_FUNCTIONS(X)                                                                            \
    X(gtk_init_check)                                                                                        \
    X(gdk_display_get_default)                                                                               \
    X(g_type_check_instance_is_a)                                                                            \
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
    // True only where error stayed empty: the listed functions were found and GTK started.
    bool loaded = false;
    std::string error;
// The type comes from the library's header; decltype does not evaluate its operand, so naming the
// function here creates no link-time need for the library.
#define QUELT_WEBKIT_DECLARE(name) decltype(&::name) name = nullptr;
    QUELT_WEBKIT_FUNCTIONS(QUELT_WEBKIT_DECLARE)
#undef QUELT_WEBKIT_DECLARE
    // GDK's X11 part (its header would bring Xlib's macros here): GTK's own
    // connection to the X server, where it runs on X11.
    GType (*gdk_x11_display_get_type)() = nullptr;
    _XDisplay* (*gdk_x11_display_get_xdisplay)(GdkDisplay*) = nullptr;
};

// GTK's connection to the X server; null where GTK runs on another window
// system.
_XDisplay* GtkXDisplay(const WebKitFunctions& w)
{
    GdkDisplay* display = w.gdk_display_get_default();
    // The order matters: the pointers are tested before the type function is called, and the
    // display's type is checked before it is handed to a function that takes X11 displays only.
    if (display == nullptr || w.gdk_x11_display_get_type == nullptr ||
        w.gdk_x11_display_get_xdisplay == nullptr ||
        !w.g_type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(display),
                                      w.gdk_x11_display_get_type()))
        return nullptr;
    return w.gdk_x11_display_get_xdisplay(display);
}

// Loads the library and starts GTK on the first call. GTK opens a connection
// of its own to the X server: the player's handlers of Xlib's errors stay
// (StartLibraryOnOwnDisplay).
const WebKitFunctions& WebKit()
{
    // Runs once for the process, and a failure is kept as well: later calls get the same table
    // with its error and do not try again. The table is never freed, so references to it stay
    // valid.
    static const WebKitFunctions* s_Functions = []
    {
        auto* functions = new WebKitFunctions();
        DynamicLibrary library(WebViewController::kLibraryName);
#define QUELT_WEBKIT_RESOLVE(name) library.Resolve(functions->name, #name);
        QUELT_WEBKIT_FUNCTIONS(QUELT_WEBKIT_RESOLVE)
#undef QUELT_WEBKIT_RESOLVE
        functions->error = library.GetError();
        if (library.IsComplete())
        {
            // Looked up apart from the list above, since these two may be missing: their absence
            // leaves the pointers null and puts nothing in error, and GtkXDisplay then answers
            // null.
            DynamicLibrary x11Part(WebViewController::kLibraryName);
            x11Part.Resolve(functions->gdk_x11_display_get_type, "gdk_x11_display_get_type");
            x11Part.Resolve(functions->gdk_x11_display_get_xdisplay, "gdk_x11_display_get_xdisplay");
            bool started = false;
            StartLibraryOnOwnDisplay(
                [&]() -> _XDisplay*
                {
                    // Kept in a variable of its own because a null display has two meanings: GTK
                    // did not start, or it runs on something other than X11, which is no failure.
                    // Unlike gtk_init, gtk_init_check returns when it fails instead of ending the
                    // program.
                    started = functions->gtk_init_check(nullptr, nullptr);
                    return started ? GtkXDisplay(*functions) : nullptr;
                });
            if (!started)
                functions->error = "GTK could not reach the display";
        }
        functions->loaded = functions->error.empty();
        return functions;
    }();
    return *s_Functions;
}
#undef QUELT_WEBKIT_FUNCTIONS

// GObject stores handlers of any signature as GCallback and passes the signal's own arguments
// first and the connected data last, hence self at the end of each handler's parameters.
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
    // One pass over the input, so the ampersand of an entity just written is not escaped again.
    // The reason a<b grows from 3 characters to 6. Bytes of multi-byte UTF-8 characters match no
    // case and are copied unchanged.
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
    if (!w.loaded || IsLibraryDisplayClosed())
    {
        // Shared by all controllers: the reason is logged once per process, though each call still
        // answers false.
        static bool s_Told = false;
        if (!s_Told)
            ErrorString("The web page view is not available: " +
                        (w.loaded ? std::string("its connection to the display broke") : w.error));
        s_Told = true;
        return false;
    }
    // Replaced only after the check above, so a refused load leaves the callback of a page already
    // up. The callback replaced here is dropped without being run.
    m_Closed = std::move(closed);
    // A connection that breaks meanwhile takes the page with it.
    if (!CallOnLibraryDisplay([&] { Show(url); }))
    {
        // The caller learns of this failure from the answer, so the callback is dropped unrun,
        // unlike in Pump.
        Forget();
        m_Closed = nullptr;
        return false;
    }
    return true;
}

void WebViewController::Show(const std::string& url)
{
    const WebKitFunctions& w = WebKit();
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
        // Each handler gets this as its data; Action later finds the window's handler by that
        // pointer.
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
    // A reused window may still carry the failure of its last page. The load only starts here; its
    // failure is reported later, through the handler.
    m_Failed = false;
    w.webkit_web_view_load_uri(reinterpret_cast<WebKitWebView*>(m_WebView), url.c_str());
}

void WebViewController::Pump()
{
    // Tested before WebKit() is called, so pumping without a page does not load the library.
    if (m_Window == nullptr)
        return;
    const WebKitFunctions& w = WebKit();
    // What is pending now, within bounds: the frame loop goes on. GTK's
    // connection breaking meanwhile (the X server ended, or another program
    // broke it) takes the page away, as a close does.
    if (!CallOnLibraryDisplay(
            [&]
            {
                // With FALSE the iteration does not wait and answers whether it dispatched
                // anything, so the loop ends once nothing is pending, or after 200 rounds.
                // m_Window is tested each round because an event may have closed the page.
                for (int i = 0; i < 200 && m_Window != nullptr && w.g_main_context_iteration(nullptr, FALSE);
                     ++i)
                {
                }
            }))
        Closed();
}

void WebViewController::Action()
{
    if (m_Window == nullptr)
        return;
    void* window = m_Window;
    // Clears the members before the widgets are destroyed, which is why the window is held in a
    // local.
    Forget();
    const WebKitFunctions& w = WebKit();
    // The window's own "destroy" must not close it a second time.
    CallOnLibraryDisplay(
        [&]
        {
            // Only the data is matched; the zeros and nulls for signal, detail, closure and
            // function are ignored under this mask.
            w.g_signal_handlers_disconnect_matched(window, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
            w.gtk_widget_destroy(static_cast<GtkWidget*>(window));
        });
    Closed();
}

// Drops the pointers without destroying any widget, and leaves m_Failed and m_Closed as they are.
void WebViewController::Forget()
{
    m_Window = nullptr;
    m_WebView = nullptr;
    m_CloseButton = nullptr;
}

void WebViewController::Closed()
{
    Forget();
    // Moved out before the call, so a callback that loads another page can set a new m_Closed
    // without losing it here. A second Closed finds nothing to run.
    std::function<void()> closed = std::move(m_Closed);
    m_Closed = nullptr;
    if (closed)
        closed();
}

void WebViewController::OnCloseClicked(void*, void* self)
{
    // The click is dispatched from Pump's loop, so Action's CallOnLibraryDisplay runs nested
    // inside Pump's.
    static_cast<WebViewController*>(self)->Action();
}

void WebViewController::OnWindowDestroyed(void*, void* self)
{
    // The window went by itself (closed by the window manager).
    static_cast<WebViewController*>(self)->Closed();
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
    // Stays set while the error page loads, as that load does not go through Show.
    static_cast<WebViewController*>(self)->m_Failed = true;
    w.webkit_web_view_load_html(static_cast<WebKitWebView*>(view), ErrorPage(text).c_str(), nullptr);
    // TRUE marks the failure as handled, which keeps WebKit from putting up its own error page
    // instead.
    return TRUE;
}
