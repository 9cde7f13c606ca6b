#pragma once
// Fixed answers of the device the engine was made for.

inline int GetProcessorCount()
{
    return 1;
}

// The system language number scripts read (40: unknown).
inline int GetSystemLanguage()
{
    return 40;
}

// The tag a game object takes when its values are reset.
inline int GetDefaultTag()
{
    return 0;
}
