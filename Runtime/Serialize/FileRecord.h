#pragma once
// A record of files: each file's name, size and CRC-32, one a line
//
//   <CRC-32, 8 lowercase hex digits> <size in bytes> <name>
//
// The data build writes one for the files the scripting runtime reads from
// "Managed", and the player compares them with it before the runtime sees
// them: the runtime stops the process on some damaged assemblies.

#include <cstdint>
#include <string>
#include <vector>

// The record's name in the folder it describes.
inline constexpr const char* kManagedFileRecordName = "ManagedFiles.txt";

struct FileRecordEntry
{
    std::string name; // a file name: no '/', not "." or ".."
    std::uint64_t size = 0;
    std::uint32_t crc = 0;

    friend bool operator==(const FileRecordEntry& a, const FileRecordEntry& b)
    {
        return a.name == b.name && a.size == b.size && a.crc == b.crc;
    }
};

// The size and CRC-32 of the file at path; false with the system's reason.
bool MeasureFile(const std::string& path, std::uint64_t& size, std::uint32_t& crc, std::string& error);
std::string FormatFileRecord(const std::vector<FileRecordEntry>& entries);
// False, with the first line that does not read in error, when the text is
// not a record; entries then holds the lines before it.
bool ParseFileRecord(const std::string& text, std::vector<FileRecordEntry>& entries, std::string& error);
