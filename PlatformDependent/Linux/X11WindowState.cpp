#include "PlatformDependent/Linux/X11WindowState.h"

#include "PlatformDependent/Linux/ThreadPriorities.h"
#include "PlatformDependent/Linux/X11ErrorText.h"
#include "Runtime/Utilities/DynamicLibrary.h"
#include "Runtime/Utilities/LogAssert.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <atomic>
#include <csetjmp>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <unistd.h>

namespace
{
// The functions of Xlib and of SDL's window system part used here.
struct X11Functions
{
    decltype(&::XInternAtom) InternAtom = nullptr;
    decltype(&::XGetWindowProperty) GetWindowProperty = nullptr;
    decltype(&::XGetWindowAttributes) GetWindowAttributes = nullptr;
    decltype(&::XGetGeometry) GetGeometry = nullptr;
    decltype(&::XTranslateCoordinates) TranslateCoordinates = nullptr;
    decltype(&::XMoveResizeWindow) MoveResizeWindow = nullptr;
    decltype(&::XRaiseWindow) RaiseWindow = nullptr;
    decltype(&::XSelectInput) SelectInput = nullptr;
    decltype(&::XGetInputFocus) GetInputFocus = nullptr;
    decltype(&::XSetInputFocus) SetInputFocus = nullptr;
    decltype(&::XFlush) Flush = nullptr;
    decltype(&::XCheckIfEvent) CheckIfEvent = nullptr;
    decltype(&::XFree) Free = nullptr;
    decltype(&::XSetErrorHandler) SetErrorHandler = nullptr;
    decltype(&::XSetIOErrorHandler) SetIOErrorHandler = nullptr;
    decltype(&::XGetErrorText) GetErrorText = nullptr;
    // Since libX11 1.7; without it Xlib ends the process at an I/O error
    // that no call on the display is there to leave (CallOnWindowDisplay).
    decltype(&::XSetIOErrorExitHandler) SetIOErrorExitHandler = nullptr;
    decltype(&::SDL_GetWindowWMInfo) GetWindowWMInfo = nullptr;
    decltype(&::SDL_EventState) EventState = nullptr;
    bool loaded = false;
};

const X11Functions& X11()
{
    static const X11Functions* s_Functions = []
    {
        auto* functions = new X11Functions();
        DynamicLibrary xlib("libX11.so.6");
        xlib.Resolve(functions->InternAtom, "XInternAtom");
        xlib.Resolve(functions->GetWindowProperty, "XGetWindowProperty");
        xlib.Resolve(functions->GetWindowAttributes, "XGetWindowAttributes");
        xlib.Resolve(functions->GetGeometry, "XGetGeometry");
        xlib.Resolve(functions->TranslateCoordinates, "XTranslateCoordinates");
        xlib.Resolve(functions->MoveResizeWindow, "XMoveResizeWindow");
        xlib.Resolve(functions->RaiseWindow, "XRaiseWindow");
        xlib.Resolve(functions->SelectInput, "XSelectInput");
        xlib.Resolve(functions->GetInputFocus, "XGetInputFocus");
        xlib.Resolve(functions->SetInputFocus, "XSetInputFocus");
        xlib.Resolve(functions->Flush, "XFlush");
        xlib.Resolve(functions->CheckIfEvent, "XCheckIfEvent");
        xlib.Resolve(functions->Free, "XFree");
        xlib.Resolve(functions->SetErrorHandler, "XSetErrorHandler");
        xlib.Resolve(functions->SetIOErrorHandler, "XSetIOErrorHandler");
        xlib.Resolve(functions->GetErrorText, "XGetErrorText");
        DynamicLibrary("libX11.so.6").Resolve(functions->SetIOErrorExitHandler, "XSetIOErrorExitHandler");
        DynamicLibrary sdl("libSDL2-2.0.so.0");
        sdl.Resolve(functions->GetWindowWMInfo, "SDL_GetWindowWMInfo");
        sdl.Resolve(functions->EventState, "SDL_EventState");
        functions->loaded = xlib.IsComplete() && sdl.IsComplete();
        return functions;
    }();
    return *s_Functions;
}

Atom NamedAtom(Display* display, const char* name)
{
    return X11().InternAtom(display, name, False);
}

// The window's X11 display and window; false off X11.
bool X11WindowOf(SDL_Window* window, Display*& display, Window& x11Window)
{
    if (!X11().loaded || window == nullptr)
        return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (X11().GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return false;
    display = info.info.x11.display;
    x11Window = info.info.x11.window;
    return true;
}

// Runs call(display, x11Window) for the window on its display
// (CallOnWindowDisplay); false off X11, or where the display closed.
template <class Call> bool CallOnX11Window(SDL_Window* window, Call&& call)
{
    Display* display = nullptr;
    Window x11Window = 0;
    return X11WindowOf(window, display, x11Window) && CallOnWindowDisplay([&] { call(display, x11Window); });
}

// What the error handlers know of the watched window (written on the main
// thread; the handlers run on the thread of the Xlib call that met the error).
std::atomic<Display*> gWatchedDisplay{nullptr}; // the watched window's
std::atomic<unsigned long> gWatchedWindow{0};   // the watched window (0: none)
std::atomic<Display*> gHandledDisplay{nullptr}; // the display whose I/O error the process survives
std::atomic<bool> gDisplayClosed{false};
std::atomic<bool> gWindowDestroyed{false};
// The connection of a library of its own (StartLibraryOnOwnDisplay).
std::atomic<Display*> gLibraryDisplay{nullptr};
std::atomic<bool> gLibraryDisplayClosed{false};
int gStatusWithoutWindow = 1;
// The innermost CallOnWindowDisplay of this thread, which the display's I/O
// error leaves (none: null).
thread_local sigjmp_buf* gDisplayCall = nullptr;
// The first X error passed over: written once by the handler, taken once.
enum IgnoredXErrorState
{
    kNoIgnoredXError,
    kIgnoredXErrorWriting,
    kIgnoredXErrorWritten,
    kIgnoredXErrorTaken,
};
std::atomic<int> gIgnoredXErrorState{kNoIgnoredXError};
char gIgnoredXError[320];

// No request to the display here (Xlib holds it): flags only. An error of
// the library's connection (StartLibraryOnOwnDisplay) is one of the others.
int OnXError(Display* display, XErrorEvent* error)
{
    const unsigned long window = gWatchedWindow.load();
    if (window != 0 && display == gWatchedDisplay.load() && error->resourceid == window &&
        IsGoneDrawableError(*error))
    {
        gWindowDestroyed = true;
        return 0;
    }
    int none = kNoIgnoredXError;
    if (gIgnoredXErrorState.compare_exchange_strong(none, kIgnoredXErrorWriting))
    {
        char text[160] = "";
        X11().GetErrorText(display, error->error_code, text, sizeof(text));
        DescribeXError(*error, text, gIgnoredXError, sizeof(gIgnoredXError));
        gIgnoredXErrorState = kIgnoredXErrorWritten;
    }
    return 0;
}

// Once a connection has broken, Xlib sends nothing more on it: its requests
// pile up until the next one finds no room and crashes, and a wait for an
// event never ends. So the call on the display that met the error is left
// at once, back to its CallOnWindowDisplay (only C code, SDL's and Xlib's,
// lies between; the display stays locked to this thread, and nothing
// calls on it any more). Outside such a call, the display whose error the
// process survives goes on with Xlib's exit handler, ours, which returns.
// The same for the library's connection, whose closing is the library's
// loss. Another display's error (before the window was watched: SDL's video
// start, the window being made) ends the process here, with a line of its
// own and without the libraries' teardown, as Xlib's own exit(1) would but
// for the status.
int OnXIOError(Display* display)
{
    const bool window = display != nullptr && display == gHandledDisplay.load();
    if (window || (display != nullptr && display == gLibraryDisplay.load()))
    {
        (window ? gDisplayClosed : gLibraryDisplayClosed) = true;
        if (gDisplayCall != nullptr)
            siglongjmp(*gDisplayCall, 1);
        return 0;
    }
    const char* name = std::getenv("DISPLAY");
    ConsolePrintf("No window can be shown: the display (DISPLAY=%s) went away before the window was up\n",
                  name != nullptr ? name : "");
    LiftThreadsToTheProcessPriority();
    _exit(gStatusWithoutWindow);
}

void OnXIOErrorExit(Display*, void*) {}

// Which of the atoms named in `names` (up to eight) the window's atom list
// property `list` holds: bit i for names[i]. (Called on the display:
// CallOnWindowDisplay.)
unsigned AtomsHeld(Display* display, Window window, const char* list,
                   std::initializer_list<const char*> names)
{
    Atom wanted[8] = {};
    size_t named = 0;
    for (const char* name : names)
        if (named < std::size(wanted))
            wanted[named++] = NamedAtom(display, name);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    unsigned held = 0;
    if (X11().GetWindowProperty(display, window, NamedAtom(display, list), 0, 1024, False, XA_ATOM, &type,
                                &format, &count, &left, &data) == Success &&
        data != nullptr)
    {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && format == 32; ++i)
            for (size_t n = 0; n < named; ++n)
                if (atoms[i] == wanted[n])
                    held |= 1u << n;
    }
    if (data != nullptr)
        X11().Free(data);
    return held;
}

bool ListHoldsAtom(Display* display, Window window, const char* list, const char* atom)
{
    return AtomsHeld(display, window, list, {atom}) != 0;
}

// Whether a window manager runs on the window's screen, and the screen's
// root; false when they cannot be read. (Called on the display.)
bool ReadScreenManaged(Display* display, Window window, Window& root, bool& managed)
{
    XWindowAttributes attributes, rootAttributes;
    if (X11().GetWindowAttributes(display, window, &attributes) == 0 ||
        X11().GetWindowAttributes(display, attributes.root, &rootAttributes) == 0)
        return false;
    root = attributes.root;
    // A window manager is the one client that redirects the root window's
    // children's requests to itself.
    managed = (rootAttributes.all_event_masks & SubstructureRedirectMask) != 0;
    return true;
}

// Runs the call unless the connection has closed, and leaves it at the
// closing of any connection inside it (OnXIOError).
bool CallLeftAtClosing(const std::atomic<bool>& closed, void (*call)(void* data), void* data)
{
    if (closed.load())
        return false;
    sigjmp_buf here;
    sigjmp_buf* const outer = gDisplayCall;
    if (sigsetjmp(here, 0) != 0)
    {
        gDisplayCall = outer;
        return false;
    }
    gDisplayCall = &here;
    call(data);
    gDisplayCall = outer;
    return true;
}
} // namespace

