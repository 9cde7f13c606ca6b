/*
 * Keeps process-wide two-way tables between tag numbers or layer indices and their names, and
 * saves and loads the project's part of them. Registration adds entries and the first one wins, so
 * a table must be emptied before it can take new names. Reading therefore transfers into local
 * copies, resets the tables to the built-in entries and then registers the user entries on top;
 * writing copies the tables out first. The lookup functions work on the same tables and need no
 * manager object.
 */
#include "Runtime/BaseClasses/TagManager.h"

#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <map>
#include <vector>

namespace
{
// The user tags list and the user layers carry 0x800 in the type tree, the
// built-in layers 0x810.
constexpr TransferMetaFlags kTagFieldFlags = kTransferSettingMark;
constexpr TransferMetaFlags kBuiltinLayerFlags = kTransferSettingMark | kTransferBuiltinLayerMark;

struct TagTables
{
    std::map<std::string, int> tagByName;
    std::map<int, std::string> nameByTag;
    std::map<std::string, int> layerByName;
    std::string layerNames[kLayerCount];
};

TagTables& GetTables()
{
    static TagTables tables;
    return tables;
}

// "Builtin Layer 0" .. "Builtin Layer 7", "User Layer 8" .. "User Layer 31".
const char* LayerFieldName(int index)
{
    // Built once and never changed afterwards, so the returned character pointers stay valid for
    // the life of the process.
    static const std::vector<std::string> names = []
    {
        std::vector<std::string> result;
        for (int i = 0; i < kLayerCount; ++i)
            result.push_back(Format(i < kFirstUserLayer ? "Builtin Layer %d" : "User Layer %d", i));
        return result;
    }();
    return names[static_cast<size_t>(index)].c_str();
}

// The tag manager's log lines name it as their context.
void LogTagMessage(const std::string& message)
{
    const TagManager* manager = GetTagManagerPtr();
    // Names can be registered before the manager exists; the message then carries context 0.
    QUELT_LOG_AT(message, kLogModeLog, manager != nullptr ? manager->GetInstanceID() : 0);
}
} // namespace

TagManager::TagManager(BaseAllocator* allocator, ObjectCreationMode mode) : GlobalGameManager(allocator, mode)
{
}

void TagManager::RegisterDefaultTagsAndLayers()
{
    TagTables& tables = GetTables();
    tables.tagByName.clear();
    tables.nameByTag.clear();
    tables.layerByName.clear();
    // RegisterLayer fills only blank slots, so a name left here would block its replacement.
    for (std::string& name : tables.layerNames)
        name.clear();

    RegisterTag(0, "Untagged");
    RegisterTag(1, "Respawn");
    RegisterTag(2, "Finish");
    RegisterTag(3, "EditorOnly");
    RegisterTag(5, "MainCamera");
    RegisterTag(6, "Player");
    RegisterTag(7, "GameController");

    RegisterLayer(0, "Default");
    RegisterLayer(1, "TransparentFX");
    RegisterLayer(2, "Ignore Raycast");
    RegisterLayer(4, "Water");
}

// The two directions are filled independently. Registering 20003 as "Player" while tag 6 has that
// name logs a message and leaves StringToTag("Player") at 6, yet TagToString(20003) still gives
// "Player", so the number keeps its name.
void RegisterTag(int number, const std::string& name)
{
    TagTables& tables = GetTables();
    if (!tables.tagByName.emplace(name, number).second && !name.empty())
        LogTagMessage("Default GameObject Tag: " + name + " already registered");
    if (!tables.nameByTag.emplace(number, name).second)
        LogTagMessage("Default GameObject Tag for name: " + name + " already registered");
}

void RegisterLayer(int index, const std::string& name)
{
    if (index < 0 || index >= kLayerCount)
    {
        ErrorString(Format("Layer index %d for \"%s\" is out of range (0 to 31)", index, name.c_str()));
        return;
    }
    TagTables& tables = GetTables();
    // Unnamed layers all share the blank key, so repeats of it are expected and not logged.
    if (!tables.layerByName.emplace(name, index).second && !name.empty())
        LogTagMessage("Default GameObject BitMask: " + name + " already registered");
    std::string& slot = tables.layerNames[index];
    // A slot counts as taken only once it has a non-blank name; registering a blank name leaves it
    // open.
    if (!slot.empty())
        LogTagMessage("Default GameObject BitMask for name: " + name + " already registered");
    else
        slot = name;
}

