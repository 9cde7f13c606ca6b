/*
 * Resolves shader names to shader assets and parses a shader on demand when its parsed form is
 * wanted. NameToObjectMap keeps two views of the same entries: the serialized one from shader to
 * name, and a name index derived from it for lookups. Reading and adding rebuild the index, while
 * removal edits both views. ScriptMapper owns the map, is marked dirty through it, and falls back
 * to a table of renamed built-in shaders when a name is not found directly.
 */
#include "Runtime/Misc/ScriptMapper.h"

#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
struct RenamedShader
{
    // Compared whole and with case, so the leading space in some entries is part of the name.
    const char* oldName;
    const char* newName;
};

// Tried in this order; several old names begin with a space.
const RenamedShader kRenamedBuiltinShaders[] = {
    {" VertexLit", "VertexLit"},
    {" Diffuse", "Diffuse"},
    {" Glossy", "Specular"},
    {" Bumped", "Bumped Diffuse"},
    {" BumpedSpecular", "Bumped Specular"},
    {"ParallaxBump/Diffuse", "Parallax Diffuse"},
    {"ParallaxBump/Specular", "Parallax Specular"},
    {"Alpha/VertexLit", "Transparent/VertexLit"},
    {"Alpha/Diffuse", "Transparent/Diffuse"},
    {"Alpha/Glossy", "Transparent/Specular"},
    {"Alpha/Bumped", "Transparent/Bumped Diffuse"},
    {"Alpha/BumpedSpecular", "Transparent/Bumped Specular"},
    {"ParallaxBump/AlphaDiffuse", "Transparent/Parallax Diffuse"},
    {"ParallaxBump/AlphaSpecular", "Transparent/Parallax Specular"},
    {"Reflective/Glossy", "Reflective/Specular"},
    {"Reflective/Bumped", "Reflective/Bumped Diffuse"},
    {"Reflective/BumpedSpecular", "Reflective/Bumped Specular"},
    {"ParallaxBump/ReflectDiffuse", "Reflective/Parallax Diffuse"},
    {"ParallaxBump/ReflectSpecular", "Reflective/Parallax Specular"},
    {"Lightmapped/Glossy", "Legacy Shaders/Lightmapped/Specular"},
    {"Lightmapped/Bumped", "Legacy Shaders/Lightmapped/Bumped Diffuse"},
    {"Lightmapped/BumpedSpecular", "Legacy Shaders/Lightmapped/Bumped Specular"},
    {"Lightmapped/VertexLit", "Legacy Shaders/Lightmapped/VertexLit"},
    {"Lightmapped/Diffuse", "Legacy Shaders/Lightmapped/Diffuse"},
    {"Lightmapped/Specular", "Legacy Shaders/Lightmapped/Specular"},
    {"Lightmapped/Bumped Diffuse", "Legacy Shaders/Lightmapped/Bumped Diffuse"},
    {"Lightmapped/Bumped Specular", "Legacy Shaders/Lightmapped/Bumped Specular"},
    {"Self-Illumin/Glossy", "Self-Illumin/Specular"},
    {"Self-Illumin/Bumped", "Self-Illumin/Bumped Diffuse"},
    {"Self-Illumin/BumpedSpecular", "Self-Illumin/Bumped Specular"},
    {"ParallaxBump/IlluminDiffuse", "Self-Illumin/Parallax Diffuse"},
    {"ParallaxBump/IlluminSpecular", "Self-Illumin/Parallax Specular"},
    {" DiffuseDetail", "Diffuse Detail"},
    {" Diffuse (fast)", "Diffuse Fast"},
    {" Decal", "Decal"},
};
} // namespace

bool IsBuiltinResourceObject(const Object& object)
{
    // Every bit of the mask must be set; an object carrying only some of them does not count as
    // built-in.
    return (object.GetObjectFlags() & kObjectFlagsBuiltinResource) == kObjectFlagsBuiltinResource;
}

