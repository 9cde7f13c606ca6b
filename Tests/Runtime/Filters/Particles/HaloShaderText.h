#pragma once
// The text of the built-in halo shader, as the data builder bakes it.

#include "Tests/TestSupport/TestPaths.h"

#include <fstream>
#include <sstream>
#include <string>

inline std::string HaloShaderText()
{
    std::ifstream file(TestSourcePath("Game/Builtin/Internal-Halo.shader"));
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}
