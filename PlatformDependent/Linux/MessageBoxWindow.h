#pragma once
// The message box's window on the display, kept by the box process through
// an X connection of its own while SDL's box is up (SDL shows it from a
// child process of its own and offers no hold on its window).
//
// SDL places a box with a parent window at the parent's position plus the
// centring, taken in the parent's parent's coordinates, and then converts
// that point from the parent's own coordinates to the screen's: the
// parent's position counts twice. Inside a window manager's frame the
// parent's position is its small offset in the frame; without a window
// manager the parent is a child of the root window and the box lands at
// twice the window's position, often off the screen. So once the box's
// window is mapped the keeper puts it where it belongs: centred over the
// parent (frames included), wholly inside the screen's usable area.
//
// Without a window manager nothing else gives the box the keyboard, and
// nothing shows its title: the keeper gives it the focus (and gives it back
// to the window that had it once the box has closed), and the box shows its
// title inside (IsManaged).
//
// A box nobody can reach must not hold the player, which waits for its
// answer. One withdrawn from the screen, which nothing brings back (where no
// window manager runs, its window unmapped by another program; under one,
// unmapped and no longer held by it: its WM_STATE gone or withdrawn; not
// SDL's own withdrawal as the box ends: MessageBoxDrawing.h), or one
// that a window manager neither shows nor holds within kBoxAppearSeconds of
// its window being made, is closed as the window manager's close button
// closes it, and Finish says why. A box the window manager hides and holds
// (minimised, alone or with the window it belongs to, or on a desktop not
// shown: its WM_STATE iconic) is the player's still: it stays, and when it
// is shown again the window manager gives it the keyboard. One whose window
// is destroyed ends SDL's box (its drawing fails: MessageBoxDrawing.h).

#include "PlatformDependent/Linux/MessageBoxPlacement.h"

#include <xcb/xcb.h>

#include <chrono>
#include <string>
#include <thread>

class BoxWindowKeeper
{
public:
    static constexpr double kBoxAppearSeconds = 10.0;

    // Connects to the display and sees whether a window manager manages
    // its windows.
    BoxWindowKeeper();
    ~BoxWindowKeeper();
    BoxWindowKeeper(const BoxWindowKeeper&) = delete;
    BoxWindowKeeper& operator=(const BoxWindowKeeper&) = delete;

    // A window manager manages the screen's windows (frames them and shows
    // their titles).
    bool IsManaged() const { return m_Managed; }

    // Watches for the box's window from now on, before SDL makes it: the
    // dialog transient for `parent`, or without one (0) the dialog titled
    // `title`. It goes centred over the parent, inside `area` (empty: the
    // whole screen).
    void Start(xcb_window_t parent, const std::string& title, const ScreenRect& area);
    // Once SDL's box has returned: stops watching and gives the keyboard
    // back to the window that had it. Why the keeper closed the box, when
    // its close reached the box's window; else empty. (The player may have
    // answered the box as its close came: SDL's answer wins.)
    std::string Finish();

private:
    void Watch();
    void Handle(const xcb_generic_event_t* event);
    bool IsTheBox(xcb_window_t window);
    void Found(xcb_window_t window);
    void Shown();
    // What the window manager's state of the box now says of it.
    void HeldOrWithdrawn();
    // The box's window is off the screen for good: closes the box, unless
    // SDL withdrew it as the box ends.
    void Withdrawn();
    void Place();
    // Closes the box unanswered, for the reason given.
    void GiveUp(const char* why);
    // The window's frame on the screen (the window itself where none holds
    // it); false when it is gone.
    bool OuterRect(xcb_window_t window, ScreenRect& rect);
    bool IsUnmapped(xcb_window_t window);
    // The window's WM_STATE (kWindowGone when it is gone, kNoWindowState
    // when it has none).
    enum WindowState : int
    {
        kWindowGone = -2,
        kNoWindowState = -1,
        kWithdrawnState = 0,
        kNormalState = 1,
        kIconicState = 3,
    };
    int WindowManagerState(xcb_window_t window);
    std::string Property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type);
    xcb_atom_t Atom(const char* name);
    void Sync();

    xcb_connection_t* m_Connection = nullptr;
    xcb_window_t m_Root = 0;
    bool m_Managed = false;
    xcb_atom_t m_WindowType = 0, m_DialogType = 0, m_Name = 0, m_Utf8 = 0, m_Protocols = 0, m_Delete = 0,
               m_State = 0;

    xcb_window_t m_Parent = 0;
    std::string m_Title;
    ScreenRect m_Area;
    int m_Stop[2] = {-1, -1}; // written to end the watch
    std::thread m_Watch;

    xcb_window_t m_Box = 0; // the box's window, once found
    std::chrono::steady_clock::time_point m_FoundAt;
    bool m_Shown = false;   // mapped once, placed
    bool m_Held = false;    // held by the window manager (WM_STATE normal or iconic) once
    bool m_Closing = false; // the keeper's close has been sent
    std::string m_GaveUp;   // why, once the close reached it
    // The focus before the box took it (without a window manager).
    bool m_TookFocus = false;
    xcb_window_t m_PreviousFocus = 0;
    uint8_t m_PreviousRevert = 0;
};
