#pragma once
// GPU program texts of shader passes. This device has no programmable
// pipeline and makes no program object: a pass whose programs are all of a
// known kind runs with its fixed-function state, and a text of an unknown
// kind, an empty text or a failed one is reported and makes the pass
// unusable. The types below keep what a programmable device would use (the
// shared program cache, each program's parameters and channel needs).

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"

#include <cstdint>
#include <string>
#include <vector>

class ShaderErrors;

namespace ShaderLab
{
class PropertySheet;
}

// A compiled program. None is ever made here; the cache hands out null.
class GpuProgram
{
public:
    virtual ~GpuProgram() = default;
    const VertexChannelBindings* GetChannels() const { return m_HasChannels ? &m_Channels : nullptr; }

private:
    friend class GpuProgramCache;
    int m_RefCount = 1;
    std::string m_Text;
    VertexChannelBindings m_Channels;
    bool m_HasChannels = false;
};

// False for every known program prefix ("!!ARBvp1.0", "!!GLES", "vs_2_0", ...),
// true for anything else.
bool IsUnknownProgramKind(const std::string& text);

// One process-wide map from the full program text to its program. A text is
// examined and reported once; texts that gave no program stay for the life
// of the process.
class GpuProgramCache
{
public:
    // The text's program (a reference more), or null. A new "!!error" text
    // prints that the subshader is disabled; an empty one adds "Empty program
    // string" and an unknown one "Unrecognized program string: <first 10
    // characters> ..." to errors.
    static GpuProgram* Acquire(const std::string& text, ShaderErrors& errors);
    // Drops a reference; the last one removes the entry. Null is ignored.
    static void Release(GpuProgram* program);
    static bool Contains(const std::string& text);
    // Forgets the texts that gave no program (ShaderLab's clean-up), so a
    // restarted engine reports them again.
    static void Cleanup();
};

// The parameters of one program of a pass.
class ProgramParamList
{
public:
    struct VectorParam
    {
        int index;
        int name;
        int dimension;
        int scaleOffsetOf; // texture property whose scale and offset it holds, or -1
    };
    struct MatrixParam
    {
        int index;
        int name;
        int rows;
        int columns;
    };
    struct TextureParam
    {
        int index;
        int name;
        int dimension;
    };

    ProgramParamList() { ResetBuiltinParams(m_Builtins); }
    ~ProgramParamList();
    ProgramParamList(const ProgramParamList&) = delete;
    ProgramParamList& operator=(const ProgramParamList&) = delete;

    // Empties the lists and the built-in record, and takes the text's program
    // from the cache (which reports a bad text into errors).
    void Init(const std::string& text, ShaderErrors& errors);
    // A built-in name goes to the built-in record only. A four-component
    // "<texture>_ST" carries that texture's scale and offset.
    void AddVectorParam(int index, int dimension, const char* name);
    void AddMatrixParam(int index, const char* name, int rows, int columns);
    void AddTextureParam(int index, const char* name, int dimension);
    // Texture parameter i reads from the first texture coordinate (target 5 +
    // i) or, for its environment's sphere, cube-reflection and cube-normal
    // generation modes, from the normal; object-linear generation binds nothing.
    void BindTextureChannels(VertexChannelBindings& bindings, const ShaderLab::PropertySheet& sheet) const;

    const std::vector<VectorParam>& GetVectorParams() const { return m_Vectors; }
    const std::vector<MatrixParam>& GetMatrixParams() const { return m_Matrices; }
    const std::vector<TextureParam>& GetTextureParams() const { return m_Textures; }
    const BuiltinShaderParams& GetBuiltinParams() const { return m_Builtins; }
    VertexChannelBindings& GetChannels() { return m_Channels; }
    bool HasChannels() const { return m_Channels.GetTargetMask() != 0; }
    uint32_t GetKeywordMask() const { return m_KeywordMask; }
    void SetKeywordMask(uint32_t mask) { m_KeywordMask = mask; }
    GpuProgram* GetProgram() const { return m_Program; }

private:
    std::vector<VectorParam> m_Vectors;
    std::vector<MatrixParam> m_Matrices;
    std::vector<TextureParam> m_Textures;
    BuiltinShaderParams m_Builtins;
    VertexChannelBindings m_Channels;
    uint32_t m_KeywordMask = 0;
    GpuProgram* m_Program = nullptr;
};

// The programs offered for one program slot of a pass, reference counted.
class SubProgramSet
{
public:
    SubProgramSet() = default;
    SubProgramSet(const SubProgramSet&) = delete;
    SubProgramSet& operator=(const SubProgramSet&) = delete;

    // Takes the list: kept only when it has a program this device can run
    // (never here); otherwise the set is marked unsupported and the list
    // freed. Null is ignored.
    void AddProgram(ProgramParamList* list);
    // A program was offered and none was refused.
    bool IsSupported() const { return m_Tried && !m_Unsupported; }
    bool WasTried() const { return m_Tried; }
    bool UsesShadowKeywords() const { return m_UsesShadowKeywords; }

    void Retain() { ++m_RefCount; }
    // The last release frees the kept lists and the set.
    void Release();

    void UpdateShadowKeywordUse();
    // Folds each kept program's channels into its list and the pass's.
    void ApplyChannels(VertexChannelBindings& passBindings);
    const std::vector<ProgramParamList*>& GetLists() const { return m_Lists; }

private:
    ~SubProgramSet();

    int m_RefCount = 1;
    std::vector<ProgramParamList*> m_Lists;
    bool m_Tried = false;
    bool m_Unsupported = false;
    bool m_UsesShadowKeywords = false;
};
