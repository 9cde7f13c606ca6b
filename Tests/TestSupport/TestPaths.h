#pragma once
// The source and build folders of the tree a test or benchmark program was
// built in. They live in a source file the build generates, not in compile
// flags, so that objects compiled in one clone serve another from the
// compiler cache.

#include <string>

// The repository root and the build folder, absolute.
const char* TestSourceFolder();
const char* TestBuildFolder();

// "<repository>/<relative>" and "<build folder>/<relative>".
inline std::string TestSourcePath(const std::string& relative)
{
    return std::string(TestSourceFolder()) + "/" + relative;
}

inline std::string TestBuildPath(const std::string& relative)
{
    return std::string(TestBuildFolder()) + "/" + relative;
}
