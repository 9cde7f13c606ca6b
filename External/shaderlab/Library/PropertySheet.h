#pragma once
// The run-time shader inputs a pass reads: floats, four-float vectors
// (colours too), 4x4 matrices and texture environments, each by interned
// property name (FastPropertyName). Materials build one each; one global
// sheet holds the defaults they fall back to.

#include "External/shaderlab/Library/TexEnv.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/opengles/CombinerGLES.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Texture;

namespace ShaderLab
{
enum PropertyType
{
    kPropertyColor = 0,
    kPropertyVector = 1,
    kPropertyFloat = 2,
    kPropertyRange = 3, // value, minimum, maximum
    kPropertyTexture = 4,
};

// A property as the parser declares it.
struct PropertyDeclaration
{
    int name = -1;
    std::string description;
    int type = kPropertyFloat;
    float values[4] = {0, 0, 0, 0};
    TexEnvDeclaration texEnv;
};

// The device's texture stages read their environments through the sheet
// (GfxTexEnvSource): its own, else the global sheet's, else the global
// default environment of the property's dimension ("any").
class PropertySheet final : public GfxTexEnvSource
{
public:
    using Vector = std::array<float, 4>;
    using Matrix = std::array<float, 16>;
    struct TexEnvEntry
    {
        std::unique_ptr<TexEnv> env;
        Vector* texelSize = nullptr; // the "<name>_TexelSize" vector of this sheet
    };

    PropertySheet() = default;
    explicit PropertySheet(const std::vector<PropertyDeclaration>& declarations);
    PropertySheet(const PropertySheet& source);
    PropertySheet& operator=(const PropertySheet&) = delete;
    ~PropertySheet() override = default;

    void SetFloat(int name, float value) { m_Floats[name] = value; }
    void SetColor(int name, const float color[4])
    {
        m_Vectors[name] = {color[0], color[1], color[2], color[3]};
    }
    void SetColorComponents(int name, float r, float g, float b, float a) { m_Vectors[name] = {r, g, b, a}; }
    // An absent vector starts as (0, 0, 0, 0).
    void SetVectorComponent(int name, int index, float value);
    void SetMatrix(int name, const float matrix[16]);
    // The matrix entry of built-in matrix number n (BuiltinShaderMatrixParam),
    // made when absent; the engine sets the global sheet's matrices through
    // it each draw. The entry is found once and remembered.
    float* GetBuiltinMatrix(int builtin);

    TexEnv* GetTexEnv(int name);
    const TexEnv* GetTexEnv(int name) const;
    TexEnv& GetOrCreateTexEnv(int name);

    // Assigns the texture's name, dimension, UV scale and mip bias and sets
    // the "<name>_TexelSize" vector to (1/GL width, 1/GL height, GL width, GL
    // height); a texture whose dimension differs from the declared one is
    // reported and stays assigned. Null unassigns.
    void SetTexture(int name, Texture* texture);
    void SetTextureWithScaleOffset(int name, Texture* texture, float scaleX, float scaleY, float offsetX,
                                   float offsetY, float pivotX, float pivotY, float rotation);
    void SetTextureScale(int name, float x, float y) { GetOrCreateTexEnv(name).SetScale(x, y); }
    void SetTextureOffset(int name, float x, float y) { GetOrCreateTexEnv(name).SetOffset(x, y); }
    void SetTextureRotation(int name, float degrees) { GetOrCreateTexEnv(name).SetRotation(degrees); }
    void SetTextureScaleOffsetComponent(int name, int component, float value)
    {
        GetOrCreateTexEnv(name).SetScaleOffsetComponent(component, value);
    }

    bool HasProperty(int name) const;

    // Lookups with the global sheet as fallback.
    float GetFloat(int name) const;
    Vector GetVector(int name) const;
    const float* GetMatrix(int name) const;
    int GetTexEnvDimension(int name) const;
    int GetTexEnvTexGen(int name) const;

    // GfxTexEnvSource
    int GetTextureDimension(int texturePropertyName) const override;
    bool IsLightTextureProperty(int texturePropertyName) const override;
    void ApplyTextureStage(GfxDeviceGLES& device, int unit, const GfxTextureStage& stage) override;
    void GetConstantColor(const GfxTextureStage& stage, float outColor[4]) const override;

    const std::map<int, float>& GetFloats() const { return m_Floats; }
    const std::map<int, Vector>& GetVectors() const { return m_Vectors; }
    const std::map<int, TexEnvEntry>& GetTexEnvs() const { return m_TexEnvs; }

private:
    void SetTextureCommon(int name, Texture* texture, const float* scaleOffset);

    std::map<int, float> m_Floats;
    std::map<int, Vector> m_Vectors;
    std::map<int, Matrix> m_Matrices;
    std::map<int, TexEnvEntry> m_TexEnvs;
    // Made on the first GetBuiltinMatrix; never copied (it points into this
    // sheet's own entries).
    std::unique_ptr<std::array<Matrix*, kShaderMatCount>> m_BuiltinMatrices;
};

// The one global sheet, made when ShaderLab starts (or on first use) with a
// default environment of each dimension 1 to 5 and "glstate_matrix_mvp" set
// to the identity.
PropertySheet& GetGlobalProperties();
// Frees the global sheet and the default environments (ShaderLab's clean-up,
// before the property names go).
void DestroyGlobalProperties();
// The global default environment of the dimension (1 to 5), else null.
TexEnv* GetDefaultTexEnv(int dimension);
// "_LightTexture0" and "_LightTextureB0", the light attenuation properties.
bool IsLightTexturePropertyName(int name);
} // namespace ShaderLab