const char* FindRenamedBuiltinShader(const std::string& oldName)
{
    // The first match is returned and the result is not looked up again. "Lightmapped/Glossy"
    // therefore goes straight to "Legacy Shaders/Lightmapped/Specular", without passing through
    // the "Lightmapped/Specular" entry.
    for (const RenamedShader& entry : kRenamedBuiltinShaders)
    {
        if (oldName == entry.oldName)
            return entry.newName;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// NameToObjectMap

template <class TransferFunction> void NameToObjectMap::Transfer(TransferFunction& transfer)
{
    if constexpr (TransferFunction::IsRemapping())
    {
        // Walk a copy: a remap never changes the map.
        ObjectToName copy = m_ObjectToName;
        // The references are the map's keys, so rewriting them in place would upset its ordering
        // and leave the name index out of step.
        transfer.Transfer(copy, "m_ObjectToName");
    }
    else
    {
        // Only this view is stored. The name index is rebuilt after reading, and lookups would
        // miss the entries read without it.
        transfer.Transfer(m_ObjectToName, "m_ObjectToName");
        if constexpr (TransferFunction::IsReading())
            RebuildNameMap();
    }
}

void NameToObjectMap::RebuildNameMap()
{
    m_NameToObject.clear();
    // Walking the entries in key order gives equal names a fixed order in the index, which Find
    // depends on when it picks among duplicates.
    for (const auto& entry : m_ObjectToName)
        m_NameToObject.insert(std::make_pair(entry.second, entry.first));
}

void NameToObjectMap::Add(int instanceID, const std::string& name)
{
    // Assignment overwrites the name of a shader already present. The full rebuild then drops its
    // old name from the index, at a cost that grows with the number of entries.
    m_ObjectToName[PPtr<Shader>::FromInstanceID(instanceID)] = name;
    RebuildNameMap();
    if (m_Owner != nullptr)
        m_Owner->SetDirty();
}

Shader* NameToObjectMap::Find(const std::string& name) const
{
    Shader* chosen = nullptr;
    auto range = m_NameToObject.equal_range(name);
    for (auto it = range.first; it != range.second; ++it)
    {
        // Resolving may load the shader. An entry that resolves to nothing is skipped, so it
        // cannot hide a usable one of the same name.
        Shader* object = it->second.Get();
        if (object == nullptr)
            continue;
        // A built-in shader is taken only while nothing is chosen; any other replaces the choice.
        // For built-in A, built-in B, then project shaders C and D, the choice goes A, A, C, D.
        if (chosen == nullptr || !IsBuiltinResourceObject(*object))
            chosen = object;
    }
    return chosen;
}

bool NameToObjectMap::Remove(int instanceID)
{
    bool removed = false;
    // The index is keyed by name, so finding an ID takes a scan of all of it. Erasing returns the
    // next iterator, as the erased one can no longer be advanced.
    for (auto it = m_NameToObject.begin(); it != m_NameToObject.end();)
    {
        if (it->second.GetInstanceID() == instanceID)
        {
            it = m_NameToObject.erase(it);
            removed = true;
        }
        else
        {
            ++it;
        }
    }
    // Both views must lose the entry, or the next rebuild would bring the name back. An unknown ID
    // changes neither, yet the owner is still marked dirty.
    m_ObjectToName.erase(PPtr<Shader>::FromInstanceID(instanceID));
    if (m_Owner != nullptr)
        m_Owner->SetDirty();
    return removed;
}

// ---------------------------------------------------------------------------
// ScriptMapper

IMPLEMENT_CLASS(ScriptMapper)
IMPLEMENT_OBJECT_SERIALIZE(ScriptMapper)

ScriptMapper::ScriptMapper(BaseAllocator* allocator, ObjectCreationMode mode)
    : GlobalGameManager(allocator, mode)
{
    // Gives the map its way to mark this manager dirty when entries are added or removed.
    m_Shaders.SetOwner(this);
}

template <class TransferFunction> void ScriptMapper::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Shaders, "m_Shaders");
}

Shader* ScriptMapper::FindShader(const std::string& name) const
{
    // The name is tried as given first, so a shader that really bears a former built-in name wins
    // over the renamed one.
    if (Shader* shader = m_Shaders.Find(name))
        return shader;
    if (const char* newName = FindRenamedBuiltinShader(name))
        return m_Shaders.Find(newName);
    return nullptr;
}

ShaderLab::IntShader* ScriptMapper::FindAndLoadShader(const std::string& name, int* outInstanceID) const
{
    Shader* shader = FindShader(name);
    // Written before the early return, so the caller gets 0 and not a leftover value when no
    // shader is found.
    if (outInstanceID != nullptr)
        *outInstanceID = shader != nullptr ? shader->GetInstanceID() : 0;
    if (shader == nullptr)
        return nullptr;
    // Shaders found by name may still be unparsed. Parsing and PostLoad run here, before the
    // parsed form is handed out, and are skipped once the shader no longer asks for them.
    if (shader->NeedsParsing())
    {
        const std::string& text = shader->GetScript();
        shader->Parse(text.data(), text.size());
        shader->PostLoad();
    }
    return shader->GetShaderLabShader();
}

bool ScriptMapper::RemoveShader(int shaderInstanceID)
{
    return m_Shaders.Remove(shaderInstanceID);
}

ScriptMapper& GetScriptMapper()
{
    return static_cast<ScriptMapper&>(GetManagerFromTable(kManagerScriptMapper));
}

ScriptMapper* GetScriptMapperPtr()
{
    return static_cast<ScriptMapper*>(GetManagerPtrFromTable(kManagerScriptMapper));
}
