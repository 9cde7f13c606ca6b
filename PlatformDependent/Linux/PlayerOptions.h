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
    bool help = false;
};

// False with the reason in error when the line cannot be used.
bool ParsePlayerOptions(const std::vector<std::string>& arguments, const std::string& defaultDataFolder,
                        PlayerOptions& options, std::string& error);

const char* GetPlayerUsage();
