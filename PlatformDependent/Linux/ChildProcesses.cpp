/*
 * Starts child programs with posix_spawn, polls them for their exit status, and kills them along
 * with their process group. SpawnChild finds the program, arranges descriptors and group, and
 * returns a SpawnedChild, which the caller then passes to CollectChild or EndChild. Once the child
 * is collected, both set its pid to 0 and close its life line, so a further call finds nothing to
 * do. With endsWithPlayer a shell stands between the two processes, and the write end of its pipe
 * stays here.
 */
#include "PlatformDependent/Linux/ChildProcesses.h"

#include "Runtime/Utilities/LogAssert.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
// The keeper: it leads the group, and a watcher of its group reads the life
// line (descriptor 3) until the player's end closes, then kills the group,
// itself and the keeper included. The program's status is the keeper's.
constexpr const char* kKeeperScript = "(read -r line <&3; kill -KILL 0) >/dev/null 2>&1 &\n"
                                      "watcher=$!\n"
                                      "\"$@\" 3<&- 0<&0 &\n"
                                      "wait $!\n"
                                      "status=$?\n"
                                      "kill $watcher 2>/dev/null\n"
                                      "exit $status\n";
// Has to match the 3 written in kKeeperScript.
constexpr int kKeeperLifeDescriptor = 3;

bool CanRun(const std::string& path)
{
    // A folder can pass X_OK too, hence the test for a regular file.
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

void CloseIfOpen(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}
} // namespace

std::string FindProgram(const std::string& program)
{
    if (program.empty())
        return std::string();
    if (program.find('/') != std::string::npos)
        return program;
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    // Also runs when start equals the size, so a trailing colon gives one last empty entry, which
    // means the current folder. With "/usr/bin:/bin" (13 characters) start goes 0, 9, 14 and the
    // loop ends.
    for (size_t start = 0; start <= folders.size();)
    {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + program;
        if (CanRun(candidate))
            return candidate;
        start = end + 1;
    }
    return std::string();
}

// Under the keeper, a program killed by signal 9 reads as "ended with status 137" (128 + 9), since
// the shell itself exits normally.
std::string ExitDescription(const std::string& program, int status)
{
    if (WIFSIGNALED(status))
        return Format("%s was ended by signal %d", program.c_str(), WTERMSIG(status));
    return Format("%s ended with status %d", program.c_str(), WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

SpawnedChild SpawnChild(const std::string& program, const std::vector<std::string>& arguments,
                        const ChildOptions& options)
{
    SpawnedChild child;
    const std::string path = FindProgram(program);
    // FindProgram returns a name with a slash unchecked; access tests it here and leaves the
    // reason in errno.
    if (path.empty() || access(path.c_str(), X_OK) != 0)
    {
        child.error = path.empty() ? ENOENT : errno;
        return child;
    }
    const bool ownGroup = options.ownGroup || options.endsWithPlayer;

    // Descriptors handed on are moved above those they go to, so that no
    // step of the child's set-up overwrites one before it is used.
    std::vector<int> moved;
    auto above = [&moved](int fd)
    {
        // Descriptors 0 to 3 are copied to 4 or above; higher ones, and -1 for none, pass through
        // as they are.
        if (fd < 0 || fd > kKeeperLifeDescriptor)
            return fd;
        const int copy = fcntl(fd, F_DUPFD_CLOEXEC, kKeeperLifeDescriptor + 1);
        if (copy >= 0)
            moved.push_back(copy);
        return copy;
    };
    int lifeEnds[2] = {-1, -1};
    // Close-on-exec keeps the write end out of started programs: a copy held there would keep the
    // pipe open after the player ends.
    if (options.endsWithPlayer && pipe2(lifeEnds, O_CLOEXEC) != 0)
    {
        child.error = errno;
        return child;
    }
    const int input = above(options.input), output = above(options.output), life = above(lifeEnds[0]);

    std::vector<std::string> words;
    // For sh -c the word after the script becomes $0 and the rest "$@", so the path and arguments
    // are not parsed as shell text.
    if (options.endsWithPlayer)
        words = {"/bin/sh", "-c", kKeeperScript, "keeper", path};
    else
        words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // argv points into the strings of words, so words must not change until the spawn is done.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy dup2 makes has no close-on-exec flag, so it survives exec while its source closes.
    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    else if (options.quiet)
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output >= 0)
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    if (options.quiet)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (life >= 0)
        posix_spawn_file_actions_adddup2(&actions, life, kKeeperLifeDescriptor);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Ignored and blocked signals would otherwise carry over through exec. Group 0 means the
    // child's own pid, which lets EndChild address the group as -pid.
    if (ownGroup)
    {
        sigset_t none, handled;
        sigemptyset(&none);
        sigemptyset(&handled);
        for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM})
            sigaddset(&handled, signal);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &handled);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes,
                                 POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    const char* executable = options.endsWithPlayer ? "/bin/sh" : path.c_str();
    // The error comes back as the result, not through errno.
    const int started = posix_spawn(&child.pid, executable, &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    for (int fd : moved)
        close(fd);
    CloseIfOpen(lifeEnds[0]);
    if (started != 0)
    {
        CloseIfOpen(lifeEnds[1]);
        child.pid = 0;
        child.error = started;
        return child;
    }
    child.life = lifeEnds[1];
    return child;
}

bool CollectChild(SpawnedChild& child, int& status, std::string& why)
{
    // Nothing to wait for: status and why keep the caller's values.
    if (child.pid <= 0)
        return true;
    pid_t done = 0;
    do
        done = waitpid(child.pid, &status, WNOHANG);
    while (done < 0 && errno == EINTR);
    if (done == 0)
        return false;
    if (done < 0)
    {
        why = std::strerror(errno);
        status = -1;
    }
    // The system may reuse a collected pid, so it must not be waited for or signalled again.
    child.pid = 0;
    CloseIfOpen(child.life);
    return true;
}

// The child must have been started with ownGroup or endsWithPlayer, because the negative pid names
// a group. Blocks until the child is collected.
void EndChild(SpawnedChild& child)
{
    if (child.pid > 0)
    {
        // It and what it started.
        kill(-child.pid, SIGKILL);
        int status = 0;
        while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        child.pid = 0;
    }
    CloseIfOpen(child.life);
}
