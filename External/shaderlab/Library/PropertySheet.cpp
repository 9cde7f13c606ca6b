/*
 * Stores shader inputs by interned name and answers lookups from the sheet itself, then from the
 * global sheet, then with a fixed default. Assigning a texture fills its environment and a
 * companion texel-size vector in the same sheet. Several members point into the sheet's own maps,
 * which works because std::map entries keep their address when others are added. The global sheet
 * and the default environments are created together on first use and freed together, so pointers
 * to them must not outlive DestroyGlobalProperties.
 */
#include "External/shaderlab/Library/PropertySheet.h"

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

namespace ShaderLab
{
namespace
{
// GetMatrix hands out a pointer to this when no sheet has the matrix, so it must have static
// lifetime.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Indexed by texture dimension, 1 to 5; slot 0 stays null. Filled by GetGlobalProperties.
TexEnv* gDefaultTexEnvs[6] = {};

// For "_MainTex" this gives the ID of "_MainTex_TexelSize", interning the name if it is new.
int TexelSizeName(int name)
{
    return FastPropertyName::InternName(
        (std::string(FastPropertyName::GetName(name)) + "_TexelSize").c_str());
}
} // namespace

PropertySheet::PropertySheet(const std::vector<PropertyDeclaration>& declarations)
{
    for (const PropertyDeclaration& d : declarations)
    {
        switch (d.type)
        {
        case kPropertyFloat:
        case kPropertyRange:
            // A range stores just its value; the minimum and maximum in values[1] and values[2]
            // are not kept.
            m_Floats[d.name] = d.values[0];
            break;
        case kPropertyColor:
        case kPropertyVector:
            SetColor(d.name, d.values);
            break;
        case kPropertyTexture:
            m_TexEnvs[d.name].env = std::make_unique<TexEnv>(d.texEnv);
            break;
        default:
            break;
        }
    }
}

// Environments are cloned, so changing the copy's textures or scales leaves the source alone. The
// built-in matrix cache starts out empty and is refilled on demand from the copy's own entries.
PropertySheet::PropertySheet(const PropertySheet& source)
    : m_Floats(source.m_Floats), m_Vectors(source.m_Vectors), m_Matrices(source.m_Matrices)
{
    for (const auto& [name, entry] : source.m_TexEnvs)
    {
        TexEnvEntry& copy = m_TexEnvs[name];
        // Dereferenced without a check: every path that adds an entry to m_TexEnvs also gives it
        // an environment, and new code has to keep to that.
        copy.env = std::make_unique<TexEnv>(*entry.env);
        if (entry.texelSize != nullptr)
        {
            // The pointer can't simply be copied, as it would lead into the source's vectors. It
            // is aimed at the vector of the same name in this sheet.
            Vector& texel = m_Vectors[TexelSizeName(name)];
            texel = *entry.texelSize;
            copy.texelSize = &texel;
        }
    }
}

void PropertySheet::SetVectorComponent(int name, int index, float value)
{
    if (index < 0 || index > 3)
        return;
    // try_emplace leaves an existing vector as it is, so the other three components survive.
    // Setting component 2 to 5 on an absent vector gives (0, 0, 5, 0).
    auto found = m_Vectors.try_emplace(name, Vector{0, 0, 0, 0}).first;
    found->second[static_cast<size_t>(index)] = value;
}

void PropertySheet::SetMatrix(int name, const float matrix[16])
{
    Matrix& m = m_Matrices[name];
    // Overwrites the entry in place, so a pointer remembered by GetBuiltinMatrix sees the new
    // values.
    std::copy(matrix, matrix + 16, m.begin());
}

float* PropertySheet::GetBuiltinMatrix(int builtin)
{
    if (builtin < 0 || builtin >= kShaderMatCount)
        return nullptr;
    if (!m_BuiltinMatrices)
    {
        m_BuiltinMatrices = std::make_unique<std::array<Matrix*, kShaderMatCount>>();
        m_BuiltinMatrices->fill(nullptr);
    }
    // A reference to the cache slot, so that the assignment below fills it and later calls skip
    // the map search.
    Matrix*& entry = (*m_BuiltinMatrices)[builtin];
    if (entry == nullptr)
    {
        // A matrix already set under this name keeps its values; only a newly added one starts as
        // the identity.
        auto [found, added] = m_Matrices.try_emplace(BuiltinMatrixParamNames()[builtin]);
        if (added)
            std::copy(kIdentity, kIdentity + 16, found->second.begin());
        entry = &found->second;
    }
    return entry->data();
}

TexEnv* PropertySheet::GetTexEnv(int name)
{
    auto found = m_TexEnvs.find(name);
    return found != m_TexEnvs.end() ? found->second.env.get() : nullptr;
}

const TexEnv* PropertySheet::GetTexEnv(int name) const
{
    auto found = m_TexEnvs.find(name);
    return found != m_TexEnvs.end() ? found->second.env.get() : nullptr;
}

TexEnv& PropertySheet::GetOrCreateTexEnv(int name)
{
    TexEnvEntry& entry = m_TexEnvs[name];
    if (entry.env == nullptr)
        entry.env = std::make_unique<TexEnv>();
    return *entry.env;
}

// Both public setters end up here. scaleOffset is null to keep the current UV transform, or holds
// seven floats: scale x and y, offset x and y, pivot x and y, rotation.
void PropertySheet::SetTextureCommon(int name, Texture* texture, const float* scaleOffset)
{
    TexEnv& env = GetOrCreateTexEnv(name);
    // GetOrCreateTexEnv has just made sure of this entry, so the lookup finds it with its
    // environment.
    TexEnvEntry& entry = m_TexEnvs[name];
    if (texture == nullptr)
    {
        env.SetTexture(0, kTexDimNone, nullptr);
        entry.texelSize = nullptr;
        return;
    }
    env.SetTexture(texture->GetTextureName(), texture->GetDimension(), texture);
    if (scaleOffset != nullptr)
    {
        env.SetOffset(scaleOffset[2], scaleOffset[3]);
        env.SetScale(scaleOffset[0], scaleOffset[1]);
        env.SetRotationPivot(scaleOffset[4], scaleOffset[5]);
        env.SetRotation(scaleOffset[6]);
    }
    // The initial value matters only for creating the entry, as the next assignment replaces it. A
    // texture with a GL size of 256 by 128 puts 256 and 128 in the last two components.
    Vector& texel = m_Vectors.try_emplace(TexelSizeName(name), Vector{1, 1, 0, 0}).first->second;
    entry.texelSize = &texel;
    texel = {texture->GetTexelSizeX(), texture->GetTexelSizeY(), static_cast<float>(texture->GetGLWidth()),
             static_cast<float>(texture->GetGLHeight())};
    // Checked after the assignment, so a mismatch is reported but the texture stays bound. A
    // property declared as kTexDimAny takes every dimension.
    const int declared = env.GetPropertyDimension();
    if (declared != kTexDimAny && declared != texture->GetDimension())
        ErrorString(Format("Error assigning %s texture to %s texture property '%s': Dimensions must match",
                           GetTextureDimensionName(texture->GetDimension()),
                           GetTextureDimensionName(declared), FastPropertyName::GetName(name)));
}

void PropertySheet::SetTexture(int name, Texture* texture)
{
    SetTextureCommon(name, texture, nullptr);
}

void PropertySheet::SetTextureWithScaleOffset(int name, Texture* texture, float scaleX, float scaleY,
                                              float offsetX, float offsetY, float pivotX, float pivotY,
                                              float rotation)
{
    const float values[7] = {scaleX, scaleY, offsetX, offsetY, pivotX, pivotY, rotation};
    SetTextureCommon(name, texture, values);
}

// Looks in this sheet only; unlike the getters below, it does not ask the global sheet.
bool PropertySheet::HasProperty(int name) const
{
    return m_Floats.count(name) || m_Vectors.count(name) || m_Matrices.count(name) || m_TexEnvs.count(name);
}

float PropertySheet::GetFloat(int name) const
{
    auto found = m_Floats.find(name);
    if (found != m_Floats.end())
        return found->second;
    const PropertySheet& global = GetGlobalProperties();
    // The global sheet runs this same function, so the comparison with this ends the recursion
    // after one step.
    if (this != &global)
        return global.GetFloat(name);
    return 0.0f;
}

PropertySheet::Vector PropertySheet::GetVector(int name) const
{
    auto found = m_Vectors.find(name);
    if (found != m_Vectors.end())
        return found->second;
    const PropertySheet& global = GetGlobalProperties();
    if (this != &global)
        return global.GetVector(name);
    return Vector{0, 0, 0, 0};
}

// The result is never null and belongs to a sheet or to the static identity, so the caller must
// not free it. It follows later changes to a stored matrix.
const float* PropertySheet::GetMatrix(int name) const
{
    auto found = m_Matrices.find(name);
    if (found != m_Matrices.end())
        return found->second.data();
    const PropertySheet& global = GetGlobalProperties();
    if (this != &global)
        return global.GetMatrix(name);
    return kIdentity;
}

// Returns -1 when neither sheet has the property; the default environments are not consulted here,
// though ApplyTextureStage does use them.
int PropertySheet::GetTexEnvDimension(int name) const
{
    if (const TexEnv* env = GetTexEnv(name))
        return env->GetBoundDimension();
    const PropertySheet& global = GetGlobalProperties();
    return this != &global ? global.GetTexEnvDimension(name) : -1;
}

int PropertySheet::GetTexEnvTexGen(int name) const
{
    if (const TexEnv* env = GetTexEnv(name))
        return env->GetTexGenMode();
    const PropertySheet& global = GetGlobalProperties();
    return this != &global ? global.GetTexEnvTexGen(name) : -1;
}

int PropertySheet::GetTextureDimension(int texturePropertyName) const
{
    return GetTexEnvDimension(texturePropertyName);
}

bool PropertySheet::IsLightTextureProperty(int texturePropertyName) const
{
    return IsLightTexturePropertyName(texturePropertyName);
}

void PropertySheet::ApplyTextureStage(GfxDeviceGLES& device, int unit, const GfxTextureStage& stage)
{
    TexEnv* env = GetTexEnv(stage.texturePropertyName);
    if (env == nullptr)
        env = GetGlobalProperties().GetTexEnv(stage.texturePropertyName);
    if (env == nullptr)
        env = GetDefaultTexEnv(kTexDimAny);
    // This sheet is passed along even when the environment came from the global sheet or the
    // defaults.
    env->ApplyToUnit(device, unit, stage.texturePropertyName, this);
}

void PropertySheet::GetConstantColor(const GfxTextureStage& stage, float outColor[4]) const
{
    // -1 means the colour is a literal held in the stage. Otherwise it is a property, which reads
    // as (0, 0, 0, 0) if no sheet has it.
    if (stage.constantColorPropertyName == -1)
    {
        std::copy(stage.constantColor, stage.constantColor + 4, outColor);
        return;
    }
    const Vector color = GetVector(stage.constantColorPropertyName);
    std::copy(color.begin(), color.end(), outColor);
}

bool IsLightTexturePropertyName(int name)
{
    // Interned again after the property names were cleaned up, so the indices
    // belong to the live table.
    static Mutex* s_Mutex = new Mutex();
    static unsigned s_Generation = 0;
    // Needed besides the generation, since 0 could be a real generation and the first call would
    // then skip the interning.
    static bool s_Made = false;
    static int s_Light0 = -1;
    static int s_LightB0 = -1;
    Mutex::AutoLock lock(*s_Mutex);
    const unsigned generation = FastPropertyName::GetTableGeneration();
    if (!s_Made || s_Generation != generation)
    {
        s_Light0 = FastPropertyName::InternName("_LightTexture0");
        s_LightB0 = FastPropertyName::InternName("_LightTextureB0");
        s_Generation = generation;
        s_Made = true;
    }
    // Negative names are refused first, so a stage without a texture property (-1) is never taken
    // for a light texture.
    return name >= 0 && (name == s_Light0 || name == s_LightB0);
}

namespace
{
PropertySheet* gGlobalProperties = nullptr;
} // namespace

PropertySheet& GetGlobalProperties()
{
    if (gGlobalProperties == nullptr)
    {
        // Stored before the set-up below, so a call back into this function during set-up gets the
        // sheet instead of starting over.
        gGlobalProperties = new PropertySheet();
        gGlobalProperties->GetBuiltinMatrix(kShaderMatMVP);
        for (int dimension = 1; dimension <= 5; ++dimension)
        {
            TexEnvDeclaration declaration;
            declaration.propertyDimension = declaration.boundDimension = dimension;
            gDefaultTexEnvs[dimension] = new TexEnv(declaration);
        }
    }
    return *gGlobalProperties;
}

void DestroyGlobalProperties()
{
    delete gGlobalProperties;
    // Resetting the pointers lets a later GetGlobalProperties build everything again; references
    // taken before are dangling.
    gGlobalProperties = nullptr;
    for (TexEnv*& env : gDefaultTexEnvs)
    {
        delete env;
        env = nullptr;
    }
}

TexEnv* GetDefaultTexEnv(int dimension)
{
    // Called for its side effect: it fills the array on first use.
    GetGlobalProperties();
    return dimension >= 1 && dimension <= 5 ? gDefaultTexEnvs[dimension] : nullptr;
}
} // namespace ShaderLab
