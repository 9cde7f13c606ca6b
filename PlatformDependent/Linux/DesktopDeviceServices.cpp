#include "PlatformDependent/Linux/DesktopDeviceServices.h"

#include "Runtime/Utilities/LogAssert.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

DesktopDeviceServices::DesktopDeviceServices(std::string opener) : m_Opener(std::move(opener)) {}

DesktopDeviceServices::~DesktopDeviceServices()
{
    ReapFinished();
}

namespace
{
// How a program that did not succeed ended.
std::string ExitDescription(const std::string& program, int status)
{
    if (WIFSIGNALED(status))
        return Format("%s was ended by signal %d", program.c_str(), WTERMSIG(status));
    return Format("%s ended with status %d", program.c_str(), WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

// Why the opener ended with the exit status (xdg-open's documented ones).
std::string OpenerFailure(const std::string& program, int status)
{
    switch (WIFEXITED(status) ? WEXITSTATUS(status) : -1)
    {
    case 1:
        return Format("%s did not take the link (status 1)", program.c_str());
    case 3:
        return Format("%s found no program that opens it (status 3; tools/setup.sh installs a web browser)",
                      program.c_str());
    case 4:
        return Format("%s started a program that failed to open it (status 4)", program.c_str());
    default:
        return ExitDescription(program, status);
    }
}

// Runs program with the arguments (found in PATH, no shell) and collects
// what it prints, up to 4 KiB, within seconds. False with why when it could
// not be started, did not end in time (it is then killed) or failed.
bool RunForAnswer(const std::string& program, std::vector<std::string> arguments, double seconds,
                  std::string& answer, std::string& why)
{
    int pipeEnds[2] = {-1, -1};
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
    {
        why = Format("no pipe for its answer: %s", std::strerror(errno));
        return false;
    }
    std::string name = program;
    std::vector<char*> argv = {name.data()};
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int started = posix_spawnp(&child, name.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (started != 0)
    {
        close(pipeEnds[0]);
        why = started == ENOENT
                  ? Format("%s was not found (it comes with the xdg-utils package, which "
                           "tools/setup.sh installs)",
                           program.c_str())
                  : Format("%s could not be started: %s", program.c_str(), std::strerror(started));
        return false;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    bool ended = false;
    answer.clear();
    while (!ended)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd readable{pipeEnds[0], POLLIN, 0};
        const int ready = poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[512];
        const ssize_t got = read(pipeEnds[0], buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            ended = true;
        else if (answer.size() < 4096)
            answer.append(buffer, static_cast<size_t>(got));
    }
    close(pipeEnds[0]);
    if (!ended)
        kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (!ended)
    {
        why = Format("%s did not answer within %g s", program.c_str(), seconds);
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        why = ExitDescription(program, status);
        return false;
    }
    return true;
}
} // namespace

bool DesktopDeviceServices::CanOpenURL(const std::string& url)
{
    const std::string scheme = GetURLScheme(url);
    if (scheme == "http" || scheme == "https")
        return true;
    std::string answer, why;
    if (!RunForAnswer("xdg-mime", {"query", "default", "x-scheme-handler/" + scheme}, kQuerySeconds, answer,
                      why))
    {
        ErrorString(Format("OpenURL: which program opens %s: links could not be asked: %s", scheme.c_str(),
                           why.c_str()));
        return false;
    }
    // The program's desktop file name, or nothing.
    return answer.find_first_not_of(" \t\r\n") != std::string::npos;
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
