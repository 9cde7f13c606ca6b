/*
 * Interns strings in a sorted map whose comparison folds letter case, so a lookup with any casing
 * finds the first spelling's entry. The reverse lookup scans that same map. Numbers hold only
 * until the table is cleared, so code that outlives a clear must look its tags up again.
 */
#include "External/shaderlab/Library/ShaderTags.h"

#include "Runtime/Utilities/Word.h"

#include <map>

namespace ShaderLab
{
namespace
{
struct CaseInsensitiveLess
{
    bool operator()(const std::string& a, const std::string& b) const
    {
        const size_t common = a.size() < b.size() ? a.size() : b.size();
        for (size_t i = 0; i < common; ++i)
        {
            const unsigned char ca = static_cast<unsigned char>(ToLower(a[i]));
            const unsigned char cb = static_cast<unsigned char>(ToLower(b[i]));
            if (ca != cb)
                return ca < cb;
        }
        return a.size() < b.size();
    }
};

using TagTable = std::map<std::string, int, CaseInsensitiveLess>;

TagTable& GetTagTable()
{
    // The table is allocated once and never freed, so lookups made while other statics are being
    // destroyed still work.
    static TagTable* s_Table = new TagTable();
    return *s_Table;
}
} // namespace

int GetTagID(const std::string& name)
{
    TagTable& table = GetTagTable();
    auto found = table.find(name);
    if (found != table.end())
        return found->second;
    // Entries are never removed singly, so the size is the next unused number: with three entries,
    // 0 to 2 are taken and the new one gets 3.
    const int id = static_cast<int>(table.size());
    table.emplace(name, id);
    return id;
}

const std::string& GetTagString(int tagID)
{
    static const std::string s_Unknown = "<unknown tag>";
    // The map is ordered by name, so finding a number takes a linear scan. The returned reference
    // points at the map's key and dies with ClearTagTable.
    for (const auto& entry : GetTagTable())
    {
        if (entry.second == tagID)
            return entry.first;
    }
    return s_Unknown;
}

void ClearTagTable()
{
    GetTagTable().clear();
}
} // namespace ShaderLab
