#pragma once
// A texture environment: what one fixed-function texture unit needs for one
// texture property: the name to bind and its dimension, the texture's UV
// scale and mip bias, a texture matrix (built from scale, offset, rotation
// and pivot, or a named matrix property) and the coordinate generation mode.
// An environment is in its texture's user list while it binds it, so the
// texture's mip bias and UV scale reach it. Its serial number and change
// count let the device skip re-applying an unchanged environment.

#include "Runtime/Graphics/Texture.h"

class GfxDeviceGLES;
class Texture;

namespace ShaderLab
{
class PropertySheet;

// A texture property as the parser declares it.
struct TexEnvDeclaration
{
    int matrixName = -1;         // a matrix property, -1: the own matrix
    int defaultTextureName = -1; // the global sheet's default texture, -1: none
    int propertyDimension = 5;
    int boundDimension = 5;
    int texGen = 0;
    bool hasOwnMatrix = false;
};

class TexEnv final : public TextureUser
{
public:
    TexEnv();
    explicit TexEnv(const TexEnvDeclaration& declaration);
    // A copy: a new serial number, change count 0, the same texture and
    // transform, linked into the texture's user list right after source.
    TexEnv(const TexEnv& source);
    TexEnv& operator=(const TexEnv&) = delete;

    void Init();
    void Reset();
    void ResetTransform();

    // Assigns a texture (name 0: none; the environment then binds the global
    // sheet's default texture of its default texture name).
    void SetTexture(int textureName, int dimension, Texture* texture);
    // Binds a raw device name with a UV scale, tied to no texture.
    void SetTextureNameAndUVScale(int textureName, float uvScaleX, float uvScaleY);
    void SetTexGenMode(int mode);
    void SetMatrix(const float matrix[16]);
    // Takes the matrix from the named matrix property at every apply (-1: the
    // own matrix).
    void SetMatrixName(int name);
    void SetScale(float x, float y);
    void SetOffset(float x, float y);
    void SetRotation(float degrees);
    void SetRotationPivot(float x, float y);
    // 0 scale x, 1 scale y, 2 offset x, 3 offset y.
    void SetScaleOffsetComponent(int component, float value);

    // Binds and configures the unit; an environment the unit last applied
    // unchanged only hands over its scale and offset.
    void ApplyToUnit(GfxDeviceGLES& device, int unit, int propertyName, const PropertySheet* sheet);

    void SetTextureMipBias(float bias) override;
    void SetTextureUVScale(float u, float v) override;

    int GetBoundDimension() const { return m_BoundDimension; }
    int GetPropertyDimension() const { return m_PropertyDimension; }
    void SetPropertyDimension(int dimension) { m_PropertyDimension = dimension; }
    int GetAssignedTextureName() const { return m_AssignedTextureName; }
    int GetBindName() const { return m_BindName; }
    int GetDefaultTextureName() const { return m_DefaultTextureName; }
    void SetDefaultTextureName(int name) { m_DefaultTextureName = name; }
    int GetTexGenMode() const { return m_TexGen; }
    int GetMatrixName() const { return m_MatrixName; }
    const float* GetMatrix() const { return m_Matrix; }
    bool IsIdentity() const { return m_Identity; }
    float GetMipBias() const { return m_MipBias; }
    float GetUVScaleX() const { return m_UVScale[0]; }
    float GetUVScaleY() const { return m_UVScale[1]; }
    const float* GetAppliedScaleOffset() const { return m_AppliedScaleOffset; }
    int GetSerialNumber() const { return m_SerialNumber; }
    int GetChangeCount() const { return m_ChangeCount; }
    bool IsLinked() const { return m_TextureUserNode.IsInList(); }

private:
    void Changed() { ++m_ChangeCount; }
    void RebuildMatrix();

    int m_BoundDimension = 0;
    int m_PropertyDimension = 5;
    int m_AssignedTextureName = 0;
    int m_BindName = 0;
    float m_UVScale[2] = {1.0f, 1.0f};
    float m_MipBias = 0.0f;
    int m_MatrixName = -1;
    float m_Matrix[16];
    float m_Rotation = 0.0f;
    float m_Pivot[2] = {0.0f, 0.0f};
    float m_Scale[2] = {1.0f, 1.0f};
    float m_Offset[2] = {0.0f, 0.0f};
    float m_AppliedScaleOffset[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    bool m_Identity = true;
    int m_TexGen = 0;
    int m_DefaultTextureName = -1;
    int m_SerialNumber = 0;
    int m_ChangeCount = 0;
};
} // namespace ShaderLab
