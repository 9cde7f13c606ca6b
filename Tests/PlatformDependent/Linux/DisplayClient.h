#pragma once
// An X client of the window tests' own: a window over the player's, the
// screen's pixels, the other clients' top-level windows (found, their frames,
// moved, minimised, shown again, hidden, closed, destroyed, given the
// keyboard or asked which has it, their window manager's state), the desktop shown, the mouse and
// the keyboard on them, and a window manager that does nothing.

#include "Tests/TestSupport/PngImage.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A client of the display: one window of a single colour, and what the
// screen shows.
class CoveringClient
{
public:
    CoveringClient()
    {
        m_Connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_Connection) != 0)
            return;
        m_Screen = xcb_setup_roots_iterator(xcb_get_setup(m_Connection)).data;
    }
    ~CoveringClient()
    {
        if (m_Connection != nullptr)
            xcb_disconnect(m_Connection);
    }
    bool IsConnected() const { return m_Screen != nullptr; }

    // Shows the window (magenta, not managed) at x, y with the size given.
    void Show(int x, int y, int width, int height)
    {
        if (m_Window == 0)
        {
            m_Window = xcb_generate_id(m_Connection);
            const uint32_t values[] = {0xff00ff, 1};
            xcb_create_window(m_Connection, XCB_COPY_FROM_PARENT, m_Window, m_Screen->root,
                              static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(width),
                              static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              m_Screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        }
        MoveTo(x, y);
        xcb_map_window(m_Connection, m_Window);
        Sync();
    }
    void MoveTo(int x, int y)
    {
        const uint32_t position[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
        xcb_configure_window(m_Connection, m_Window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
        Sync();
    }
    void Hide()
    {
        xcb_unmap_window(m_Connection, m_Window);
        Sync();
    }

    // The screen's pixels in the rectangle, top row first (a 24-bit screen).
    RGBAImage Capture(int x, int y, int width, int height)
    {
        RGBAImage image;
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            m_Connection,
            xcb_get_image(m_Connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_Screen->root, static_cast<int16_t>(x),
                          static_cast<int16_t>(y), static_cast<uint16_t>(width),
                          static_cast<uint16_t>(height), ~0u),
            nullptr);
        if (reply == nullptr)
            return image;
        const int length = xcb_get_image_data_length(reply);
        if (length >= width * height * 4)
        {
            const uint8_t* data = xcb_get_image_data(reply);
            image.width = width;
            image.height = height;
            image.pixels.resize(static_cast<size_t>(width) * height * 4);
            for (size_t i = 0; i < image.pixels.size(); i += 4)
            {
                // Blue, green, red and an unused byte.
                image.pixels[i + 0] = data[i + 2];
                image.pixels[i + 1] = data[i + 1];
                image.pixels[i + 2] = data[i + 0];
                image.pixels[i + 3] = 255;
            }
        }
        std::free(reply);
        return image;
    }

    // The top-level window titled so (WM_NAME), mapped (or, unless
    // mappedOnly, not yet), or one a window manager's frame holds, but for
    // `passed` (another of that title); 0 when there is none.
    xcb_window_t FindWindow(const std::string& title, xcb_window_t passed = 0, bool mappedOnly = true)
    {
        return FindWindowIn(m_Screen->root, title, passed, mappedOnly, 2);
    }
    // Asks the window manager to make the window fill the screen, or not, as
    // its own key does (a client message to the root window).
    void SetFullScreen(xcb_window_t window, bool full)
    {
        AskWindowManagerState(window, full, "_NET_WM_STATE_FULLSCREEN", nullptr);
    }
    // Asks the window manager to maximise the window, or not, as its
    // maximise button does.
    void SetMaximised(xcb_window_t window, bool maximised)
    {
        AskWindowManagerState(window, maximised, "_NET_WM_STATE_MAXIMIZED_VERT",
                              "_NET_WM_STATE_MAXIMIZED_HORZ");
    }
    // Waits (a guard against a hang, not a timing check) until the display
    // shows a top-level window of that title; 0 when none came.
    xcb_window_t WaitForWindow(const std::string& title, double seconds = 60.0, xcb_window_t passed = 0)
    {
        for (int i = 0; i < seconds * 50; ++i)
        {
            if (const xcb_window_t window = FindWindow(title, passed))
                return window;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }
    // The window's place on the screen and size: x, y, width, height.
    bool Geometry(xcb_window_t window, int (&rect)[4])
    {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(m_Connection, xcb_get_geometry(m_Connection, window), nullptr);
        if (geometry == nullptr)
            return false;
        rect[0] = geometry->x;
        rect[1] = geometry->y;
        rect[2] = geometry->width;
        rect[3] = geometry->height;
        std::free(geometry);
        return true;
    }
    // The window's place on the screen (from its top left) and size.
    bool PlaceOnScreen(xcb_window_t window, int (&rect)[4])
    {
        xcb_translate_coordinates_reply_t* place = xcb_translate_coordinates_reply(
            m_Connection, xcb_translate_coordinates(m_Connection, window, m_Screen->root, 0, 0), nullptr);
        if (place == nullptr || !Geometry(window, rect))
        {
            std::free(place);
            return false;
        }
        rect[0] = place->dst_x;
        rect[1] = place->dst_y;
        std::free(place);
        return true;
    }
    // The window's frame: the root's child that holds it (the window itself
    // where no window manager frames it); 0 when there is none.
    xcb_window_t FrameOf(xcb_window_t window)
    {
        for (int level = 0; level < 8; ++level)
        {
            xcb_query_tree_reply_t* tree =
                xcb_query_tree_reply(m_Connection, xcb_query_tree(m_Connection, window), nullptr);
            if (tree == nullptr)
                return 0;
            const xcb_window_t parent = tree->parent;
            std::free(tree);
            if (parent == m_Screen->root)
                return window;
            window = parent;
        }
        return 0;
    }
    // The window's frame on the screen.
    bool FrameOnScreen(xcb_window_t window, int (&rect)[4])
    {
        const xcb_window_t frame = FrameOf(window);
        return frame != 0 && Geometry(frame, rect);
    }
    // Is the window's frame on the screen (mapped)? A window manager may
    // keep it a while after the window in it has gone (an animation).
    bool FrameShown(xcb_window_t window)
    {
        const xcb_window_t frame = FrameOf(window);
        xcb_get_window_attributes_reply_t* attributes =
            frame != 0 ? xcb_get_window_attributes_reply(
                             m_Connection, xcb_get_window_attributes(m_Connection, frame), nullptr)
                       : nullptr;
        const bool shown = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return shown;
    }
    // The root's children that are mapped, bottom first.
    std::vector<xcb_window_t> MappedTopLevelWindows()
    {
        std::vector<xcb_window_t> mapped;
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(m_Connection, xcb_query_tree(m_Connection, m_Screen->root), nullptr);
        if (tree == nullptr)
            return mapped;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
        {
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                m_Connection, xcb_get_window_attributes(m_Connection, children[i]), nullptr);
            if (attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                mapped.push_back(children[i]);
            std::free(attributes);
        }
        std::free(tree);
        return mapped;
    }
    // The window that has the keyboard (the focus): XCB_NONE, or
    // XCB_INPUT_FOCUS_POINTER_ROOT where the pointer decides. (Not named
    // InputFocus: the X library's headers, which a test file of the same
    // batch may include first, make that a number.)
    xcb_window_t FocusedWindow()
    {
        xcb_get_input_focus_reply_t* focus =
            xcb_get_input_focus_reply(m_Connection, xcb_get_input_focus(m_Connection), nullptr);
        const xcb_window_t window = focus != nullptr ? focus->focus : static_cast<xcb_window_t>(XCB_NONE);
        std::free(focus);
        return window;
    }
    // Gives the window the keyboard as a program that focuses windows does
    // (xdotool's windowfocus): the focus reverts to the window's parent as
    // the window is unmapped.
    void Focus(xcb_window_t window)
    {
        xcb_set_input_focus(m_Connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
        Sync();
    }
    xcb_window_t Root() const { return m_Screen->root; }
    // The window Show() shows (0 before it).
    xcb_window_t OwnWindow() const { return m_Window; }
    // Asks the window manager to minimise the window, as its title bar's
    // button does.
    void Minimise(xcb_window_t window)
    {
        AskWindowManager(window, "WM_CHANGE_STATE", {3}); // IconicState
    }
    // Asks the window manager to show the window and give it the keyboard,
    // as a click on its taskbar entry does (a minimised one is shown again).
    void Activate(xcb_window_t window)
    {
        AskWindowManager(window, "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME, 0}); // 2: from the user
    }
    // Asks the window manager to show the desktop of that number (from 0), as
    // a pager or `wmctrl -s` does: the windows of the others are hidden.
    void ShowDesktop(int desktop)
    {
        AskWindowManager(m_Screen->root, "_NET_CURRENT_DESKTOP",
                         {static_cast<uint32_t>(desktop), XCB_CURRENT_TIME});
    }
    // The window manager's state of the window (WM_STATE: 1 normal, 3
    // minimised or on a desktop not shown, 0 withdrawn); -1 when it has none.
    int WindowManagerState(xcb_window_t window)
    {
        const xcb_atom_t state = Atom("WM_STATE");
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_Connection, xcb_get_property(m_Connection, 0, window, state, state, 0, 2), nullptr);
        int value = -1;
        if (reply != nullptr && xcb_get_property_value_length(reply) >= 4)
            std::memcpy(&value, xcb_get_property_value(reply), 4);
        std::free(reply);
        return value;
    }
    // Whether the window is there and mapped (shown, unless its parent is not).
    bool IsMapped(xcb_window_t window)
    {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            m_Connection, xcb_get_window_attributes(m_Connection, window), nullptr);
        const bool mapped = attributes != nullptr && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
        std::free(attributes);
        return mapped;
    }
    // The pixels at the rectangle once a window there is drawn: not the
    // black of the screen under it, and the same twice running (a guard
    // against a hang, not a timing check); empty when it never is.
    RGBAImage CaptureDrawn(const int (&rect)[4])
    {
        RGBAImage last;
        for (int i = 0; i < 1500; ++i)
        {
            RGBAImage now = Capture(rect[0], rect[1], rect[2], rect[3]);
            const bool drawn = !now.pixels.empty() && (now.pixels[0] | now.pixels[1] | now.pixels[2]) != 0;
            if (drawn && now.pixels == last.pixels)
                return now;
            last = std::move(now);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return RGBAImage();
    }
    // The whole screen's pixels.
    RGBAImage CaptureScreen() { return Capture(0, 0, m_Screen->width_in_pixels, m_Screen->height_in_pixels); }
    // Unmaps another client's window, as a program that hides windows does.
    void Unmap(xcb_window_t window)
    {
        xcb_unmap_window(m_Connection, window);
        Sync();
    }
    // Maps another client's window again, as a program that shows windows
    // does.
    void Map(xcb_window_t window)
    {
        xcb_map_window(m_Connection, window);
        Sync();
    }
    // Does the window manager's state of the window (_NET_WM_STATE) hold
    // that state?
    bool HasState(xcb_window_t window, const char* state)
    {
        const xcb_atom_t wanted = Atom(state);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_Connection,
            xcb_get_property(m_Connection, 0, window, Atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64), nullptr);
        bool holds = false;
        if (reply != nullptr && reply->format == 32)
        {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / 4;
            holds = std::find(atoms, atoms + count, wanted) != atoms + count;
        }
        std::free(reply);
        return holds;
    }
    // Moves and sizes another client's window, as a window manager does.
    void Configure(xcb_window_t window, int x, int y, int width, int height)
    {
        const uint32_t values[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                   static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
        xcb_configure_window(m_Connection, window,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        Sync();
    }
    // Destroys another client's window, as xdotool's windowclose does.
    void Destroy(xcb_window_t window)
    {
        xcb_destroy_window(m_Connection, window);
        Sync();
    }
    // Ends the connection of the client that made the window, as xkill does:
    // the X server closes it and destroys what it made.
    void KillClient(xcb_window_t window)
    {
        xcb_kill_client(m_Connection, window);
        Sync();
    }
    // Asks the window's client to close it, as a window manager's close button does.
    void Close(xcb_window_t window)
    {
        SendMessage(window, "WM_PROTOCOLS", Atom("WM_DELETE_WINDOW"), XCB_CURRENT_TIME);
    }
    // Tells the window that a drag enters it from a window that does not
    // exist (XdndEnter with more types than fit the message): its client
    // reads the types from that window, which the X server answers with an
    // error (BadWindow) about that window, not about its own.
    void DragInFromNowhere(xcb_window_t window)
    {
        // From a window never made; protocol 5, the types in XdndTypeList.
        SendMessage(window, "XdndEnter", xcb_generate_id(m_Connection), (5u << 24) | 1u);
    }
    // Sends the left mouse button's press (or release) at x, y in the
    // window to it, after a motion there, as the mouse would.
    void PressButton(xcb_window_t window, int x, int y, bool down)
    {
        const uint16_t held = down ? 0 : XCB_BUTTON_MASK_1;
        SendInput(window, XCB_MOTION_NOTIFY, 0, XCB_EVENT_MASK_POINTER_MOTION, x, y, held);
        SendInput(window, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1,
                  down ? XCB_EVENT_MASK_BUTTON_PRESS : XCB_EVENT_MASK_BUTTON_RELEASE, x, y, held);
        Sync();
    }
    // Takes the screen's window management, as a window manager does, and
    // does nothing with it: the windows' requests to move, size or fill the
    // screen are left unanswered. With `offersFullScreen`, the screen says it
    // offers the full-screen state. False where another client manages it.
    bool ManageWithoutActing(bool offersFullScreen)
    {
        const uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT};
        xcb_generic_error_t* error =
            xcb_request_check(m_Connection, xcb_change_window_attributes_checked(m_Connection, m_Screen->root,
                                                                                 XCB_CW_EVENT_MASK, mask));
        std::free(error);
        if (error != nullptr)
            return false;
        if (offersFullScreen)
        {
            const xcb_atom_t offered[] = {Atom("_NET_WM_STATE"), Atom("_NET_WM_STATE_FULLSCREEN")};
            xcb_change_property(m_Connection, XCB_PROP_MODE_REPLACE, m_Screen->root, Atom("_NET_SUPPORTED"),
                                XCB_ATOM_ATOM, 32, 2, offered);
        }
        Sync();
        return true;
    }
    // Once it manages the screen (ManageWithoutActing): waits (a guard
    // against a hang, not a timing check) until a client asks for a window
    // to be shown, and answers the window, which stays unshown; 0 when none
    // was asked for.
    xcb_window_t WaitForMapRequest(double seconds = 60.0)
    {
        for (int i = 0; i < seconds * 500; ++i)
        {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_Connection))
            {
                xcb_window_t asked = 0;
                if ((event->response_type & 0x7f) == XCB_MAP_REQUEST)
                    asked = reinterpret_cast<xcb_map_request_event_t*>(event)->window;
                std::free(event);
                if (asked != 0)
                    return asked;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return 0;
    }
    // Sends a press and a release of the key of that keysym (0xff0d Return,
    // 0xff1b Escape, 0xffc8 F11) to the window, as the keyboard would with
    // the focus on it.
    void PressKey(xcb_window_t window, uint32_t keysym)
    {
        const xcb_setup_t* setup = xcb_get_setup(m_Connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
            m_Connection,
            xcb_get_keyboard_mapping(m_Connection, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
        if (mapping == nullptr)
            return;
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
        xcb_keycode_t keycode = 0;
        for (int i = 0; i < count * mapping->keysyms_per_keycode && keycode == 0; ++i)
            if (keysyms[i] == keysym)
                keycode = static_cast<xcb_keycode_t>(setup->min_keycode + i / mapping->keysyms_per_keycode);
        std::free(mapping);
        SendInput(window, XCB_KEY_PRESS, keycode, XCB_EVENT_MASK_KEY_PRESS);
        SendInput(window, XCB_KEY_RELEASE, keycode, XCB_EVENT_MASK_KEY_RELEASE);
        Sync();
    }

    // The atom of that name.
    xcb_atom_t Atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_Connection, xcb_intern_atom(m_Connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

private:
    // Sends the window's client a message of that type with two values.
    void SendMessage(xcb_window_t window, const char* type, uint32_t first, uint32_t second)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = Atom(type);
        event.data.data32[0] = first;
        event.data.data32[1] = second;
        xcb_send_event(m_Connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        Sync();
    }
    // Sends a key, button or motion event (they have the same fields) to the
    // window, as the server would: detail is the key code or the button, x
    // and y the place in the window, state the buttons held.
    void SendInput(xcb_window_t window, uint8_t type, uint8_t detail, uint32_t mask, int x = 0, int y = 0,
                   uint16_t state = 0)
    {
        xcb_button_press_event_t event{};
        event.response_type = type;
        event.detail = detail;
        event.time = XCB_CURRENT_TIME;
        event.root = m_Screen->root;
        event.event = window;
        event.event_x = static_cast<int16_t>(x);
        event.event_y = static_cast<int16_t>(y);
        event.state = state;
        event.same_screen = 1;
        xcb_send_event(m_Connection, 0, window, mask, reinterpret_cast<const char*>(&event));
    }
    // The mapped window titled so among the window's children, or their
    // children down to `depth` levels.
    xcb_window_t FindWindowIn(xcb_window_t parent, const std::string& title, xcb_window_t passed,
                              bool mappedOnly, int depth)
    {
        xcb_window_t found = 0;
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(m_Connection, xcb_query_tree(m_Connection, parent), nullptr);
        if (tree == nullptr)
            return 0;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && found == 0; ++i)
        {
            xcb_get_property_reply_t* name =
                xcb_get_property_reply(m_Connection,
                                       xcb_get_property(m_Connection, 0, children[i], XCB_ATOM_WM_NAME,
                                                        XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                                       nullptr);
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                m_Connection, xcb_get_window_attributes(m_Connection, children[i]), nullptr);
            const bool mapped = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            if ((mapped || !mappedOnly) && name != nullptr && children[i] != passed &&
                std::string(static_cast<const char*>(xcb_get_property_value(name)),
                            static_cast<size_t>(xcb_get_property_value_length(name))) == title)
                found = children[i];
            else if (mapped && depth > 1)
                found = FindWindowIn(children[i], title, passed, mappedOnly, depth - 1);
            std::free(name);
            std::free(attributes);
        }
        std::free(tree);
        return found;
    }
    // Asks the window manager to add the window's states (_NET_WM_STATE), or
    // to take them away.
    void AskWindowManagerState(xcb_window_t window, bool add, const char* state, const char* second)
    {
        // The last 1: from an application.
        AskWindowManager(window, "_NET_WM_STATE",
                         {add ? 1u : 0u, Atom(state), second != nullptr ? Atom(second) : 0u, 1u});
    }
    // Sends the window manager a message of that type about the window, as
    // the window's client asks it.
    void AskWindowManager(xcb_window_t window, const char* type, std::initializer_list<uint32_t> data)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = Atom(type);
        std::copy(data.begin(), data.end(), event.data.data32);
        xcb_send_event(m_Connection, 0, m_Screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        Sync();
    }

    // Returns once the server has carried out every request sent.
    void Sync()
    {
        std::free(xcb_get_input_focus_reply(m_Connection, xcb_get_input_focus(m_Connection), nullptr));
    }

    xcb_connection_t* m_Connection = nullptr;
    xcb_screen_t* m_Screen = nullptr;
    xcb_window_t m_Window = 0;
};