bool CallOnWindowDisplay(void (*call)(void* data), void* data)
{
    return CallLeftAtClosing(gDisplayClosed, call, data);
}

bool CallOnLibraryDisplay(void (*call)(void* data), void* data)
{
    return CallLeftAtClosing(gLibraryDisplayClosed, call, data);
}

_XDisplay* StartLibraryOnOwnDisplay(_XDisplay* (*start)(void* data), void* data)
{
    if (!X11().loaded)
        return start(data);
    // The handlers in place now, read by putting ours in for a moment (an
    // error meanwhile goes to them).
    const XErrorHandler error = X11().SetErrorHandler(&OnXError);
    X11().SetErrorHandler(error);
    const XIOErrorHandler io = X11().SetIOErrorHandler(&OnXIOError);
    X11().SetIOErrorHandler(io);
    Display* const display = start(data);
    X11().SetErrorHandler(error);
    X11().SetIOErrorHandler(io);
    if (display == nullptr)
        return nullptr;
    gLibraryDisplayClosed = false;
    // Its closing outside a call on it then ends nothing either.
    if (X11().SetIOErrorExitHandler != nullptr)
        X11().SetIOErrorExitHandler(display, &OnXIOErrorExit, nullptr);
    gLibraryDisplay = display;
    return display;
}

