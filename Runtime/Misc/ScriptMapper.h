#pragma once
// The build's shader names: a global manager (slot 4) read from "mainData"
// that maps names to shader assets, so shaders can refer to each other (a
// fallback, a used pass, the hidden depth-texture shaders) by name. Names of
// built-in shaders that were renamed are still understood.
//
// The map holds references by instance ID and keeps nothing loaded: entries
// resolve (and load) on lookup.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/SerializeMacros.h"

#include <map>
#include <string>

class ScriptMapper;
class Shader;

namespace ShaderLab
{
class IntShader;
}

class NameToObjectMap
{
public:
    using ObjectToName = std::map<PPtr<Shader>, std::string>;
    using NameToObject = std::multimap<std::string, PPtr<Shader>>;

    static const char* GetTypeString() { return "NameToObjectMap"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    void SetOwner(ScriptMapper* owner) { m_Owner = owner; }

    // Adds (or renames) an entry; the owner is marked dirty.
    void Add(int instanceID, const std::string& name);
    // The entry named exactly name that resolves: the last one not built-in
    // (in ascending instance-ID order), else the first built-in one, else null.
    Shader* Find(const std::string& name) const;
    // Drops every entry of the instance ID; true when the name map lost one.
    bool Remove(int instanceID);

    const ObjectToName& GetObjectToName() const { return m_ObjectToName; }
    size_t GetNameCount() const { return m_NameToObject.size(); }

private:
    void RebuildNameMap();

    ObjectToName m_ObjectToName;
    NameToObject m_NameToObject;
    ScriptMapper* m_Owner = nullptr;
};

class ScriptMapper : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(ScriptMapper, GlobalGameManager)
    DECLARE_OBJECT_SERIALIZE(ScriptMapper)
public:
    ScriptMapper(BaseAllocator* allocator, ObjectCreationMode mode);

    // The map keeps none of its shaders alive.
    bool SkipReferenceTracking() const override { return true; }

    // The shader under name; else, when name is a former built-in name, the
    // shader under its present name; else null.
    Shader* FindShader(const std::string& name) const;
    // FindShader, then parses the shader when it has not been parsed yet.
    // The shader's parsed form, or null when no shader has the name; the
    // shader's instance ID (0 when none) goes to outInstanceID when given.
    ShaderLab::IntShader* FindAndLoadShader(const std::string& name, int* outInstanceID = nullptr) const;
    // Forgets a shader (run when a shader made at run time goes away); true
    // when a name entry was removed.
    bool RemoveShader(int shaderInstanceID);
    void AddShader(int shaderInstanceID, const std::string& name) { m_Shaders.Add(shaderInstanceID, name); }

    const NameToObjectMap& GetShaders() const { return m_Shaders; }

private:
    NameToObjectMap m_Shaders;
};

// Whether an object carries the built-in resources' flags (1, 4 and 8 set).
bool IsBuiltinResourceObject(const Object& object);

// The present name of a former built-in shader name, or null.
const char* FindRenamedBuiltinShader(const std::string& oldName);

ScriptMapper& GetScriptMapper();
// Null until the manager exists.
ScriptMapper* GetScriptMapperPtr();
