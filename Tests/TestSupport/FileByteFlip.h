#pragma once
// Changes one bit of the byte at offset at of the file at path, in place: the
// smallest damage a file can take.

#include <fstream>
#include <string>

inline void FlipFileByte(const std::string& path, std::streamoff at)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(at);
    const int byte = file.get();
    file.seekp(at);
    file.put(static_cast<char>(byte ^ 1));
}
