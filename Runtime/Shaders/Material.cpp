/*
 * Keeps a material's values twice: m_SavedProperties is what gets serialized, and m_Properties is
 * the live ShaderLab sheet that passes are set with. The live sheet is built on demand by
 * GetProperties from the shader's own sheet, then the shader's defaults, then the saved values,
 * and ClearProperties drops it whenever the shader or the saved data is replaced. Setters write to
 * both copies, while animated values go to the live sheet only. The end of the code makes the
 * shared default material and the per-renderer copies.
 */
#include "Runtime/Shaders/Material.h"

#include "External/shaderlab/Library/IntShader.h"
#include "External/shaderlab/Library/PropertySheet.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Misc/BuiltinResourceManager.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstring>

namespace
{
// An instance ID rather than a pointer, so a default material destroyed elsewhere is simply not
// found and gets made again. 0 means none yet.
int gDefaultMaterialID = 0;

Texture* ResolveTexture(const TextureReference& reference)
{
    return dynamic_object_cast<Texture>(PPtrBase::Resolve(reference.instanceID));
}

// Wraps an index that is already interned; the FastPropertyName constructor would need the text
// and a table lookup.
FastPropertyName PropertyNameOf(int index)
{
    FastPropertyName name;
    name.index = index;
    return name;
}

std::uint32_t FloatBits(float value)
{
    // Copies the bit pattern instead of converting the number: 1.0f becomes 0x3F800000, and
    // BitsFloat gets exactly 1.0f back.
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float BitsFloat(std::uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Edits the saved entry of that name, if there is one; true when edited.
template <class Map, class Edit> bool EditSaved(Map& map, FastPropertyName name, Edit edit)
{
    // Uses find, not operator[], so a name that was never saved does not gain an entry.
    auto found = map.find(name);
    if (found == map.end())
        return false;
    edit(found->second);
    return true;
}

// Components 0..3; others are reported.
bool IsComponentInRange(int component, const char* what, int context)
{
    if (component >= 0 && component <= 3)
        return true;
    QUELT_LOG_AT(Format("%s component %d is out of range", what, component), kLogModeError, context);
    return false;
}

// Number of value words that follow an entry's name and type; -1 for an unknown type, whose length
// cannot be known.
int ValueCount(std::uint32_t type)
{
    switch (type)
    {
    case MaterialPropertyBlock::kFloat:
        return 1;
    case MaterialPropertyBlock::kColor:
        return 4;
    case MaterialPropertyBlock::kMatrix:
        return 16;
    default:
        return -1;
    }
}
} // namespace

IMPLEMENT_CLASS(Material)
IMPLEMENT_OBJECT_SERIALIZE(Material)

// ---------------------------------------------------------------------------
// Property blocks

void MaterialPropertyBlock::AddEntry(FastPropertyName name, EntryType type, const float* values, int count)
{
    // An entry is the name index, the type, then the raw bits of its values, so a float takes 3
    // words, a colour 6 and a matrix 18. ApplyAnimatedProperties relies on this layout.
    m_Words.push_back(static_cast<std::uint32_t>(name.index));
    m_Words.push_back(static_cast<std::uint32_t>(type));
    for (int i = 0; i < count; ++i)
        m_Words.push_back(FloatBits(values[i]));
}

void MaterialPropertyBlock::AddFloat(FastPropertyName name, float value)
{
    AddEntry(name, kFloat, &value, 1);
}

void MaterialPropertyBlock::AddColor(FastPropertyName name, const ColorRGBAf& color)
{
    const float values[4] = {color.r, color.g, color.b, color.a};
    AddEntry(name, kColor, values, 4);
}

void MaterialPropertyBlock::AddMatrix(FastPropertyName name, const float matrix[16])
{
    AddEntry(name, kMatrix, matrix, 16);
}

// ---------------------------------------------------------------------------
// Saved values

void MergeSavedProperties(QueltPropertySheet& saved, const QueltPropertySheet& defaults)
{
    // try_emplace leaves an existing entry alone, so saved values win and the defaults only fill
    // gaps.
    for (const auto& [name, env] : defaults.m_TexEnvs)
        saved.m_TexEnvs.try_emplace(name, env);
    for (const auto& [name, value] : defaults.m_Floats)
        saved.m_Floats.try_emplace(name, value);
    for (const auto& [name, color] : defaults.m_Colors)
        saved.m_Colors.try_emplace(name, color);
}

void AddMissingSavedProperties(QueltPropertySheet& saved, const ShaderLab::PropertySheet& sheet)
{
    for (const auto& [name, value] : sheet.GetFloats())
        saved.m_Floats.try_emplace(PropertyNameOf(name), value);
    for (const auto& [name, value] : sheet.GetVectors())
        saved.m_Colors.try_emplace(PropertyNameOf(name), ColorRGBAf(value[0], value[1], value[2], value[3]));
    for (const auto& [name, entry] : sheet.GetTexEnvs())
    {
        // Scale is read from the diagonal and offset from the translation elements: m[0] = 2, m[5]
        // = 3 and m[12] = 0.5 give scale (2, 3) and offset x 0.5. The other fields of env keep
        // their initial values.
        const float* m = entry.env->GetMatrix();
        QueltTexEnv env;
        env.m_Scale = Vector2f(m[0], m[5]);
        env.m_Offset = Vector2f(m[12], m[13]);
        saved.m_TexEnvs.try_emplace(PropertyNameOf(name), env);
    }
}

// ---------------------------------------------------------------------------
// Material

Material::Material(BaseAllocator* allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}

Material::~Material()
{
    ClearProperties();
}

template <class TransferFunction> void Material::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Besides the base class's data only the shader reference and the saved values are
    // transferred. The live sheet, render queue and owner are runtime state.
    transfer.SetVersion(3);
    transfer.Transfer(m_Shader, "m_Shader");
    transfer.Transfer(m_SavedProperties, "m_SavedProperties");
}

void Material::Awaken(AwakenMode mode)
{
    Super::Awaken(mode);
    // Saved values may just have been loaded, so a sheet built from the old ones must go; the next
    // GetProperties builds a new one.
    ClearProperties();
}

void Material::SetDefaultValues()
{
    Super::SetDefaultValues();
    ClearProperties();
    m_SavedProperties = QueltPropertySheet();
    // Seeding the saved values matters to the setters, which update a saved entry only if it
    // exists. Without a shader the saved sheet stays empty.
    if (Shader* shader = GetShader())
        MergeSavedProperties(m_SavedProperties, shader->GetDefaultProperties());
    BuildProperties();
}

// Falls back to the default shader when none is set or the reference does not resolve. The result
// can still be null, so callers check it.
Shader* Material::GetShader() const
{
    if (Shader* shader = m_Shader.Get())
        return shader;
    return Shader::GetDefault();
}

// The saved values stay, so a property that both shaders declare keeps its value. Those the new
// shader lacks remain saved but are not applied.
void Material::SetShader(Shader* shader)
{
    m_Shader = PPtr<Shader>(shader);
    ClearProperties();
    SetDirty();
}

// Drops the live sheet and leaves the shader's user list. References obtained from GetProperties
// dangle after this.
void Material::ClearProperties()
{
    m_Properties.reset();
    m_ShaderUserNode.RemoveFromList();
}

// The reference holds until the next ClearProperties. Without any shader BuildProperties still
// leaves an empty sheet here.
ShaderLab::PropertySheet& Material::GetProperties()
{
    if (m_Properties == nullptr)
        BuildProperties();
    return *m_Properties;
}

// Sets texture references in saved to 0 where the texture's dimension differs from the one the
// live sheet declares. m_Properties must already exist. It changes the sheet passed in, which may
// be the shader's shared defaults, and returns true if anything was cleared.
bool Material::ClearTexturesOfWrongDimension(QueltPropertySheet& saved) const
{
    bool cleared = false;
    for (const auto& [name, entry] : m_Properties->GetTexEnvs())
    {
        const int declared = entry.env->GetPropertyDimension();
        if (declared == kTexDimAny)
            continue;
        auto found = saved.m_TexEnvs.find(PropertyNameOf(name));
        if (found == saved.m_TexEnvs.end())
            continue;
        Texture* texture = ResolveTexture(found->second.m_Texture);
        // A reference that does not resolve is kept, since there is no dimension to compare.
        if (texture != nullptr && texture->GetDimension() != declared)
        {
            found->second.m_Texture.instanceID = 0;
            cleared = true;
        }
    }
    return cleared;
}

// Copies only values whose name the live sheet already has, so leftovers from an earlier shader do
// not leak into it.
void Material::ApplySavedValues(const QueltPropertySheet& saved)
{
    ShaderLab::PropertySheet& sheet = *m_Properties;
    for (const auto& [name, value] : saved.m_Floats)
        if (sheet.GetFloats().count(name.index) != 0)
            sheet.SetFloat(name.index, value);
    for (const auto& [name, color] : saved.m_Colors)
        if (sheet.GetVectors().count(name.index) != 0)
            sheet.SetColorComponents(name.index, color.r, color.g, color.b, color.a);
    for (const auto& [name, env] : saved.m_TexEnvs)
        if (sheet.GetTexEnvs().count(name.index) != 0)
            sheet.SetTextureWithScaleOffset(name.index, ResolveTexture(env.m_Texture), env.m_Scale.x,
                                            env.m_Scale.y, env.m_Offset.x, env.m_Offset.y,
                                            env.m_RotationPivot.x, env.m_RotationPivot.y, env.m_Rotation);
}

void Material::BuildProperties()
{
    ClearProperties();
    Shader* shader = GetShader();
    if (shader == nullptr)
    {
        // Shaders are not registered: an empty sheet keeps callers going.
        m_Properties = std::make_unique<ShaderLab::PropertySheet>();
        return;
    }
    // Without the fixed bit the queue follows the shader and is read again on each build; with it
    // the material's own value stays.
    if ((m_RenderQueue & kRenderQueueFixedBit) == 0)
        m_RenderQueue = static_cast<std::uint32_t>(shader->GetShaderLabShader()->GetRenderQueue());
    m_Properties.reset(shader->MakeProperties());

    // Both runs always happen; one report covers them.
    const bool clearedDefaults = ClearTexturesOfWrongDimension(shader->GetDefaultProperties());
    const bool clearedSaved = ClearTexturesOfWrongDimension(m_SavedProperties);
    if (clearedDefaults || clearedSaved)
        QUELT_LOG_AT("The material had textures of the wrong type assigned. Texture bindings cleared",
                     kLogModeError, GetInstanceID());

    // The order decides the result: with a default of 0.5 and a saved value of 0.2, the sheet ends
    // at 0.2. Wrong textures had to be cleared first, or they would be bound here.
    ApplySavedValues(shader->GetDefaultProperties());
    ApplySavedValues(m_SavedProperties);

    // Only a material with its own shader registers as a user; one that borrows the default shader
    // does not.
    if (m_Shader.Get() != nullptr)
        shader->AddUser(m_ShaderUserNode);
}

int Material::GetPassCount()
{
    Shader* shader = GetShader();
    if (shader == nullptr || shader->GetShaderLabShader()->GetSubShaderCount() == 0)
        return 0;
    // Counts the first subshader only, the same one SetPass uses.
    return shader->GetShaderLabShader()->GetSubShader(0).GetPassCount();
}

const VertexChannelBindings* Material::SetPass(int pass)
{
    return SetPassWithShader(pass, nullptr, 0);
}

// Uses this material's values even when another shader is passed in; a null shader means the
// material's own.
const VertexChannelBindings* Material::SetPassWithShader(int pass, Shader* shader, int subShader)
{
    ShaderLab::PropertySheet& sheet = GetProperties();
    if (shader == nullptr)
        shader = GetShader();
    if (shader == nullptr)
        return nullptr;
    return shader->SetPass(subShader, pass, sheet);
}

int Material::GetRenderQueue()
{
    // Building the sheet is what fills in m_RenderQueue from the shader, so it must happen before
    // the read.
    GetProperties();
    return static_cast<int>(m_RenderQueue & ~kRenderQueueFixedBit);
}

bool Material::HasProperty(FastPropertyName name)
{
    return GetProperties().HasProperty(name.index);
}

// The other setters follow this pattern: the saved entry is changed, and the object marked dirty,
// only if the name has one, while the live sheet is changed either way. A value without a saved
// entry lasts only as long as the live sheet.
void Material::SetFloat(FastPropertyName name, float value)
{
    ShaderLab::PropertySheet& sheet = GetProperties();
    if (EditSaved(m_SavedProperties.m_Floats, name, [&](float& saved) { saved = value; }))
        SetDirty();
    sheet.SetFloat(name.index, value);
}

void Material::SetColorComponent(FastPropertyName name, int component, float value)
{
    // Checked before anything is touched, because the component indexes straight into the saved
    // colour.
    if (!IsComponentInRange(component, "Colour", GetInstanceID()))
        return;
    ShaderLab::PropertySheet& sheet = GetProperties();
    if (EditSaved(m_SavedProperties.m_Colors, name, [&](ColorRGBAf& saved) { saved[component] = value; }))
        SetDirty();
    sheet.SetVectorComponent(name.index, component, value);
}

void Material::SetColor(FastPropertyName name, const ColorRGBAf& color)
{
    ShaderLab::PropertySheet& sheet = GetProperties();
    if (EditSaved(m_SavedProperties.m_Colors, name, [&](ColorRGBAf& saved) { saved = color; }))
        SetDirty();
    sheet.SetColorComponents(name.index, color.r, color.g, color.b, color.a);
}

void Material::SetTexture(FastPropertyName name, Texture* texture)
{
    ShaderLab::PropertySheet& sheet = GetProperties();
    if (EditSaved(m_SavedProperties.m_TexEnvs, name,
                  [&](QueltTexEnv& saved)
                  { saved.m_Texture.instanceID = texture != nullptr ? texture->GetInstanceID() : 0; }))
        SetDirty();
    sheet.SetTexture(name.index, texture);
}

void Material::SetTextureScale(FastPropertyName name, const Vector2f& scale)
{
    ShaderLab::PropertySheet& sheet = GetProperties();
    if (EditSaved(m_SavedProperties.m_TexEnvs, name, [&](QueltTexEnv& saved) { saved.m_Scale = scale; }))
        SetDirty();
    sheet.SetTextureScale(name.index, scale.x, scale.y);
}

void Material::SetTextureOffset(FastPropertyName name, const Vector2f& offset)
{
    ShaderLab::PropertySheet& sheet = GetProperties();
    if (EditSaved(m_SavedProperties.m_TexEnvs, name, [&](QueltTexEnv& saved) { saved.m_Offset = offset; }))
        SetDirty();
    sheet.SetTextureOffset(name.index, offset.x, offset.y);
}

void Material::SetTextureRotation(FastPropertyName name, float degrees)
{
    ShaderLab::PropertySheet& sheet = GetProperties();
    if (EditSaved(m_SavedProperties.m_TexEnvs, name, [&](QueltTexEnv& saved) { saved.m_Rotation = degrees; }))
        SetDirty();
    sheet.SetTextureRotation(name.index, degrees);
}

void Material::SetTextureScaleOffsetComponent(FastPropertyName name, int component, float value)
{
    if (!IsComponentInRange(component, "Texture scale-offset", GetInstanceID()))
        return;
    ShaderLab::PropertySheet& sheet = GetProperties();
    if (EditSaved(m_SavedProperties.m_TexEnvs, name,
                  [&](QueltTexEnv& saved)
                  {
                      // Components run scale x, scale y, offset x, offset y: 3 is not below 2, so
                      // it picks the offset, and 3 % 2 = 1 picks y.
                      Vector2f& pair = component < 2 ? saved.m_Scale : saved.m_Offset;
                      (component % 2 == 0 ? pair.x : pair.y) = value;
                  }))
        SetDirty();
    sheet.SetTextureScaleOffsetComponent(name.index, component, value);
}

// Looks in the saved values, so it needs no live sheet; null when the name has no saved entry.
Texture* Material::GetTexture(FastPropertyName name) const
{
    auto saved = m_SavedProperties.m_TexEnvs.find(name);
    return saved != m_SavedProperties.m_TexEnvs.end() ? ResolveTexture(saved->second.m_Texture) : nullptr;
}

// Decodes the block into the live sheet alone. Nothing is saved or marked dirty, so the animated
// values are gone after the next rebuild.
void Material::ApplyAnimatedProperties(const MaterialPropertyBlock& block)
{
    ShaderLab::PropertySheet& sheet = GetProperties();
    const std::vector<std::uint32_t>& words = block.GetWords();
    std::size_t at = 0;
    while (at + 2 <= words.size())
    {
        const int name = static_cast<int>(words[at]);
        const std::uint32_t type = words[at + 1];
        const int count = ValueCount(type);
        // An unknown type or a cut-off entry ends the loop, since the start of the next entry
        // cannot be found. Entries before it stay applied.
        if (count < 0 || at + 2 + static_cast<std::size_t>(count) > words.size())
            break;
        // Sized for a matrix, the largest count ValueCount returns.
        float values[16];
        for (int i = 0; i < count; ++i)
            values[i] = BitsFloat(words[at + 2 + static_cast<std::size_t>(i)]);
        if (type == MaterialPropertyBlock::kFloat)
            sheet.SetFloat(name, values[0]);
        else if (type == MaterialPropertyBlock::kColor)
            sheet.SetColor(name, values);
        else
            sheet.SetMatrix(name, values);
        // A float entry at word 0 moves on to 3; a colour there moves on to 9.
        at += 2 + static_cast<std::size_t>(count);
    }
}

Material* Material::CreateMaterial(Shader& shader, int objectFlags)
{
    auto* material =
        static_cast<Material*>(Object::CreateByClassID(ClassID_Material, 0, nullptr, kCreateObjectDefault));
    if (material == nullptr)
        return nullptr;
    material->SetObjectFlags(objectFlags);
    // Must come before SetDefaultValues, which takes its defaults from GetShader and would
    // otherwise use the default shader's.
    material->m_Shader = PPtr<Shader>(&shader);
    material->SetDefaultValues();
    material->SetName(shader.GetName());
    return material;
}

Material* Material::GetDefault()
{
    // Creates the material on first use, and again once the remembered ID no longer finds a
    // Material. Null when there is no default shader or creation fails.
    if (Material* existing = dynamic_object_cast<Material>(Object::FindByInstanceID(gDefaultMaterialID)))
        return existing;
    Shader* shader = Shader::GetDefault();
    if (shader == nullptr)
        return nullptr;
    Material* material = CreateMaterial(*shader, kObjectFlagsBuiltinResource);
    gDefaultMaterialID = material != nullptr ? material->GetInstanceID() : 0;
    return material;
}

void Material::DestroyDefault()
{
    DeleteObject(Object::FindByInstanceID(gDefaultMaterialID));
    // Forgets the ID so that the next GetDefault makes a new material.
    gDefaultMaterialID = 0;
}

Material* Material::GetInstantiatedMaterial(Material* material, Object* renderer, bool quiet)
{
    // The player world always plays, so the edit-mode warning that `quiet`
    // silences is never due here.
    (void)quiet;
    if (material == nullptr)
    {
        material = dynamic_object_cast<Material>(
            GetBuiltinResourceManager().GetResource(ClassID_Material, "Default-Diffuse.mat"));
        if (material == nullptr)
            material = GetDefault();
        if (material == nullptr)
            return nullptr;
    }
    const int owner = renderer != nullptr ? renderer->GetInstanceID() : 0;
    // A material this renderer already owns is returned as it is, so passing the earlier copy back
    // in does not copy it again.
    if (material->m_Owner == owner)
        return material;

    auto* copy =
        static_cast<Material*>(Object::CreateByClassID(ClassID_Material, 0, nullptr, kCreateObjectDefault));
    // If no copy can be made, the caller gets the shared original.
    if (copy == nullptr)
        return material;
    // Has to run before the fields are filled: Awaken calls ClearProperties, which would drop the
    // sheet copied below.
    copy->Awaken(kAwakenFromScriptOrClone);
    copy->SetName((std::string(material->GetName()) + " (Instance)").c_str());
    copy->m_Owner = owner;
    copy->m_Shader = material->m_Shader;
    // Copying the live sheet carries over values that have no saved entry, such as animated ones.
    // If the source has none yet, the copy builds its own on demand.
    if (material->m_Properties != nullptr)
        copy->m_Properties = std::make_unique<ShaderLab::PropertySheet>(*material->m_Properties);
    // With a copied sheet GetProperties does not build, so the queue has to be taken over here.
    copy->m_RenderQueue = material->m_RenderQueue;
    copy->m_SavedProperties = material->m_SavedProperties;
    // Registers by hand what BuildProperties would have done. A later rebuild first unlinks the
    // node through ClearProperties.
    if (Shader* shader = copy->m_Shader.Get())
        shader->AddUser(copy->m_ShaderUserNode);
    return copy;
}
