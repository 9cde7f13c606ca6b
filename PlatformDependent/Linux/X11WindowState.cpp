#include "PlatformDependent/Linux/X11WindowState.h"

#include "Runtime/Utilities/DynamicLibrary.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>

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
    decltype(&::XFlush) Flush = nullptr;
    decltype(&::XCheckIfEvent) CheckIfEvent = nullptr;
    decltype(&::XFree) Free = nullptr;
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
        xlib.Resolve(functions->Flush, "XFlush");
        xlib.Resolve(functions->CheckIfEvent, "XCheckIfEvent");
        xlib.Resolve(functions->Free, "XFree");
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

// Does the window's atom list property `list` hold `atom`?
bool ListHoldsAtom(Display* display, Window window, const char* list, const char* atom)
{
    const Atom wanted = NamedAtom(display, atom);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    bool holds = false;
    if (X11().GetWindowProperty(display, window, NamedAtom(display, list), 0, 1024, False, XA_ATOM, &type,
                                &format, &count, &left, &data) == Success &&
        data != nullptr)
    {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && format == 32; ++i)
            holds = holds || atoms[i] == wanted;
    }
    if (data != nullptr)
        X11().Free(data);
    return holds;
}
} // namespace

void WatchWindowManagerState()
{
    if (X11().loaded)
        X11().EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool IsWindowManagerStateChange(const SDL_SysWMmsg& message)
{
    if (!X11().loaded || message.subsystem != SDL_SYSWM_X11)
        return false;
    const XEvent& event = message.msg.x11.event;
    return event.type == PropertyNotify &&
           event.xproperty.atom == NamedAtom(event.xproperty.display, "_NET_WM_STATE");
}

bool IsFullScreenByWindowManager(SDL_Window* window)
{
    Display* display = nullptr;
    Window x11Window = 0;
    return X11WindowOf(window, display, x11Window) &&
           ListHoldsAtom(display, x11Window, "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN");
}

bool ReadWindowSize(SDL_Window* window, int& width, int& height)
{
    Display* display = nullptr;
    Window x11Window = 0, root = 0;
    int x = 0, y = 0;
    unsigned wide = 0, high = 0, border = 0, depth = 0;
    if (!X11WindowOf(window, display, x11Window) ||
        X11().GetGeometry(display, x11Window, &root, &x, &y, &wide, &high, &border, &depth) == 0)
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
    XEvent unused;
    X11().CheckIfEvent(display, &unused, &NoteSizeEvent, reinterpret_cast<XPointer>(&seen));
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
    XWindowAttributes attributes, root;
    if (!X11WindowOf(window, display, x11Window) ||
        X11().GetWindowAttributes(display, x11Window, &attributes) == 0 ||
        X11().GetWindowAttributes(display, attributes.root, &root) == 0)
        return ScreenFilling::kWindowSystem;
    // A window manager is the one client that redirects the root window's
    // children's requests to itself.
    if ((root.all_event_masks & SubstructureRedirectMask) == 0)
        return ScreenFilling::kWindow;
    return ListHoldsAtom(display, attributes.root, "_NET_SUPPORTED", "_NET_WM_STATE_FULLSCREEN")
               ? ScreenFilling::kWindowSystem
               : ScreenFilling::kNobody;
}

bool ReadWindowPlace(SDL_Window* window, SDL_Rect& place)
{
    Display* display = nullptr;
    Window x11Window = 0, child = 0;
    XWindowAttributes attributes;
    int x = 0, y = 0;
    if (!X11WindowOf(window, display, x11Window) ||
        X11().GetWindowAttributes(display, x11Window, &attributes) == 0 ||
        X11().TranslateCoordinates(display, x11Window, attributes.root, 0, 0, &x, &y, &child) == 0)
        return false;
    place = SDL_Rect{x, y, attributes.width, attributes.height};
    return true;
}

bool PlaceWindow(SDL_Window* window, const SDL_Rect& place)
{
    Display* display = nullptr;
    Window x11Window = 0;
    if (!X11WindowOf(window, display, x11Window) || place.w <= 0 || place.h <= 0)
        return false;
    X11().MoveResizeWindow(display, x11Window, place.x, place.y, static_cast<unsigned>(place.w),
                           static_cast<unsigned>(place.h));
    X11().RaiseWindow(display, x11Window);
    X11().Flush(display);
    return true;
}
