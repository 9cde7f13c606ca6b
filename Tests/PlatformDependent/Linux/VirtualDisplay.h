#pragma once
// An X server of the test's own (Xvfb) for the windowed player's tests, with
// a window manager (openbox) where a test asks for one.

#include "Tests/TestSupport/ChildProcess.h"

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// An X server of our own for the length of a test: DISPLAY names it (and no
// other window system is offered) until the object goes.
class VirtualDisplay
{
public:
    static constexpr const char* kWindowManager = "/usr/bin/openbox";

    // The screen as Xvfb takes it: width x height x depth. With
    // `windowManager`, openbox manages the windows once it runs (where it
    // is not installed, IsRunning() is false).
    explicit VirtualDisplay(const char* screen = "800x600x24", bool windowManager = false)
    {
        const char* server = "/usr/bin/Xvfb";
        if (access(server, X_OK) != 0 ||
            // No reset when its last client goes, as a desktop's server: the
            // player's mail program question runs short-lived X clients
            // beside its own connection, which a reset would refuse. No GLX:
            // the player draws through EGL, never through the server, and
            // the server's GL driver would cost its start twice the
            // processor time, and more on a busy machine (the driver's start
            // moves the thread onto each processor of the machine in turn,
            // waiting for each busy one).
            !m_Server.Start(server, {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp",
                                     "-noreset", "-extension", "GLX"}) ||
            !m_Server.WaitForOutput("\n", 60.0))
            return;
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
        {
            const char* value = std::getenv(name);
            m_Saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
        std::string number = m_Server.Output();
        number.erase(number.find_last_not_of(" \n") + 1);
        setenv("DISPLAY", (":" + number).c_str(), 1);
        m_Running = !windowManager || StartWindowManager();
    }
    ~VirtualDisplay()
    {
        m_WindowManager.Signal(SIGTERM);
        m_WindowManager.Wait(30.0);
        for (const auto& [name, value] : m_Saved)
        {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        m_Server.Signal(SIGTERM);
        m_Server.Wait(30.0);
    }
    bool IsRunning() const { return m_Running; }
    // Ends the X server (SIGTERM, as a desktop session ending does), and
    // waits until it has: its clients' connections break.
    void EndServer()
    {
        m_Server.Signal(SIGTERM);
        m_Server.Wait(30.0);
    }

private:
    // Starts the window manager and waits until it manages the screen (it
    // names itself on the root window).
    bool StartWindowManager()
    {
        if (access(kWindowManager, X_OK) != 0 || !m_WindowManager.Start(kWindowManager, {"--sm-disable"}))
            return false;
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        bool managed = false;
        if (xcb_connection_has_error(connection) == 0)
        {
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
            const char* name = "_NET_SUPPORTING_WM_CHECK";
            xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
                connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
                nullptr);
            for (int i = 0; atom != nullptr && i < 3000 && !managed; ++i)
            {
                xcb_get_property_reply_t* check = xcb_get_property_reply(
                    connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1),
                    nullptr);
                managed = check != nullptr && xcb_get_property_value_length(check) > 0;
                std::free(check);
                if (!managed)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            std::free(atom);
            managed = managed && ShowsNewWindows(connection, root);
        }
        xcb_disconnect(connection);
        return managed;
    }
    // Openbox names itself before it has started, and a window mapped in
    // between is never shown: it is ready once a window mapped since shows.
    // A window that does not show may have come in between: another is
    // mapped, with longer for it each time (guards, not timing checks).
    static bool ShowsNewWindows(xcb_connection_t* connection, xcb_window_t root)
    {
        for (int attempt = 1; attempt <= 10; ++attempt)
        {
            const xcb_window_t probe = xcb_generate_id(connection);
            xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 16, 16, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
            xcb_map_window(connection, probe);
            bool shown = false;
            for (int i = 0; i < attempt * 50 && !shown; ++i)
            {
                xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                    connection, xcb_get_window_attributes(connection, probe), nullptr);
                shown = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
                std::free(attributes);
                if (!shown)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            xcb_destroy_window(connection, probe);
            if (shown)
                return true;
        }
        return false;
    }

    ChildProcess m_Server;
    ChildProcess m_WindowManager;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_Saved;
    bool m_Running = false;
};
