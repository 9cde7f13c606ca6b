#pragma once
// The processes a process started, and theirs, read from /proc: for tests
// that check no child outlives what started it.

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/types.h>

// Whether the process has ended (gone, or a zombie no one has collected).
inline bool ProcessEnded(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    return !stat.is_open() || line.find(") Z") != std::string::npos;
}

// The processes root started, and theirs, but for those named (zombies
// included).
inline std::set<pid_t> DescendantProcesses(pid_t root, const std::set<pid_t>& except)
{
    std::set<pid_t> found = {root};
    for (bool more = true; more;)
    {
        more = false;
        DIR* proc = opendir("/proc");
        if (proc == nullptr)
            break;
        while (const dirent* entry = readdir(proc))
        {
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (pid <= 0 || found.count(pid) != 0 || except.count(pid) != 0)
                continue;
            std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
            std::string line;
            std::getline(stat, line);
            const size_t close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream fields(line.substr(close + 1));
            std::string state;
            pid_t parent = 0;
            fields >> state >> parent;
            if (found.count(parent) != 0)
            {
                found.insert(pid);
                more = true;
            }
        }
        closedir(proc);
    }
    found.erase(root);
    return found;
}
