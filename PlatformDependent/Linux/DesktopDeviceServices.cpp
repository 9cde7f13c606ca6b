#include "PlatformDependent/Linux/DesktopDeviceServices.h"

#include "Runtime/Utilities/LogAssert.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

DesktopDeviceServices::DesktopDeviceServices(std::string opener) : m_Opener(std::move(opener)) {}

DesktopDeviceServices::~DesktopDeviceServices()
{
    ReapFinished();
}

void DesktopDeviceServices::OpenURL(const std::string& url)
{
    ReapFinished();
    // The URL is one argument of the opener; no shell ever sees it.
    std::string program = m_Opener;
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    const int result = posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ);
    if (result == ENOENT)
    {
        ErrorString(Format("OpenURL: %s was not found, so nothing opens links here (it comes with the "
                           "xdg-utils package); not opened: %s",
                           program.c_str(), url.c_str()));
        return;
    }
    if (result != 0)
    {
        ErrorString(Format("OpenURL: %s could not be started: %s", program.c_str(), std::strerror(result)));
        return;
    }
    m_Children.push_back(child);
}

void DesktopDeviceServices::ReapFinished()
{
    for (size_t i = 0; i < m_Children.size();)
    {
        int status = 0;
        const pid_t done = waitpid(m_Children[i], &status, WNOHANG);
        if (done == m_Children[i] || (done < 0 && errno == ECHILD))
        {
            m_Children[i] = m_Children.back();
            m_Children.pop_back();
        }
        else
            ++i;
    }
}
