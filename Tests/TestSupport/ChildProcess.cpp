#include "Tests/TestSupport/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace
{
// Marks every descriptor from 3 on close-on-exec: by close_range, whose flag
// for it came with Linux 5.11, else one by one up to the process's limit.
// Async-signal-safe.
void CloseOnExecFromThree()
{
    if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    constexpr rlim_t kMostDescriptors = 1 << 20; // the kernel's own default bound
    rlimit limit{};
    const rlim_t most =
        getrlimit(RLIMIT_NOFILE, &limit) == 0 ? std::min(limit.rlim_cur, kMostDescriptors) : kMostDescriptors;
    for (rlim_t fd = 3; fd < most; ++fd)
        fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

// Makes fd the child's descriptor `as`, open across the exec.
bool PassAs(int fd, int as)
{
    return fd == as ? fcntl(as, F_SETFD, 0) == 0 : dup2(fd, as) == as;
}
// A shell ignores SIGINT and SIGQUIT in what it starts in the background,
// and the exec keeps that: the child takes them as a player started from a
// terminal does, whatever started the test program. Async-signal-safe.
bool DefaultStopSignals()
{
    struct sigaction action
    {
    };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGQUIT, &action, nullptr) == 0;
}
} // namespace

int SpawnEndingWithTest(const std::vector<std::string>& argv, int output, int errors)
{
    if (argv.empty())
    {
        errno = EINVAL;
        return -1;
    }
    std::vector<char*> pointers;
    for (const std::string& argument : argv)
        pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    // The child's exec error comes back through a pipe closed by a
    // successful exec.
    int failure[2];
    if (pipe2(failure, O_CLOEXEC) != 0)
        return -1;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0)
    {
        // Only async-signal-safe calls from here to the exec.
        int error = 0;
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
            error = errno;
        else if (getppid() != parent)
            _exit(127); // the test ended before the line was set
        else if (!PassAs(output, STDOUT_FILENO) || !PassAs(errors, STDERR_FILENO))
            error = errno;
        else if (!DefaultStopSignals())
            error = errno;
        else
        {
            // Nothing else of the test program's goes with it (a death test's
            // pipe kept open by a child would hold its parent's read).
            CloseOnExecFromThree();
            execve(pointers[0], pointers.data(), environ);
            error = errno;
        }
        while (write(failure[1], &error, sizeof error) < 0 && errno == EINTR)
        {
        }
        _exit(127);
    }
    const int forkError = errno;
    close(failure[1]);
    if (pid < 0)
    {
        close(failure[0]);
        errno = forkError;
        return -1;
    }
    int error = 0;
    ssize_t got;
    while ((got = read(failure[0], &error, sizeof error)) < 0 && errno == EINTR)
    {
    }
    close(failure[0]);
    if (got == static_cast<ssize_t>(sizeof error))
    {
        int status = 0;
        waitpid(pid, &status, 0);
        errno = error;
        return -1;
    }
    return pid;
}

ChildProcess::~ChildProcess()
{
    if (m_Pid > 0)
    {
        kill(m_Pid, SIGKILL);
        int status = 0;
        waitpid(m_Pid, &status, 0);
    }
    if (m_OutFd >= 0)
        close(m_OutFd);
    if (m_ErrFd >= 0)
        close(m_ErrFd);
    if (m_SharedFd >= 0)
        close(m_SharedFd);
}

bool OpenSharedOutput(OutputKind output, int& reading, int& writing)
{
    int ends[2];
    switch (output)
    {
    case OutputKind::kSharedPipe:
        if (pipe2(ends, O_CLOEXEC) != 0)
            return false;
        break;
    case OutputKind::kSharedSocket:
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return false;
        break;
    case OutputKind::kSharedTerminal:
    {
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&ends[0], &ends[1], nullptr, &raw, nullptr) != 0)
            return false;
        fcntl(ends[0], F_SETFD, FD_CLOEXEC);
        fcntl(ends[1], F_SETFD, FD_CLOEXEC);
        break;
    }
    case OutputKind::kPipes:
        return false;
    }
    reading = ends[0];
    writing = ends[1];
    return true;
}

bool FillOutput(int fd)
{
    const std::string page(4096, '.');
    int socketType = 0;
    socklen_t length = sizeof(socketType);
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &socketType, &length) == 0)
    {
        while (send(fd, page.data(), page.size(), MSG_DONTWAIT) > 0)
        {
        }
        while (send(fd, ".", 1, MSG_DONTWAIT) > 0)
        {
        }
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int writer = open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (writer < 0)
        return false;
    // A terminal passes what it holds on to its other side's line discipline
    // after the write, later on a busy machine: filled until several rounds
    // in a row add nothing.
    bool full = false;
    for (int round = 0, empty = 0; round < 400; ++round)
    {
        size_t added = 0;
        for (ssize_t n; (n = write(writer, page.data(), page.size())) > 0;)
            added += static_cast<size_t>(n);
        // What is left of the last page.
        for (ssize_t n; (n = write(writer, ".", 1)) > 0;)
            added += static_cast<size_t>(n);
        full = errno == EAGAIN;
        empty = added == 0 && round > 0 ? empty + 1 : 0;
        if (!full || empty == 5 || !isatty(writer))
            break;
        usleep(20 * 1000);
    }
    close(writer);
    return full;
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                         OutputKind output)
{
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    if (output == OutputKind::kPipes)
    {
        if (pipe2(out, O_CLOEXEC) != 0)
            return false;
        if (pipe2(err, O_CLOEXEC) != 0)
        {
            close(out[0]);
            close(out[1]);
            return false;
        }
    }
    else if (!OpenSharedOutput(output, out[0], out[1]))
        return false;
    std::vector<std::string> argv;
    argv.push_back(program);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t pid = SpawnEndingWithTest(argv, out[1], err[1] >= 0 ? err[1] : out[1]);
    const int result = pid < 0 ? errno : 0;
    // A shared output's writing end stays open here, as the launcher's copy.
    if (err[1] >= 0)
    {
        close(out[1]);
        close(err[1]);
    }
    if (result != 0)
    {
        close(out[0]);
        if (err[0] >= 0)
            close(err[0]);
        else
            close(out[1]);
        return false;
    }
    m_Pid = pid;
    m_OutFd = out[0];
    m_ErrFd = err[0];
    if (err[1] < 0)
        m_SharedFd = out[1];
    return true;
}