std::string TagToString(int number)
{
    const TagTables& tables = GetTables();
    auto it = tables.nameByTag.find(number);
    return it != tables.nameByTag.end() ? it->second : std::string();
}

int StringToTag(const std::string& name)
{
    const TagTables& tables = GetTables();
    auto it = tables.tagByName.find(name);
    return it != tables.tagByName.end() ? it->second : -1;
}

std::string LayerToString(int index)
{
    if (index < 0 || index >= kLayerCount)
        return std::string();
    return GetTables().layerNames[index];
}

int StringToLayer(const std::string& name)
{
    const TagTables& tables = GetTables();
    auto it = tables.layerByName.find(name);
    return it != tables.layerByName.end() ? it->second : -1;
}

// The manager has no fields of its own: it reads into and writes from the
// process-wide tables.
template <class TransferFunction> void TagManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TagTables& tables = GetTables();

    std::vector<std::string> tags;
    std::string layers[kLayerCount];
    if constexpr (!TransferFunction::IsReading())
    {
        // The map is ordered by number, so this starts past the built-in tags and collects user
        // tags in ascending order. The list stores no numbers: entry i reads back as 20000 + i, so
        // user tags keep their numbers only while they run without gaps.
        for (auto it = tables.nameByTag.lower_bound(kFirstUserTag);
             it != tables.nameByTag.end() && it->first <= kLastUserTag; ++it)
            tags.push_back(it->second);
        // Makes the saved list end in a blank entry without growing on each save: a lone "A" is
        // written as "A" and a blank, reads back as tags 20000 and 20001, and is written the same
        // way next time.
        if (tags.empty() || !tags.back().empty())
            tags.emplace_back();
        for (int i = 0; i < kLayerCount; ++i)
            layers[i] = tables.layerNames[i];
    }

    transfer.Transfer(tags, "tags", kTagFieldFlags);
    for (int i = 0; i < kLayerCount; ++i)
        transfer.Transfer(layers[i], LayerFieldName(i),
                          i < kFirstUserLayer ? kBuiltinLayerFlags : kTagFieldFlags);

    if constexpr (TransferFunction::IsReading())
    {
        // Must come before the registrations below; otherwise names from an earlier read would win
        // over the ones just loaded.
        RegisterDefaultTagsAndLayers();
        // Only 20000..29999 are user tags (and written back); the rest of a
        // longer list is dropped.
        const size_t maxCount = static_cast<size_t>(kLastUserTag - kFirstUserTag + 1);
        if (tags.size() > maxCount)
            WarningString(Format("%d user tags read; only the first %d are kept",
                                 static_cast<int>(tags.size()), static_cast<int>(maxCount)));
        // At most 10000 entries, so the last number given out is 20000 + 9999 = 29999.
        const size_t count = std::min(tags.size(), maxCount);
        for (size_t i = 0; i < count; ++i)
            RegisterTag(kFirstUserTag + static_cast<int>(i), tags[i]);
        // Starts at 8 because the built-in layers take their names from the defaults; what was
        // read for 0 to 7 is transferred but not used.
        for (int i = kFirstUserLayer; i < kLayerCount; ++i)
            RegisterLayer(i, layers[i]);
    }
}

IMPLEMENT_CLASS(TagManager)
IMPLEMENT_OBJECT_SERIALIZE(TagManager)

TagManager& GetTagManager()
{
    // The manager must already exist here; code that may run earlier should use GetTagManagerPtr
    // and test for null.
    return *GetTagManagerPtr();
}

TagManager* GetTagManagerPtr()
{
    // The unchecked cast relies on this slot holding nothing but a TagManager.
    return static_cast<TagManager*>(GetManagerPtrFromTable(kManagerTagManager));
}
