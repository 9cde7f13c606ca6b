#pragma once
// For tests of the player's child processes: stand-ins for the programs it
// starts (shell scripts), the lines they write down, and the processes a
// process started, and theirs, read from /proc.

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

// Writes a shell script of that body at the path, which may be run; false
// when it cannot be.
inline bool WriteStandInProgram(const std::string& path, const std::string& body)
{
    std::ofstream(path, std::ios::trunc) << "#!/bin/sh\n" << body << "\n";
    return chmod(path.c_str(), 0700) == 0;
}

// The lines of the file (none when it is not there).
inline std::vector<std::string> FileLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

// The state letter /proc gives the process (R running, S sleeping, T
// stopped, Z a zombie, ...); 0 when it is gone.
inline char ProcessState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
}

// A process the parent started whose name (its program's, as /proc has it:
// at most 15 characters) is that, zombies included; 0 when there is none.
inline pid_t ChildProcessNamed(pid_t parent, const std::string& name)
{
    pid_t found = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return 0;
    while (const dirent* entry = readdir(proc))
    {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t open = line.find('('), close = line.rfind(')');
        if (pid <= 0 || open == std::string::npos || close == std::string::npos || close < open)
            continue;
        std::istringstream fields(line.substr(close + 1));
        std::string state;
        pid_t parentOfIt = 0;
        fields >> state >> parentOfIt;
        if (parentOfIt == parent && line.compare(open + 1, close - open - 1, name.substr(0, 15)) == 0)
            found = pid;
    }
    closedir(proc);
    return found;
}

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