int ChildProcess::SharedOutputFlags() const
{
    return m_SharedFd >= 0 ? fcntl(m_SharedFd, F_GETFL) : -1;
}

bool ChildProcess::Pump(double timeoutSeconds)
{
    // The output is no longer read once stalled; while this process holds a
    // copy of a shared output it never closes: then the child's end tells.
    const bool endTells = m_Stalled || m_SharedFd >= 0;
    const auto childRuns = [this]
    {
        siginfo_t ended{};
        return waitid(P_PID, static_cast<id_t>(m_Pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               ended.si_pid == 0;
    };
    pollfd fds[2];
    int count = 0;
    for (int fd : {m_Stalled ? -1 : m_OutFd, m_ErrFd})
        if (fd >= 0)
            fds[count++] = pollfd{fd, POLLIN, 0};
    if (count == 0)
    {
        if (endTells && m_OutFd >= 0)
        {
            usleep(static_cast<useconds_t>(std::min(timeoutSeconds, 0.02) * 1e6));
            return childRuns();
        }
        return false;
    }
    const bool running = !endTells || childRuns();
    // Once the child has ended, what it wrote is there to read at once.
    const double wait = running ? (endTells ? std::min(timeoutSeconds, 0.02) : timeoutSeconds) : 0.0;
    const int ready = poll(fds, static_cast<nfds_t>(count), static_cast<int>(wait * 1000.0));
    if (ready <= 0)
        return running;
    for (int i = 0; i < count; ++i)
    {
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            continue;
        char buffer[4096];
        const ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
        int& fd = fds[i].fd == m_OutFd ? m_OutFd : m_ErrFd;
        std::string& text = fds[i].fd == m_OutFd ? m_Out : m_Err;
        if (n > 0)
            text.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || (errno != EINTR && errno != EAGAIN))
        {
            close(fd);
            fd = -1;
        }
    }
    return m_OutFd >= 0 || m_ErrFd >= 0;
}

bool ChildProcess::WaitForOutput(const std::string& text, double timeoutSeconds, size_t from)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (m_Out.find(text, from) == std::string::npos)
    {
        const double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0.0 || !Pump(left))
            return m_Out.find(text, from) != std::string::npos;
    }
    return true;
}

bool ChildProcess::StallOutput(size_t room)
{
    if (m_OutFd < 0)
        return false;
    m_Stalled = true;
    const int size = fcntl(m_OutFd, F_GETPIPE_SZ);
    if (room == 0 || size <= 0 || static_cast<size_t>(size) <= room)
        return FillOutput(m_SharedFd >= 0 ? m_SharedFd : m_OutFd);
    // A pipe emptied and filled to all but room in one write, again when the
    // child wrote in between (the room would be less).
    const std::string self = "/proc/self/fd/" + std::to_string(m_OutFd);
    const int writer = open(self.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0)
        return false;
    const int flags = fcntl(m_OutFd, F_GETFL);
    fcntl(m_OutFd, F_SETFL, flags | O_NONBLOCK);
    const std::string filler(static_cast<size_t>(size) - room, '.');
    bool full = false;
    for (int attempt = 0; attempt < 100 && !full; ++attempt)
    {
        char buffer[4096];
        while (read(m_OutFd, buffer, sizeof(buffer)) > 0)
        {
        }
        full = write(writer, filler.data(), filler.size()) == static_cast<ssize_t>(filler.size());
    }
    fcntl(m_OutFd, F_SETFL, flags);
    close(writer);
    return full;
}

std::string ChildProcess::ReadStalledOutput()
{
    std::string text;
    char buffer[65536];
    for (pollfd ready{m_OutFd, POLLIN, 0}; m_Stalled && m_OutFd >= 0 && poll(&ready, 1, 0) == 1;)
    {
        const ssize_t n = read(m_OutFd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

void ChildProcess::Signal(int signal)
{
    if (m_Pid > 0)
        kill(m_Pid, signal);
}

int ChildProcess::Wait(double timeoutSeconds)
{
    if (m_Pid <= 0)
        return -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    bool killed = false;
    while (true)
    {
        const double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0.0 && !killed)
        {
            kill(m_Pid, SIGKILL);
            killed = true;
        }
        if (!Pump(left > 0.0 ? left : 1.0))
            break;
    }
    int status = 0;
    waitpid(m_Pid, &status, 0);
    m_Pid = -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

int RunChildProcess(const std::string& program, const std::vector<std::string>& arguments, std::string* out,
                    std::string* err)
{
    ChildProcess child;
    if (!child.Start(program, arguments))
        return -1;
    const int status = child.Wait();
    if (out != nullptr)
        *out = child.Output();
    if (err != nullptr)
        *err = child.Errors();
    return status;
}
