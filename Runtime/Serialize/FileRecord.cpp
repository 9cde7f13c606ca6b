#include "Runtime/Serialize/FileRecord.h"

#include "Runtime/Utilities/LogAssert.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <zlib.h>

bool MeasureFile(const std::string& path, std::uint64_t& size, std::uint32_t& crc, std::string& error)
{
    size = 0;
    crc = 0;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (file == nullptr)
    {
        error = std::strerror(errno);
        return false;
    }
    uLong sum = crc32(0L, Z_NULL, 0);
    std::vector<unsigned char> buffer(1 << 16);
    for (;;)
    {
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
        sum = crc32(sum, buffer.data(), static_cast<uInt>(n));
        size += n;
        if (n < buffer.size())
            break;
    }
    if (std::ferror(file.get()) != 0)
    {
        error = std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    crc = static_cast<std::uint32_t>(sum);
    return true;
}

std::string FormatFileRecord(const std::vector<FileRecordEntry>& entries)
{
    std::string text;
    for (const FileRecordEntry& entry : entries)
        text += Format("%08x %llu %s\n", entry.crc, static_cast<unsigned long long>(entry.size),
                       entry.name.c_str());
    return text;
}

namespace
{
// One line without its line feed.
bool ParseFileRecordLine(const std::string& line, FileRecordEntry& entry)
{
    if (line.size() < 12 || line[8] != ' ')
        return false;
    std::uint32_t crc = 0;
    for (size_t i = 0; i < 8; ++i)
    {
        const char c = line[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            return false;
        crc = crc << 4 | static_cast<std::uint32_t>(digit);
    }
    size_t at = 9;
    std::uint64_t size = 0;
    const size_t digitsStart = at;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9')
    {
        // Sizes above 2^60 are no file of a data folder.
        if (at - digitsStart >= 18)
            return false;
        size = size * 10 + static_cast<std::uint64_t>(line[at] - '0');
        ++at;
    }
    if (at == digitsStart || at >= line.size() || line[at] != ' ')
        return false;
    const std::string name = line.substr(at + 1);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return false;
    entry.name = name;
    entry.size = size;
    entry.crc = crc;
    return true;
}
} // namespace

bool ParseFileRecord(const std::string& text, std::vector<FileRecordEntry>& entries, std::string& error)
{
    entries.clear();
    size_t start = 0;
    int number = 1;
    while (start < text.size())
    {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos)
        {
            error = Format("line %d has no line feed", number);
            return false;
        }
        FileRecordEntry entry;
        if (!ParseFileRecordLine(text.substr(start, end - start), entry))
        {
            error = Format("line %d does not read", number);
            return false;
        }
        entries.push_back(entry);
        start = end + 1;
        ++number;
    }
    return true;
}
