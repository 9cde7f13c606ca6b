#include "PlatformDependent/Linux/MessageBoxWindow.h"

#include "PlatformDependent/Linux/MessageBoxDrawing.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace
{
// A reply of xcb's, freed with the object.
template <class Reply> struct OwnedReply
{
    explicit OwnedReply(Reply* reply) : value(reply) {}
    ~OwnedReply() { std::free(value); }
    OwnedReply(const OwnedReply&) = delete;
    OwnedReply& operator=(const OwnedReply&) = delete;
    Reply* operator->() const { return value; }
    explicit operator bool() const { return value != nullptr; }
    Reply* value;
};

// The most levels of frames between a window and the root window.
constexpr int kMostFrameLevels = 8;

constexpr const char* kWithdrawnWhy = "its window was withdrawn from the screen, out of the player's reach";
} // namespace

BoxWindowKeeper::BoxWindowKeeper()
{
    int screenNumber = 0;
    m_Connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(m_Connection) != 0)
        return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_Connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0)
        return;
    m_Root = screens.data->root;
    // A window manager redirects the root's children's maps and moves to
    // itself.
    const OwnedReply<xcb_get_window_attributes_reply_t> root(xcb_get_window_attributes_reply(
        m_Connection, xcb_get_window_attributes(m_Connection, m_Root), nullptr));
    m_Managed = root && (root->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT) != 0;
    m_WindowType = Atom("_NET_WM_WINDOW_TYPE");
    m_DialogType = Atom("_NET_WM_WINDOW_TYPE_DIALOG");
    m_Name = Atom("_NET_WM_NAME");
    m_Utf8 = Atom("UTF8_STRING");
    m_Protocols = Atom("WM_PROTOCOLS");
    m_Delete = Atom("WM_DELETE_WINDOW");
    m_State = Atom("WM_STATE");
}

BoxWindowKeeper::~BoxWindowKeeper()
{
    if (m_Watch.joinable())
        Finish();
    if (m_Connection != nullptr)
        xcb_disconnect(m_Connection);
}

void BoxWindowKeeper::Start(xcb_window_t parent, const std::string& title, const ScreenRect& area)
{
    if (m_Root == 0 || m_Watch.joinable() || pipe2(m_Stop, O_CLOEXEC) != 0)
        return;
    m_Parent = parent;
    m_Title = title;
    m_Area = area;
    // The root's new children from now on.
    const uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_change_window_attributes(m_Connection, m_Root, XCB_CW_EVENT_MASK, mask);
    Sync();
    m_Watch = std::thread([this] { Watch(); });
}

std::string BoxWindowKeeper::Finish()
{
    if (m_Watch.joinable())
    {
        const char stop = 1;
        while (write(m_Stop[1], &stop, 1) < 0 && errno == EINTR)
        {
        }
        m_Watch.join();
        close(m_Stop[0]);
        close(m_Stop[1]);
    }
    if (m_TookFocus)
    {
        m_TookFocus = false;
        // Back to where it was, unless another window has taken it since
        // (the box's window gone, the focus is the root's).
        const OwnedReply<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(m_Connection, xcb_get_input_focus(m_Connection), nullptr));
        const bool ours = focus && (focus->focus == m_Box || focus->focus == m_Root ||
                                    focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT);
        const bool window = m_PreviousFocus != XCB_NONE && m_PreviousFocus != XCB_INPUT_FOCUS_POINTER_ROOT;
        const OwnedReply<xcb_get_window_attributes_reply_t> previous(
            window ? xcb_get_window_attributes_reply(
                         m_Connection, xcb_get_window_attributes(m_Connection, m_PreviousFocus), nullptr)
                   : nullptr);
        if (ours && (!window || (previous && previous->map_state == XCB_MAP_STATE_VIEWABLE)))
            xcb_set_input_focus(m_Connection, m_PreviousRevert, m_PreviousFocus, XCB_CURRENT_TIME);
        Sync();
    }
    return m_GaveUp;
}

void BoxWindowKeeper::Watch()
{
    const int fd = xcb_get_file_descriptor(m_Connection);
    while (xcb_connection_has_error(m_Connection) == 0)
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_Connection))
        {
            Handle(event);
            std::free(event);
        }
        xcb_flush(m_Connection);
        int timeout = -1;
        if (m_Box != 0 && !m_Shown && !m_Held && !m_Closing)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                m_FoundAt + std::chrono::duration<double>(kBoxAppearSeconds) -
                std::chrono::steady_clock::now());
            if (left.count() <= 0)
            {
                GiveUp("its window did not appear: the window manager did not show it");
                continue;
            }
            timeout = static_cast<int>(std::min<long long>(left.count() + 1, 60000));
        }
        pollfd watched[2] = {{fd, POLLIN, 0}, {m_Stop[0], POLLIN, 0}};
        if (poll(watched, 2, timeout) < 0 && errno != EINTR)
            return;
        if (watched[1].revents != 0)
            return;
    }
}

