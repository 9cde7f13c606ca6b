// Bakes the game's data folder from the sources in the repository
// (DataBuilder.h), or writes the scripts' constants generated from the same
// literal table and level order.
//
//   PlayerDataBaker --levels DIR --resources DIR --builtin DIR <data folder>
//   PlayerDataBaker --levels DIR --script-constants <file.cs>
//   PlayerDataBaker --levels DIR --level-order <order.txt>
//   PlayerDataBaker --record-files <folder>
//
// --record-files writes the folder's file record (FileRecord.h: each file's
// size and CRC-32, those of its subfolders too), which the player checks the
// data files and the script assemblies against.
// The last writes the level order and par times generated from the levels,
// the bot's times and the breathers (LevelOrderGenerator.h; run through
// tools/level-order.sh).
//
// Prints what the data leaves out until the engine has the classes, and
// exits with 1 (writing nothing) when a source is refused.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Serialize/FileRecord.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Tools/PlayerDataBaker/DataBuilder.h"
#include "Tools/PlayerDataBaker/LevelOrderGenerator.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
int Usage()
{
    std::fprintf(stderr, "usage: PlayerDataBaker --levels DIR --resources DIR --builtin DIR <data folder>\n"
                         "       PlayerDataBaker --levels DIR --script-constants <file.cs>\n"
                         "       PlayerDataBaker --levels DIR --level-order <order.txt>\n"
                         "       PlayerDataBaker --record-files <folder>\n");
    return 2;
}

// Records every file of the folder and its subfolders (FileRecord.h).
int RecordFiles(const std::string& folder)
{
    std::string error;
    if (!RecordFolderFiles(folder, error))
    {
        std::fprintf(stderr, "PlayerDataBaker: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--record-files") == 0)
        return RecordFiles(argv[2]);

    DataBuildSources sources;
    std::string constants;
    std::string order;
    std::string folder;
    for (int i = 1; i < argc; ++i)
    {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--levels") == 0 && hasValue)
            sources.levels = argv[++i];
        else if (std::strcmp(argv[i], "--resources") == 0 && hasValue)
            sources.resources = argv[++i];
        else if (std::strcmp(argv[i], "--builtin") == 0 && hasValue)
            sources.builtin = argv[++i];
        else if (std::strcmp(argv[i], "--script-constants") == 0 && hasValue)
            constants = argv[++i];
        else if (std::strcmp(argv[i], "--level-order") == 0 && hasValue)
            order = argv[++i];
        else if (argv[i][0] != '-' && folder.empty())
            folder = argv[i];
        else
            return Usage();
    }
    if (sources.levels.empty() || int(!constants.empty()) + int(!order.empty()) + int(!folder.empty()) != 1)
        return Usage();

    if (!order.empty())
    {
        std::string text;
        std::string error;
        std::string writeError;
        if (!MakeLevelOrder(sources.levels, text, &error))
        {
            std::fprintf(stderr, "PlayerDataBaker: %s\n", error.c_str());
            return 1;
        }
        if (!WriteBytesToFileAtomically(text.data(), text.size(), order, &writeError,
                                        AtomicFileAccess::kShared))
        {
            std::fprintf(stderr, "PlayerDataBaker: %s: %s\n", order.c_str(), writeError.c_str());
            return 1;
        }
        return 0;
    }

    if (!constants.empty())
    {
        std::string csharp;
        std::string error;
        if (!MakeScriptConstants(sources.levels, csharp, &error))
        {
            std::fprintf(stderr, "PlayerDataBaker: %s\n", error.c_str());
            return 1;
        }
        // Rewritten only when it changes, so the assembly is not rebuilt for nothing.
        std::string old;
        if (ReadStringFromFile(&old, constants) && old == csharp)
            return 0;
        std::string writeError;
        if (!WriteBytesToFileAtomically(csharp.data(), csharp.size(), constants, &writeError,
                                        AtomicFileAccess::kShared))
        {
            std::fprintf(stderr, "PlayerDataBaker: %s: %s\n", constants.c_str(), writeError.c_str());
            return 1;
        }
        return 0;
    }

    RegisterAllClasses();
    Object::InitializeAllClasses();
    ManagerTable::InitializeClassIDs();

    DataBuildReport report;
    const bool written = BuildGameData(sources, folder, report);
    for (const std::string& refusal : report.refusals)
        std::fprintf(stderr, "PlayerDataBaker: refused: %s\n", refusal.c_str());
    if (!report.refusals.empty())
        return 1;
    if (!report.leftOut.empty())
    {
        std::printf("PlayerDataBaker: left out until the engine has their classes (%zu):\n",
                    report.leftOut.size());
        for (const std::string& item : report.leftOut)
            std::printf("  %s\n", item.c_str());
    }
    if (!written)
    {
        std::fprintf(stderr, "PlayerDataBaker: the data folder %s could not be written\n", folder.c_str());
        return 1;
    }
    return 0;
}
