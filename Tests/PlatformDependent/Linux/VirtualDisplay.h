#pragma once
// An X server of the test's own (Xvfb) for the windowed player's tests.

#include "Tests/TestSupport/ChildProcess.h"

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

// An X server of our own for the length of a test: DISPLAY names it (and no
// other window system is offered) until the object goes.
class VirtualDisplay
{
public:
    // The screen as Xvfb takes it: width x height x depth.
    explicit VirtualDisplay(const char* screen = "800x600x24")
    {
        const char* server = "/usr/bin/Xvfb";
        if (access(server, X_OK) != 0 ||
            // No reset when its last client goes, as a desktop's server: the
            // player's mail program question runs short-lived X clients
            // beside its own connection, which a reset would refuse.
            !m_Server.Start(server,
                            {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}) ||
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
        m_Running = true;
    }
    ~VirtualDisplay()
    {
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

private:
    ChildProcess m_Server;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_Saved;
    bool m_Running = false;
};
