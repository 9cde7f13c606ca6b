#pragma once
// Puts the current directory back at the end of the scope (player start-up
// moves it into the data folder, which a test usually deletes afterwards).

#include "Runtime/Utilities/PathNameUtility.h"

#include <string>

class ScopedCurrentDirectory
{
public:
    ScopedCurrentDirectory() : m_Saved(GetCurrentDirectory()) {}
    ~ScopedCurrentDirectory() { SetCurrentDirectory(m_Saved); }
    ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
    ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

private:
    std::string m_Saved;
};
