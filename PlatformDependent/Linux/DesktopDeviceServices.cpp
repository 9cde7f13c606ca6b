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

namespace
{
// Why the opener ended with the exit status (xdg-open's documented ones).
std::string OpenerFailure(const std::string& program, int status)
{
    if (WIFSIGNALED(status))
        return Format("%s was ended by signal %d", program.c_str(), WTERMSIG(status));
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    switch (code)
    {
    case 1:
        return Format("%s did not take the link (status 1)", program.c_str());
    case 3:
        return Format("%s found no program that opens it (status 3; tools/setup.sh installs a web browser)",
                      program.c_str());
    case 4:
        return Format("%s started a program that failed to open it (status 4)", program.c_str());
    default:
        return Format("%s ended with status %d", program.c_str(), code);
    }
}
} // namespace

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
        ErrorString(Format("OpenURL: %s could not be opened: %s was not found (it comes with the xdg-utils "
                           "package, which tools/setup.sh installs)",
                           url.c_str(), program.c_str()));
        return;
    }
    if (result != 0)
    {
        ErrorString(Format("OpenURL: %s could not be opened: %s could not be started: %s", url.c_str(),
                           program.c_str(), std::strerror(result)));
        return;
    }
    m_Children.push_back({child, url});
}

void DesktopDeviceServices::ReapFinished()
{
    for (size_t i = 0; i < m_Children.size();)
    {
        int status = 0;
        const pid_t done = waitpid(m_Children[i].pid, &status, WNOHANG);
        if (done == m_Children[i].pid || (done < 0 && errno == ECHILD))
        {
            if (done == m_Children[i].pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
                ErrorString(Format("OpenURL: %s could not be opened: %s", m_Children[i].url.c_str(),
                                   OpenerFailure(m_Opener, status).c_str()));
            m_Children[i] = std::move(m_Children.back());
            m_Children.pop_back();
        }
        else
            ++i;
    }
}
