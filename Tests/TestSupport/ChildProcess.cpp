#include "Tests/TestSupport/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments)
{
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return false;
    if (pipe2(err, O_CLOEXEC) != 0)
    {
        close(out[0]);
        close(out[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);

    std::vector<std::string> copies;
    copies.push_back(program);
    copies.insert(copies.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int result = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    if (result != 0)
    {
        close(out[0]);
        close(err[0]);
        return false;
    }
    m_Pid = pid;
    m_OutFd = out[0];
    m_ErrFd = err[0];
    return true;
}

bool ChildProcess::Pump(double timeoutSeconds)
{
    pollfd fds[2];
    int count = 0;
    for (int fd : {m_Stalled ? -1 : m_OutFd, m_ErrFd})
        if (fd >= 0)
            fds[count++] = pollfd{fd, POLLIN, 0};
    if (count == 0)
    {
        // Only the stalled output is left open: the child's end tells.
        if (m_Stalled && m_OutFd >= 0)
        {
            usleep(static_cast<useconds_t>(std::min(timeoutSeconds, 0.02) * 1e6));
            siginfo_t ended{};
            return waitid(P_PID, static_cast<id_t>(m_Pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                   ended.si_pid == 0;
        }
        return false;
    }
    const int ready = poll(fds, static_cast<nfds_t>(count), static_cast<int>(timeoutSeconds * 1000.0));
    if (ready <= 0)
        return true;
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

bool ChildProcess::WaitForOutput(const std::string& text, double timeoutSeconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (m_Out.find(text) == std::string::npos)
    {
        const double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0.0 || !Pump(left))
            return m_Out.find(text) != std::string::npos;
    }
    return true;
}

bool ChildProcess::StallOutput()
{
    if (m_OutFd < 0)
        return false;
    m_Stalled = true;
    // A writer of the pipe's own that does not wait (the child's keeps waiting).
    const std::string self = "/proc/self/fd/" + std::to_string(m_OutFd);
    const int writer = open(self.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0)
        return false;
    const std::string page(4096, '.');
    while (write(writer, page.data(), page.size()) > 0)
    {
    }
    // What is left of the last page the child wrote into.
    while (write(writer, ".", 1) > 0)
    {
    }
    const bool full = errno == EAGAIN;
    close(writer);
    return full;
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
