#pragma once
// The run-time form of one ShaderLab shader, as a Shader asset owns it after
// parsing its text: property declarations and the default sheet built from
// them, subshaders in order of preference (its own, then its fallback's),
// the fallback and dependency names, and the summaries renderers read (the
// render queue, the subshader of each lighting path, the projector flag).

#include "External/shaderlab/Library/PropertySheet.h"
#include "External/shaderlab/Library/ShaderErrors.h"
#include "External/shaderlab/Library/SubShader.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ShaderLab
{
struct ParserShader;

enum
{
    kPathCount = 4, // vertex-lit, vertex-lit lightmapped, forward, deferred prepass
    kQueueGeometry = 2000,
};

class IntShader
{
public:
    IntShader(std::string name, std::string source);
    ~IntShader();
    IntShader(const IntShader&) = delete;
    IntShader& operator=(const IntShader&) = delete;

    // The name after the keyword Shader.
    const std::string& GetName() const { return m_Name; }
    // The text this shader was parsed from.
    const std::string& GetSource() const { return m_Source; }

    // Takes the fallback's subshaders (shared passes), expands UsePass,
    // finds the dependencies, rebuilds the default sheet, drops the
    // subshaders this device cannot run and merges the channels they need.
    bool ResolveFallbackAndDependencies(ShaderErrors& errors);
    // Path flags, the subshader of each path, render queue, projector flag.
    void PostLoad();
    bool IsPostLoaded() const { return m_PostLoaded; }

    // The tag's value number, from the first subshader only or from the
    // first subshader that has it; -1 when none has it.
    int GetTag(int tag, bool firstSubShaderOnly) const;

    int GetSubShaderCount() const { return static_cast<int>(m_SubShaders.size()); }
    SubShader& GetSubShader(int index) const { return *m_SubShaders[static_cast<std::size_t>(index)]; }
    void InsertSubShader(SubShader* subShader) { m_SubShaders.push_back(subShader); }
    int GetPathSubShader(int path) const { return m_PathSubShader[path]; }
    int GetRenderQueue() const { return m_RenderQueue; }
    bool GetIgnoreProjector() const { return m_IgnoreProjector; }
    const PropertySheet& GetDefaultProperties() const { return *m_DefaultProperties; }
    const std::vector<PropertyDeclaration>& GetPropertyDeclarations() const { return m_Properties; }
    const std::string& GetFallbackName() const { return m_FallbackName; }
    bool IsFallbackOff() const { return m_FallbackOff; }
    // Instance IDs of the shaders found as fallback, UsePass source or
    // dependency.
    const std::vector<int>& GetLoadedShaders() const { return m_LoadedShaders; }
    const VertexChannelBindings& GetChannels() const { return m_Channels; }
    void SetMaxLOD(int lod) { m_MaxLOD = lod; }

private:
    friend IntShader* BuildShader(const ParserShader& tree, ShaderErrors& errors);
    friend IntShader* ParseShader(const char* text, std::size_t length, ShaderErrors& errors,
                                  std::string& name);

    std::string m_Name;
    std::string m_Source;
    std::vector<PropertyDeclaration> m_Properties;
    std::unique_ptr<PropertySheet> m_DefaultProperties;
    std::vector<SubShader*> m_SubShaders;
    int m_MaxLOD = -1;
    int m_PathSubShader[kPathCount] = {-1, -1, -1, -1};
    int m_RenderQueue = kQueueGeometry;
    bool m_FallbackOff = false;
    bool m_IgnoreProjector = false;
    std::string m_FallbackName;
    std::vector<std::pair<std::string, std::string>> m_Dependencies;
    std::vector<int> m_LoadedShaders;
    VertexChannelBindings m_Channels;
    bool m_PostLoaded = false;
};

// Parses ShaderLab text of that many bytes (no terminating zero needed) for
// this engine's device and builds the shader. Null when the text does not
// parse, the parse reported an error, or no subshader can run here (then
// with the warning "No subshaders can run on this graphics card" unless the
// text said Fallback Off). Every message goes to errors (entries without the
// keep flag are dropped first). name is the declared name as far as it was
// read ("" when the text has none). The caller owns the result.
IntShader* ParseShader(const char* text, std::size_t length, ShaderErrors& errors, std::string& name);

// The shader of the tree: properties, default sheet and subshaders.
IntShader* BuildShader(const ParserShader& tree, ShaderErrors& errors);

// "Transparent" 3000, "Geometry-1" 1999, "Overlay 10" 4010 (any letter
// case); false for a value that starts with no queue name or has no number
// after one.
bool ParseRenderQueue(const std::string& value, int& queue);

// The process-wide maximum LOD, 2147483647 from ShaderLab's start.
int GetGlobalMaxLOD();
void SetGlobalMaxLOD(int lod);

// A reference to the passes of another shader: "shader name/PASS NAME".
class UsePass final : public Pass
{
public:
    explicit UsePass(std::string reference) : Pass(kPassUse), m_Reference(std::move(reference)) {}
    const std::string& GetReference() const { return m_Reference; }
    bool ResolveUsePass(std::vector<Pass*>& out, std::vector<int>& loadedShaders,
                        ShaderErrors& errors) override;

private:
    std::string m_Reference;
};

// Replaces each UsePass of the subshader that resolves by its passes.
void ExpandUsePasses(SubShader& subShader, std::vector<int>& loadedShaders, ShaderErrors& errors);
} // namespace ShaderLab