void BoxWindowKeeper::Handle(const xcb_generic_event_t* event)
{
    // The top bit marks an event another client sent.
    const bool sent = (event->response_type & 0x80) != 0;
    switch (event->response_type & 0x7f)
    {
    case XCB_CREATE_NOTIFY:
    {
        const auto* created = reinterpret_cast<const xcb_create_notify_event_t*>(event);
        if (m_Box != 0 || created->parent != m_Root || created->override_redirect)
            break;
        // Its properties from now on; those set already are read now.
        const uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_generic_error_t* error = xcb_request_check(
            m_Connection,
            xcb_change_window_attributes_checked(m_Connection, created->window, XCB_CW_EVENT_MASK, mask));
        const bool gone = error != nullptr;
        std::free(error);
        if (!gone && IsTheBox(created->window))
            Found(created->window);
        break;
    }
    case XCB_PROPERTY_NOTIFY:
    {
        const auto* changed = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (m_Box == 0 && IsTheBox(changed->window))
            Found(changed->window);
        else if (m_Box != 0 && changed->window == m_Box && changed->atom == m_State)
            HeldOrWithdrawn();
        break;
    }
    case XCB_MAP_NOTIFY:
        if (reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == m_Box && m_Box != 0 && !m_Shown)
            Shown();
        break;
    case XCB_UNMAP_NOTIFY:
        // Without a window manager nothing maps a hidden box again. (A
        // window destroyed while mapped is unmapped first: only one that is
        // still there has been hidden.) Under one, its WM_STATE tells.
        if (!sent && !m_Managed &&
            reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window == m_Box && m_Box != 0 &&
            m_Shown && IsUnmapped(m_Box))
            Withdrawn();
        break;
    default:
        break;
    }
}

bool BoxWindowKeeper::IsTheBox(xcb_window_t window)
{
    // SDL marks its box a dialog after its other properties, but for its
    // size hints.
    const std::string type = Property(window, m_WindowType, XCB_ATOM_ATOM);
    bool dialog = false;
    for (size_t at = 0; at + sizeof(xcb_atom_t) <= type.size(); at += sizeof(xcb_atom_t))
    {
        xcb_atom_t atom = 0;
        std::memcpy(&atom, type.data() + at, sizeof(atom));
        dialog = dialog || atom == m_DialogType;
    }
    if (!dialog)
        return false;
    if (m_Parent != 0)
    {
        const std::string owner = Property(window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW);
        xcb_window_t transientFor = 0;
        if (owner.size() == sizeof(transientFor))
            std::memcpy(&transientFor, owner.data(), sizeof(transientFor));
        return transientFor == m_Parent;
    }
    return Property(window, m_Name, m_Utf8) == m_Title;
}

void BoxWindowKeeper::Found(xcb_window_t window)
{
    m_Box = window;
    m_FoundAt = std::chrono::steady_clock::now();
    // Held or mapped before it was known.
    const int state = WindowManagerState(window);
    m_Held = state == kNormalState || state == kIconicState;
    const OwnedReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        m_Connection, xcb_get_window_attributes(m_Connection, window), nullptr));
    if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
        Shown();
}

void BoxWindowKeeper::Shown()
{
    m_Shown = true;
    // The window manager gives the keyboard to the box it shows. Without
    // one the box takes it before it is moved where it belongs: the X
    // server carries out the requests in order, so a key pressed once the
    // box stands there reaches it.
    if (!m_Managed)
    {
        const OwnedReply<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(m_Connection, xcb_get_input_focus(m_Connection), nullptr));
        if (focus)
        {
            m_PreviousFocus = focus->focus;
            m_PreviousRevert = focus->revert_to;
            m_TookFocus = true;
            xcb_set_input_focus(m_Connection, XCB_INPUT_FOCUS_PARENT, m_Box, XCB_CURRENT_TIME);
            xcb_flush(m_Connection);
        }
    }
    Place();
}

