#pragma once
// The material asset: a shader and stored values for its properties
// (m_SavedProperties). From them it builds, on first use, the property sheet
// that passes read when something draws with the material: the shader's
// declared properties with their defaults, then the shader's stored defaults,
// then the material's own values. Saved values of names the shader does not
// declare are kept in the asset but never reach the sheet.
//
// The setters change the saved value when the material has one of that name
// and the built sheet in every case; a value for a name the material never
// saved therefore lasts only until the sheet is built again (after loading,
// Awaken or a shader change).
//
// A material built against a shader is in that shader's users list until it
// is cleared or destroyed.

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Shaders/QueltPropertySheet.h"
#include "Runtime/Utilities/LinkedList.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class Shader;
class Texture;
class VertexChannelBindings;

namespace ShaderLab
{
class PropertySheet;
}

// A renderer's per-instance property values, packed as words: each entry is
// its property name, a type word and its values (floats by their bits).
class MaterialPropertyBlock
{
public:
    enum EntryType
    {
        kFloat = 0,  // 1 value
        kColor = 1,  // 4 values
        kMatrix = 2, // 16 values
    };

    void AddFloat(FastPropertyName name, float value);
    void AddColor(FastPropertyName name, const ColorRGBAf& color);
    void AddMatrix(FastPropertyName name, const float matrix[16]);
    void Clear() { m_Words.clear(); }

    // The packed words; a block read from elsewhere may be set directly.
    const std::vector<std::uint32_t>& GetWords() const { return m_Words; }
    std::vector<std::uint32_t>& GetWords() { return m_Words; }

private:
    void AddEntry(FastPropertyName name, EntryType type, const float* values, int count);

    std::vector<std::uint32_t> m_Words;
};

class Material : public NamedObject
{
    REGISTER_DERIVED_CLASS(Material, NamedObject)
    DECLARE_OBJECT_SERIALIZE(Material)
public:
    // The top bit of the cached render queue: the queue was set on the
    // material and is not taken from the shader at a build.
    static constexpr std::uint32_t kRenderQueueFixedBit = 0x80000000u;
    static constexpr int kDefaultRenderQueue = 2000;

    Material(BaseAllocator* allocator, ObjectCreationMode mode);
    ~Material() override;

    // Drops the built sheet: the next use builds it from the current values.
    void Awaken(AwakenMode mode) override;
    // Empty saved values filled with the shader's defaults, then built.
    void SetDefaultValues() override;

    // m_Shader, else the default shader (null only while shaders are not
    // registered).
    Shader* GetShader() const;
    PPtr<Shader> GetShaderPPtr() const { return m_Shader; }
    // Sets the shader and drops the built sheet.
    void SetShader(Shader* shader);

    // Builds the sheet from the shader and the saved values (see the top of
    // the file); a saved texture whose dimension differs from the declared
    // one is cleared from the saved values and reported once.
    void BuildProperties();
    // Deletes the built sheet and leaves the shader's users list.
    void ClearProperties();
    bool HasBuiltProperties() const { return m_Properties != nullptr; }
    // The built sheet, building it first when needed.
    ShaderLab::PropertySheet& GetProperties();

    // Passes of the first subshader of GetShader.
    int GetPassCount();
    // Applies pass `pass` of subshader 0 of GetShader with the built sheet;
    // the pass's channel bindings, or null (no device, no such pass, a pass
    // without fixed-function state).
    const VertexChannelBindings* SetPass(int pass);
    // The same with another shader's subshader (replacement shaders, the
    // render loop's path subshader); null shader: GetShader.
    const VertexChannelBindings* SetPassWithShader(int pass, Shader* shader, int subShader);

    // The low 31 bits of the cached queue (built first).
    int GetRenderQueue();

    bool HasProperty(FastPropertyName name);
    void SetFloat(FastPropertyName name, float value);
    // component 0..3 of a colour (r, g, b, a).
    void SetColorComponent(FastPropertyName name, int component, float value);
    void SetColor(FastPropertyName name, const ColorRGBAf& color);
    void SetTexture(FastPropertyName name, Texture* texture);
    void SetTextureScale(FastPropertyName name, const Vector2f& scale);
    void SetTextureOffset(FastPropertyName name, const Vector2f& offset);
    void SetTextureRotation(FastPropertyName name, float degrees);
    // component 0 scale x, 1 scale y, 2 offset x, 3 offset y.
    void SetTextureScaleOffsetComponent(FastPropertyName name, int component, float value);
    // The texture of the saved entry of that name, or null.
    Texture* GetTexture(FastPropertyName name) const;

    // A renderer's per-instance values, into the built sheet only. The walk
    // ends at the block's end, at an entry cut short or at an unknown type.
    void ApplyAnimatedProperties(const MaterialPropertyBlock& block);

    QueltPropertySheet& GetSavedProperties() { return m_SavedProperties; }
    const QueltPropertySheet& GetSavedProperties() const { return m_SavedProperties; }
    // The renderer this material is the private copy of (instance ID), 0 for
    // a shared material.
    int GetOwner() const { return m_Owner; }
    bool IsShaderUser() const { return m_ShaderUserNode.IsInList(); }

    // A new material drawing with the shader, named after it, holding its
    // defaults, built.
    static Material* CreateMaterial(Shader& shader, int objectFlags);
    // One shared hidden material with the default shader, made on first use
    // and again if it was destroyed.
    static Material* GetDefault();
    // Destroys the default material, if there is one (with the shaders'
    // clean-up: it draws with the parsed default shader).
    static void DestroyDefault();
    // The renderer's own copy of a material ("<name> (Instance)"): the
    // material itself when it already is that renderer's copy (owner 0 for
    // no renderer). No material: a copy of the built-in "Default-Diffuse.mat"
    // (the default material when the built-in resources lack it).
    static Material* GetInstantiatedMaterial(Material* material, Object* renderer, bool quiet);

private:
    void ApplySavedValues(const QueltPropertySheet& saved);
    bool ClearTexturesOfWrongDimension(QueltPropertySheet& saved) const;

    PPtr<Shader> m_Shader;
    std::unique_ptr<ShaderLab::PropertySheet> m_Properties;
    std::uint32_t m_RenderQueue = kDefaultRenderQueue;
    int m_Owner = 0;
    QueltPropertySheet m_SavedProperties;
    ListNode<Material> m_ShaderUserNode{this};
};

// Fills saved values the sheet has and they lack: floats, vectors (as
// colours) and texture slots (no texture; scale and offset from the
// environment's matrix). Existing entries stay.
void AddMissingSavedProperties(QueltPropertySheet& saved, const ShaderLab::PropertySheet& sheet);
// Copies every entry of defaults whose name saved lacks.
void MergeSavedProperties(QueltPropertySheet& saved, const QueltPropertySheet& defaults);
