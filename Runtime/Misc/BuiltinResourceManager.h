#pragma once
// The engine's own assets (shaders, textures, meshes, materials, the font,
// the GUI skin and a few scripts) in the file "Library/quelt default
// resources", which the player finds in its Data folder. The table of names,
// classes and path IDs is compiled in; each object loads on first use and may
// be unloaded like any asset, to be loaded again by the next lookup.
//
//   Object* shader = GetBuiltinResourceManager().GetResource(ClassID_Shader, "Normal-Diffuse.shader");

#include <set>
#include <string>

class Object;
class Shader;

class BuiltinResourceManager
{
public:
    static constexpr const char* kResourceFilePath = "Library/quelt default resources";

    struct Entry
    {
        std::string name;
        int classID = -1; // -1 when the class is not registered
        int pathID = 0;
        int instanceID = 0; // 0 without a persistent manager

        friend bool operator<(const Entry& a, const Entry& b) { return a.name < b.name; }
    };

    // Fills the table (once, at graphics initialisation; a second call starts
    // over rather than registering everything twice).
    void InitializeResources();
    // One entry; a path ID registered before is reported and entered again.
    void RegisterBuiltinResource(int pathID, const std::string& name, const char* className);

    // The first object registered under the name (case-sensitive) whose class
    // derives from classID and that loads as such; entries that fail to load
    // are skipped, each reported at its first failure. nullptr when none serves.
    Object* GetResource(int classID, const std::string& name);

    const std::multiset<Entry>& GetEntries() const { return m_Entries; }
    const std::string& GetResourcePath() const { return m_ResourcePath; }
    void Clear();

private:
    std::string m_ResourcePath = kResourceFilePath;
    // By name; equal names in registration order.
    std::multiset<Entry> m_Entries;
    std::set<int> m_RegisteredPathIDs;
    std::set<int> m_ReportedPathIDs; // entries that failed to load, reported once
};

BuiltinResourceManager& GetBuiltinResourceManager();

// The built-in shader of that name ("Internal-GUITexture.shader"), or null.
Shader* GetBuiltinShader(const std::string& name);
