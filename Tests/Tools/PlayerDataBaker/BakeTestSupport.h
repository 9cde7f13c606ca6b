#pragma once
// Bakes the test fixture (two small level grids beside the game's own
// resource images and built-in sources) into a folder, with the engine's
// classes registered in a class registry of the bake's own.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/Object.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"
#include "Tests/TestSupport/TestPaths.h"
#include "Tools/PlayerDataBaker/DataBuilder.h"

#include <string>

inline DataBuildSources FixtureSources()
{
    DataBuildSources sources;
    sources.levels = TestSourcePath("Tests/Tools/PlayerDataBaker/Fixture/Levels");
    sources.resources = TestSourcePath("Game/Resources");
    sources.builtin = TestSourcePath("Game/Builtin");
    return sources;
}

inline bool BakeWithOwnClasses(const DataBuildSources& sources, const std::string& folder,
                               DataBuildReport& report)
{
    ScopedClassRegistry registry;
    RegisterAllClasses();
    Object::InitializeAllClasses();
    ManagerTable::InitializeClassIDs();
    const bool baked = BuildGameData(sources, folder, report);
    Object::CleanupAllClasses();
    return baked;
}