void BoxWindowKeeper::HeldOrWithdrawn()
{
    const int state = WindowManagerState(m_Box);
    if (state == kNormalState || state == kIconicState)
        m_Held = true;
    // No longer held, and not shown: withdrawn (a box the window manager
    // has let go of as it ends, or never held, is left alone).
    else if (state != kWindowGone && m_Held && IsUnmapped(m_Box))
        Withdrawn();
}

void BoxWindowKeeper::Withdrawn()
{
    // SDL withdraws the window itself as its box ends, answered.
    if (!m_Closing && !IsWithdrawnAsItsBoxEnds(m_Box))
        GiveUp(kWithdrawnWhy);
}

void BoxWindowKeeper::Place()
{
    ScreenRect over, box;
    if (m_Parent == 0 || !OuterRect(m_Parent, over) || !OuterRect(m_Box, box))
        return; // SDL centres a box without a window on the screen itself
    ScreenRect area = m_Area;
    if (area.width <= 0 || area.height <= 0)
    {
        const OwnedReply<xcb_get_geometry_reply_t> screen(
            xcb_get_geometry_reply(m_Connection, xcb_get_geometry(m_Connection, m_Root), nullptr));
        if (screen)
            area = ScreenRect{0, 0, screen->width, screen->height};
    }
    int x = 0, y = 0;
    CentreBoxOver(over, area, box.width, box.height, x, y);
    // Asked of the box's own window: a window manager moves its frame there
    // (the box's gravity is north-west, so the point is the frame's corner).
    const uint32_t position[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
    xcb_configure_window(m_Connection, m_Box, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
    xcb_flush(m_Connection);
}

void BoxWindowKeeper::GiveUp(const char* why)
{
    m_Closing = true;
    // SDL's box closes unanswered on the window manager's close message.
    xcb_client_message_event_t close{};
    close.response_type = XCB_CLIENT_MESSAGE;
    close.format = 32;
    close.window = m_Box;
    close.type = m_Protocols;
    close.data.data32[0] = m_Delete;
    close.data.data32[1] = XCB_CURRENT_TIME;
    // No event mask: the event goes to the client that made the window. A
    // window another program has destroyed by then ends SDL's box itself:
    // the close is not why it ended.
    xcb_generic_error_t* error = xcb_request_check(
        m_Connection, xcb_send_event_checked(m_Connection, 0, m_Box, XCB_EVENT_MASK_NO_EVENT,
                                             reinterpret_cast<const char*>(&close)));
    if (error == nullptr)
        m_GaveUp = why;
    std::free(error);
}

bool BoxWindowKeeper::OuterRect(xcb_window_t window, ScreenRect& rect)
{
    // The root's child that holds it: its frame, or the window itself.
    for (int level = 0; level < kMostFrameLevels; ++level)
    {
        const OwnedReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(m_Connection, xcb_query_tree(m_Connection, window), nullptr));
        if (!tree)
            return false;
        if (tree->parent == m_Root || tree->parent == XCB_NONE)
            break;
        window = tree->parent;
    }
    const OwnedReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(m_Connection, xcb_get_geometry(m_Connection, window), nullptr));
    if (!geometry)
        return false;
    rect = ScreenRect{geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
                      geometry->height + 2 * geometry->border_width};
    return true;
}

bool BoxWindowKeeper::IsUnmapped(xcb_window_t window)
{
    const OwnedReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        m_Connection, xcb_get_window_attributes(m_Connection, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_UNMAPPED;
}

int BoxWindowKeeper::WindowManagerState(xcb_window_t window)
{
    const OwnedReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_Connection, xcb_get_property(m_Connection, 0, window, m_State, m_State, 0, 2), nullptr));
    if (!reply)
        return kWindowGone;
    uint32_t state = 0;
    if (reply->type != m_State || xcb_get_property_value_length(reply.value) < int(sizeof(state)))
        return kNoWindowState;
    std::memcpy(&state, xcb_get_property_value(reply.value), sizeof(state));
    return static_cast<int>(state);
}

std::string BoxWindowKeeper::Property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    const OwnedReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_Connection, xcb_get_property(m_Connection, 0, window, property, type, 0, 1024), nullptr));
    if (!reply || reply->type != type)
        return std::string();
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.value)),
                       static_cast<size_t>(xcb_get_property_value_length(reply.value)));
}

xcb_atom_t BoxWindowKeeper::Atom(const char* name)
{
    const OwnedReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_Connection, xcb_intern_atom(m_Connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

void BoxWindowKeeper::Sync()
{
    std::free(xcb_get_input_focus_reply(m_Connection, xcb_get_input_focus(m_Connection), nullptr));
}
