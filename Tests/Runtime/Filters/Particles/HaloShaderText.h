#pragma once
// The text of the built-in halo and particle shaders, as the data builder
// bakes them.

#include "Tests/TestSupport/TestPaths.h"

#include <fstream>
#include <sstream>
#include <string>

inline std::string BuiltinShaderText(const char* name)
{
    std::ifstream file(TestSourcePath(std::string("Game/Builtin/") + name));
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline std::string HaloShaderText()
{
    return BuiltinShaderText("Internal-Halo.shader");
}

inline std::string ParticleShaderText()
{
    return BuiltinShaderText("Particle Alpha Blend.shader");
}
