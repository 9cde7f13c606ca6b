#pragma once
// What the file-record fuzz target does with one input, shared with the test
// that runs the committed corpus (Tests/Runtime/Serialize).
//
// Input: the bytes of a file record (Runtime/Serialize/FileRecord.h). Reading
// never fails hard, a record that reads comes back unchanged when it is
// written and read again, and the written record with one bit changed (where
// the input's size says) does not read.

#include "Runtime/Serialize/FileRecord.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

inline int RunFileRecordFuzzInput(const std::uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<FileRecordEntry> entries;
    std::string error;
    if (!ParseFileRecord(text, entries, error))
    {
        if (error.empty())
            std::abort(); // a refusal says which line
        return 0;
    }
    std::vector<FileRecordEntry> again;
    std::string written = FormatFileRecord(entries);
    if (!ParseFileRecord(written, again, error) || again != entries)
        std::abort();
    written[size % written.size()] ^= static_cast<char>(1 << (size % 8));
    if (ParseFileRecord(written, again, error))
        std::abort();
    return 0;
}
