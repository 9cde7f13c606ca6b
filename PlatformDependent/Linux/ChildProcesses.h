#pragma once
// The player's child processes: one way to start them and one way to end
// them. Programs start directly (no shell sees their arguments), found in
// PATH when they name no folder.
//
// A child that leads a process group of its own ends with what it started
// (EndChild), and the terminal's Ctrl+C reaches the player only. A child
// the player waits on must also end when the player ends, however it ends
// (SIGKILL included): either the program holds a life line of its own (the
// message box ends its group when its input closes), or it is started with
// `endsWithPlayer` and runs under a keeper, a small shell that leads the
// group, runs the program and ends the group once the player's end of a
// pipe closes (the kernel closes it when the player ends). Only links handed
// to the desktop's opener are meant to outlive the player.

#include <string>
#include <sys/types.h>
#include <vector>

struct ChildOptions
{
    // Its standard input and output (the player's own when -1; input from
    // /dev/null when `quiet`).
    int input = -1;
    int output = -1;
    // Its input (unless given) and errors go to /dev/null.
    bool quiet = false;
    // It leads a process group of its own, with the default actions for
    // the signals the player handles and no signal blocked.
    bool ownGroup = false;
    // It and its group end when the player ends (implies ownGroup). Its
    // exit status comes through the keeper (a signal that ended it as
    // 128 + the signal).
    bool endsWithPlayer = false;
};

struct SpawnedChild
{
    pid_t pid = 0; // 0 when it could not be started
    int error = 0; // then why: an errno value (ENOENT: the program was not found)
    // With endsWithPlayer: the player's end of the life line, closed by
    // EndChild or CollectChild.
    int life = -1;
};

// Starts program with the arguments (pid 0 and the error when it could not
// be started).
SpawnedChild SpawnChild(const std::string& program, const std::vector<std::string>& arguments,
                        const ChildOptions& options);

// The exit status once the child has ended, collected (its life line
// closed); false while it runs. A child that cannot be waited for counts as
// ended, with `why` set.
bool CollectChild(SpawnedChild& child, int& status, std::string& why);

// Ends a child that leads a group of its own, and what it started, and
// collects it. Nothing for a child that has ended.
void EndChild(SpawnedChild& child);

// The program's path: as given when it names a folder, else the first in
// PATH that can be run; empty when none can.
std::string FindProgram(const std::string& program);

// How a program that did not succeed ended ("<program> ended with status
// N", "<program> was ended by signal N").
std::string ExitDescription(const std::string& program, int status);
