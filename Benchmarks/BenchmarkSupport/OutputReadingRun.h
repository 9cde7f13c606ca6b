#pragma once
// Runs a program (the player, for the benchmarks that time it as a process)
// with its standard output read here and its standard error dropped: after
// each read, `seen` gets all of the output so far and the process's id.

#include <cstddef>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

struct OutputReadingRun
{
    bool exitedWithZero = false; // started, and exited with status 0
    rusage usage{};              // the process's own, once it has ended
};

inline OutputReadingRun RunReadingOutput(const std::vector<std::string>& arguments,
                                         const std::function<void(const std::string&, pid_t)>& seen)
{
    OutputReadingRun run;
    int out[2];
    if (arguments.empty() || pipe2(out, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0)
    {
        close(out[0]);
        return run;
    }
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(out[0], buffer, sizeof(buffer))) > 0)
    {
        text.append(buffer, static_cast<size_t>(n));
        seen(text, pid);
    }
    close(out[0]);
    int status = 0;
    run.exitedWithZero =
        wait4(pid, &status, 0, &run.usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}
