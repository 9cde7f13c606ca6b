#include "PlatformDependent/Linux/DesktopDeviceServices.h"

#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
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

namespace
{
double SteadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The xdg-mime of the opener's xdg-utils.
std::string QueryProgramBeside(const std::string& opener)
{
    const size_t slash = opener.rfind('/');
    return slash == std::string::npos ? std::string("xdg-mime") : opener.substr(0, slash + 1) + "xdg-mime";
}

// Starts program with the arguments, found in PATH when it names no folder,
// with no shell. With an output descriptor, the program's standard output
// goes there, its input and errors to /dev/null, and it leads a process
// group of its own. 0 when it could not be started, with why.
pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments, int output,
            std::string& why)
{
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (output >= 0)
    {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    }
    pid_t child = 0;
    const int started = posix_spawnp(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (started == 0)
        return child;
    why = started == ENOENT ? Format("%s was not found (it comes with the xdg-utils package, which "
                                     "tools/setup.sh installs)",
                                     program.c_str())
                            : Format("%s could not be started: %s", program.c_str(), std::strerror(started));
    return 0;
}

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

// The most of a question's answer kept.
constexpr size_t kMaxAnswerBytes = 4096;
} // namespace

DesktopDeviceServices::DesktopDeviceServices(std::string opener, double querySeconds)
    : m_Opener(std::move(opener)), m_QueryProgram(QueryProgramBeside(m_Opener)), m_QuerySeconds(querySeconds)
{
    // The one other kind of link the player opens: its answer is there
    // before the first mail is.
    QueryFor("mailto");
}

DesktopDeviceServices::~DesktopDeviceServices()
{
    ReapFinished();
    for (auto& [scheme, query] : m_Queries)
        if (query.pid > 0)
        {
            query.deadline = 0.0;
            Advance(query, true);
        }
}

DesktopDeviceServices::Query& DesktopDeviceServices::QueryFor(const std::string& scheme)
{
    auto found = m_Queries.find(scheme);
    if (found != m_Queries.end())
        return found->second;
    Query& query = m_Queries[scheme];
    query.deadline = SteadySeconds() + m_QuerySeconds;
    int pipeEnds[2] = {-1, -1};
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
    {
        query.why = Format("no pipe for its answer: %s", std::strerror(errno));
        return query;
    }
    query.pid =
        Spawn(m_QueryProgram, {"query", "default", "x-scheme-handler/" + scheme}, pipeEnds[1], query.why);
    close(pipeEnds[1]);
    if (query.pid == 0)
        close(pipeEnds[0]);
    else
    {
        query.output = pipeEnds[0];
        fcntl(query.output, F_SETFL, fcntl(query.output, F_GETFL) | O_NONBLOCK);
    }
    return query;
}

void DesktopDeviceServices::Advance(Query& query, bool wait)
{
    // What it has printed so far, until its output closes.
    auto readAnswer = [&query]
    {
        while (query.output >= 0)
        {
            char buffer[512];
            const ssize_t got = read(query.output, buffer, sizeof(buffer));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && errno == EAGAIN)
                break;
            if (got <= 0)
            {
                close(query.output);
                query.output = -1;
            }
            else if (query.answer.size() < kMaxAnswerBytes)
                query.answer.append(buffer, static_cast<size_t>(got));
        }
    };
    while (query.pid > 0)
    {
        readAnswer();
        int status = 0;
        const pid_t done = waitpid(query.pid, &status, WNOHANG);
        if (done == query.pid)
        {
            readAnswer(); // what it printed as it ended
            query.pid = 0;
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                query.why = ExitDescription(m_QueryProgram, status);
            break;
        }
        if (done < 0 && errno != EINTR)
        {
            query.pid = 0;
            query.why =
                Format("%s could not be waited for: %s", m_QueryProgram.c_str(), std::strerror(errno));
            break;
        }
        const double left = query.deadline - SteadySeconds();
        if (left <= 0.0)
        {
            // It and what it started.
            kill(-query.pid, SIGKILL);
            while (waitpid(query.pid, &status, 0) < 0 && errno == EINTR)
            {
            }
            query.pid = 0;
            query.why = Format("%s did not answer within %g s", m_QueryProgram.c_str(), m_QuerySeconds);
            break;
        }
        if (!wait)
            return;
        // Until more comes or a little while has passed (its end is not
        // something to wait on).
        pollfd readable{query.output, POLLIN, 0};
        poll(&readable, query.output >= 0 ? 1 : 0, static_cast<int>(std::clamp(left * 1000.0, 1.0, 10.0)));
    }
    if (query.output >= 0)
    {
        close(query.output);
        query.output = -1;
    }
}

bool DesktopDeviceServices::CanOpenURL(const std::string& url)
{
    const std::string scheme = GetURLScheme(url);
    if (scheme == "http" || scheme == "https")
        return true;
    Query& query = QueryFor(scheme);
    Advance(query, true);
    if (!query.why.empty())
    {
        ErrorString(Format("OpenURL: which program opens %s: links could not be asked: %s", scheme.c_str(),
                           query.why.c_str()));
        return false;
    }
    // The program's desktop file name, or nothing.
    return query.answer.find_first_not_of(" \t\r\n") != std::string::npos;
}

void DesktopDeviceServices::OpenURL(const std::string& url)
{
    ReapFinished();
    // The URL is one argument of the opener; no shell ever sees it.
    std::string why;
    const pid_t child = Spawn(m_Opener, {url}, -1, why);
    if (child == 0)
    {
        ErrorString(Format("OpenURL: %s could not be opened: %s", url.c_str(), why.c_str()));
        return;
    }
    m_Children.push_back({child, url});
}

void DesktopDeviceServices::ReapFinished()
{
    for (auto& [scheme, query] : m_Queries)
        Advance(query, false);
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
