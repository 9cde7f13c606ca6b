#pragma once
// The player's command line:
//
//   QueltPlayer [DATA_FOLDER] [--headless] [--frames N] [--input FILE]
//               [--screenshot FILE] [--fixed-step] [--user-data DIR]
//               [--startup-report] [--audio-wav FILE] [--scale N]
//
// DATA_FOLDER holds "mainData" and "Managed" (default: the folder the build
// bakes); its parent is taken as the application folder.

#include <cstdint>
#include <string>
#include <vector>

struct PlayerOptions
{
    std::string dataFolder;
    bool headless = false;
    std::int64_t frames = -1; // run this many frames, then quit; -1: until told
    std::string inputScript;
    std::string screenshot;     // PNG of the last frame, written before quitting
    bool fixedStep = false;     // every frame advances time by exactly 1/60 s and never waits
    std::string userDataFolder; // saved preferences and documents; "" = the default folder
    bool startupReport = false; // prints the time to the first presented frame
    std::string audioWav;       // the sound goes into this WAV file instead of a sound device
    int headlessScale = 1;      // the screen's size in units of 480 x 320, headless or windowed: 1 or 2
    bool scaleChosen = false;   // --scale was given; else a window takes 2 where the display has room
    bool help = false;
};

// False with the reason in error when the line cannot be used. A file or
// folder option's value may not begin with '-' (the next option, most likely);
// "./-name" names such a file.
bool ParsePlayerOptions(const std::vector<std::string>& arguments, const std::string& defaultDataFolder,
                        PlayerOptions& options, std::string& error);

// False with the reason, naming the path, when a file or folder the options
// name cannot serve the run: the screenshot and the sound file must be regular files (or not there
// yet) this user can write in a folder that exists, never a device, a FIFO or a symbolic link; the
// user-data folder must be a folder this user can
// write, or one that can be made. Run before the engine starts, so that
// nothing is found wrong only at the end of a run or at every save.
bool CheckPlayerPaths(const PlayerOptions& options, std::string& error);

const char* GetPlayerUsage();
