#pragma once
// The names behind game objects' tag numbers and layer indices. The tables
// are process-wide; TagManager (a global manager, slot 2) only carries the
// project's own tags and layers to and from "mainData".
//
// Built-in tags: 0 "Untagged", 1 "Respawn", 2 "Finish", 3 "EditorOnly",
// 5 "MainCamera", 6 "Player", 7 "GameController" (4 has no name). User tags
// are numbered from 20000 in the order of the saved list.
// Layers: 0 "Default", 1 "TransparentFX", 2 "Ignore Raycast", 4 "Water";
// 3 and 5..7 are built in but unnamed; 8..31 belong to the project.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/SerializeMacros.h"

#include <string>

enum
{
    kUntagged = 0,
    kFirstUserTag = 20000,
    kLastUserTag = 29999,
    kLayerCount = 32,
    kFirstUserLayer = 8,
};

class TagManager : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(TagManager, GlobalGameManager)
    DECLARE_OBJECT_SERIALIZE(TagManager)
public:
    TagManager(BaseAllocator* allocator, ObjectCreationMode mode);

    // Empties every table and registers the built-in tags and layers. Engine
    // initialisation calls it, and so does every read of the manager.
    static void RegisterDefaultTagsAndLayers();
};

// Both keep the first registration of a name and of a number; a second one
// is logged ("Default GameObject Tag: <name> already registered", "Default
// GameObject Tag for name: <name> already registered") and changes nothing.
void RegisterTag(int number, const std::string& name);
// The same for layers ("Default GameObject BitMask: ..."). An index outside
// 0..31 is refused with an error.
void RegisterLayer(int index, const std::string& name);

// The tag's name; "" when no tag has the number.
std::string TagToString(int number);
// The tag's number; -1 when no tag has the name.
int StringToTag(const std::string& name);
// The layer's name; "" when it has none or the index is outside 0..31.
std::string LayerToString(int index);
// The layer's index; -1 when no layer has the name.
int StringToLayer(const std::string& name);

TagManager& GetTagManager();
// Null until the manager exists.
TagManager* GetTagManagerPtr();