bool IsLibraryDisplayClosed()
{
    return gLibraryDisplayClosed.load();
}

void WatchWindowManagerState()
{
    if (X11().loaded)
        X11().EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool IsWindowManagerStateChange(const SDL_SysWMmsg& message)
{
    if (!X11().loaded || message.subsystem != SDL_SYSWM_X11 || message.msg.x11.event.type != PropertyNotify)
        return false;
    const XPropertyEvent& property = message.msg.x11.event.xproperty;
    bool change = false;
    CallOnWindowDisplay([&] { change = property.atom == NamedAtom(property.display, "_NET_WM_STATE"); });
    return change;
}

bool ReadWindowManagerState(SDL_Window* window, WindowManagerState& state)
{
    unsigned held = 0;
    if (!CallOnX11Window(window,
                         [&](Display* display, Window x11Window)
                         {
                             held = AtomsHeld(display, x11Window, "_NET_WM_STATE",
                                              {"_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_MAXIMIZED_VERT",
                                               "_NET_WM_STATE_MAXIMIZED_HORZ"});
                         }))
        return false;
    state.fullScreen = (held & 1u) != 0;
    state.maximised = (held & 6u) == 6u;
    return true;
}

bool ReadWindowSize(SDL_Window* window, int& width, int& height)
{
    Display* display = nullptr;
    Window x11Window = 0, root = 0;
    int x = 0, y = 0;
    unsigned wide = 0, high = 0, border = 0, depth = 0;
    bool read = false;
    if (X11WindowOf(window, display, x11Window))
        CallOnWindowDisplay(
            [&] {
                read =
                    X11().GetGeometry(display, x11Window, &root, &x, &y, &wide, &high, &border, &depth) != 0;
            });
    if (!read)
        return false;
    width = static_cast<int>(wide);
    height = static_cast<int>(high);
    return true;
}

namespace
{
// The size events of one window that a look through the queue saw.
struct SizeEventsSeen
{
    Window window = 0;
    int width = 0;
    int height = 0;
    bool seen = false;
};

// Notes a size event of the window and takes no event out of the queue.
Bool NoteSizeEvent(Display*, XEvent* event, XPointer argument)
{
    auto& seen = *reinterpret_cast<SizeEventsSeen*>(argument);
    if (event->type == ConfigureNotify && event->xconfigure.window == seen.window)
    {
        seen.width = event->xconfigure.width;
        seen.height = event->xconfigure.height;
        seen.seen = true;
    }
    return False;
}
} // namespace

bool PeekWindowSizeChange(SDL_Window* window, int& width, int& height)
{
    Display* display = nullptr;
    SizeEventsSeen seen;
    if (!X11WindowOf(window, display, seen.window))
        return false;
    // It looks through the queue, takes in what the connection has already
    // received and looks again (the newest event is seen last), and leaves
    // every event where it is.
    CallOnWindowDisplay(
        [&]
        {
            XEvent unused;
            X11().CheckIfEvent(display, &unused, &NoteSizeEvent, reinterpret_cast<XPointer>(&seen));
        });
    if (!seen.seen)
        return false;
    width = seen.width;
    height = seen.height;
    return true;
}

bool IsWindowSizeChange(const SDL_SysWMmsg& message, SDL_Window* window, int& width, int& height)
{
    if (!X11().loaded || message.subsystem != SDL_SYSWM_X11 || message.msg.x11.event.type != ConfigureNotify)
        return false;
    Display* display = nullptr;
    Window x11Window = 0;
    const XConfigureEvent& configure = message.msg.x11.event.xconfigure;
    if (!X11WindowOf(window, display, x11Window) || configure.window != x11Window)
        return false;
    width = configure.width;
    height = configure.height;
    return true;
}

ScreenFilling HowWindowFillsScreen(SDL_Window* window)
{
    Display* display = nullptr;
    Window x11Window = 0;
    ScreenFilling filling = ScreenFilling::kWindowSystem;
    if (!X11WindowOf(window, display, x11Window))
        return filling;
    CallOnWindowDisplay(
        [&]
        {
            Window root = 0;
            bool managed = false;
            if (!ReadScreenManaged(display, x11Window, root, managed))
                return;
            if (!managed)
                filling = ScreenFilling::kWindow;
            else if (!ListHoldsAtom(display, root, "_NET_SUPPORTED", "_NET_WM_STATE_FULLSCREEN"))
                filling = ScreenFilling::kNobody;
        });
    return filling;
}

bool ReadWindowPlace(SDL_Window* window, SDL_Rect& place)
{
    Display* display = nullptr;
    Window x11Window = 0;
    bool read = false;
    if (X11WindowOf(window, display, x11Window))
        CallOnWindowDisplay(
            [&]
            {
                Window child = 0;
                XWindowAttributes attributes;
                int x = 0, y = 0;
                if (X11().GetWindowAttributes(display, x11Window, &attributes) == 0 ||
                    X11().TranslateCoordinates(display, x11Window, attributes.root, 0, 0, &x, &y, &child) ==
                        0)
                    return;
                place = SDL_Rect{x, y, attributes.width, attributes.height};
                read = true;
            });
    return read;
}

bool PlaceWindow(SDL_Window* window, const SDL_Rect& place)
{
    Display* display = nullptr;
    Window x11Window = 0;
    if (!X11WindowOf(window, display, x11Window) || place.w <= 0 || place.h <= 0)
        return false;
    return CallOnWindowDisplay(
        [&]
        {
            X11().MoveResizeWindow(display, x11Window, place.x, place.y, static_cast<unsigned>(place.w),
                                   static_cast<unsigned>(place.h));
            X11().RaiseWindow(display, x11Window);
            X11().Flush(display);
        });
}

bool WatchWindowSight(SDL_Window* window)
{
    bool watched = false;
    CallOnX11Window(window,
                    [&](Display* display, Window x11Window)
                    {
                        // Beside the events SDL asked for.
                        XWindowAttributes attributes;
                        if (X11().GetWindowAttributes(display, x11Window, &attributes) == 0)
                            return;
                        X11().SelectInput(display, x11Window,
                                          attributes.your_event_mask | VisibilityChangeMask);
                        X11().Flush(display);
                        watched = true;
                    });
    return watched;
}

WindowSightChange GetWindowSightChange(const SDL_SysWMmsg& message, SDL_Window* window)
{
    if (!X11().loaded || message.subsystem != SDL_SYSWM_X11)
        return WindowSightChange::kNone;
    const XEvent& event = message.msg.x11.event;
    if (event.type != UnmapNotify && event.type != VisibilityNotify)
        return WindowSightChange::kNone;
    Display* display = nullptr;
    Window x11Window = 0;
    if (!X11WindowOf(window, display, x11Window) || event.xany.window != x11Window)
        return WindowSightChange::kNone;
    if (event.type == UnmapNotify)
        return WindowSightChange::kUnmapped;
    return event.xvisibility.state == VisibilityFullyObscured ? WindowSightChange::kCovered
                                                              : WindowSightChange::kUncovered;
}

bool GiveFocusWhereNobodyHasIt(SDL_Window* window)
{
    bool given = false;
    CallOnX11Window(window,
                    [&](Display* display, Window x11Window)
                    {
                        Window root = 0, focus = 0;
                        bool managed = true;
                        int revert = 0;
                        if (!ReadScreenManaged(display, x11Window, root, managed) || managed)
                            return;
                        X11().GetInputFocus(display, &focus, &revert);
                        // The root holds the focus where a focused window
                        // set to revert to its parent went (a box that
                        // closed, one another program focused so, unmapped):
                        // the keyboard then reaches no window.
                        if (focus != None && focus != PointerRoot && focus != root)
                            return;
                        X11().SetInputFocus(display, x11Window, RevertToNone, CurrentTime);
                        X11().Flush(display);
                        given = true;
                    });
    return given;
}

bool InstallDisplayErrorHandlers(int statusWithoutWindow)
{
    // A new start of the window system: what was seen of an earlier one's
    // display is not this one's.
    gWatchedDisplay = nullptr;
    gWatchedWindow = 0;
    gHandledDisplay = nullptr;
    gDisplayClosed = false;
    gWindowDestroyed = false;
    gStatusWithoutWindow = statusWithoutWindow;
    if (!X11().loaded)
        return false;
    X11().SetErrorHandler(&OnXError);
    X11().SetIOErrorHandler(&OnXIOError);
    return true;
}

void WatchWindowLoss(SDL_Window* window)
{
    gWatchedWindow = 0;
    gWindowDestroyed = false;
    Display* display = nullptr;
    Window x11Window = 0;
    if (!X11WindowOf(window, display, x11Window))
        return;
    if (display != gHandledDisplay.load() && X11().SetIOErrorExitHandler != nullptr)
    {
        X11().SetIOErrorExitHandler(display, &OnXIOErrorExit, nullptr);
        gHandledDisplay = display;
        gDisplayClosed = false;
    }
    gWatchedDisplay = display;
    gWatchedWindow = x11Window;
}

WindowLoss GetWindowLoss()
{
    if (gDisplayClosed.load())
        return WindowLoss::kDisplayClosed;
    return gWindowDestroyed.load() ? WindowLoss::kWindowDestroyed : WindowLoss::kNone;
}

bool IsWatchedWindowDestroyed(const SDL_SysWMmsg& message)
{
    if (!X11().loaded || message.subsystem != SDL_SYSWM_X11 || message.msg.x11.event.type != DestroyNotify)
        return false;
    const XDestroyWindowEvent& destroyed = message.msg.x11.event.xdestroywindow;
    const unsigned long window = gWatchedWindow.load();
    if (window == 0 || destroyed.window != window || destroyed.display != gWatchedDisplay.load())
        return false;
    gWindowDestroyed = true;
    return true;
}

std::string TakeIgnoredXError()
{
    int written = kIgnoredXErrorWritten;
    if (!gIgnoredXErrorState.compare_exchange_strong(written, kIgnoredXErrorTaken))
        return std::string();
    return gIgnoredXError;
}
