/*
 * Maps property names to small integers and back through one shared table. InternName copies a new
 * name to the heap once; the map finds its index by text and the vector finds the text by index,
 * both holding the same pointer. The functions that touch the table take its lock, and
 * CleanupNames frees it all and raises the generation, after which indices handed out earlier no
 * longer stand for their names.
 */
#include "Runtime/Shaders/FastPropertyName.h"

#include "Runtime/Threads/Mutex.h"

#include <cstring>
#include <map>
#include <vector>

namespace
{
// Orders keys by their text; the default would compare addresses.
struct CStringLess
{
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

struct NameTable
{
    std::map<const char*, int, CStringLess> indices;
    std::vector<const char*> names; // by index, for GetName
};

NameTable* gTable = nullptr;
unsigned gTableGeneration = 0;

// Materials are read on the loading thread while the main thread may intern
// names too; one lock around lookup and insert keeps the table whole.
Mutex& TableMutex()
{
    // Never deleted, so the lock still works in static destructors.
    static Mutex* s_Mutex = new Mutex();
    return *s_Mutex;
}

const char kNonInit[] = "<noninit>";
} // namespace

int FastPropertyName::InternName(const char* name)
{
    if (name == nullptr)
        return -1;
    Mutex::AutoLock lock(TableMutex());
    if (gTable == nullptr)
        gTable = new NameTable();
    auto it = gTable->indices.find(name);
    if (it != gTable->indices.end())
        return it->second;
    const std::size_t length = std::strlen(name) + 1;
    char* copy = new char[length];
    std::memcpy(copy, name, length);
    // The size before the push is the new index: the third name gets 2.
    const int index = static_cast<int>(gTable->names.size());
    gTable->indices.emplace(copy, index);
    gTable->names.push_back(copy);
    return index;
}

const char* FastPropertyName::GetName(int index)
{
    Mutex::AutoLock lock(TableMutex());
    if (index < 0 || gTable == nullptr || static_cast<std::size_t>(index) >= gTable->names.size())
        return kNonInit;
    return gTable->names[static_cast<std::size_t>(index)];
}

void FastPropertyName::CleanupNames()
{
    Mutex::AutoLock lock(TableMutex());
    if (gTable == nullptr)
        return;
    // Frees each copy once, through the vector; the map's keys are the same pointers.
    for (const char* name : gTable->names)
        delete[] name;
    delete gTable;
    gTable = nullptr;
    ++gTableGeneration;
}

unsigned FastPropertyName::GetTableGeneration()
{
    Mutex::AutoLock lock(TableMutex());
    return gTableGeneration;
}

int FastPropertyName::GetNameCount()
{
    Mutex::AutoLock lock(TableMutex());
    return gTable != nullptr ? static_cast<int>(gTable->names.size()) : 0;
}
