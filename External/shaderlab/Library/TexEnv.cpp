/*
 * Holds the texture binding and transform of one texture property and sends them to a texture
 * unit. Setters change the stored values and raise a change count; ApplyToUnit compares that count
 * and the serial number with what the unit last recorded, and on a match skips the matrix,
 * coordinate generation and mip bias. A setter that changes anything sent to the device must
 * therefore raise the count, or the unit keeps the old state. Scale, offset, rotation and pivot
 * are stored separately and folded into one column-major matrix, while an identity flag tells the
 * device when that matrix does nothing.
 */
#include "External/shaderlab/Library/TexEnv.h"

#include "External/shaderlab/Library/PropertySheet.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/BuiltinTextures.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace ShaderLab
{
namespace
{
// Raised before each use, so the first environment gets 1. Init also takes a new number, which
// stops a unit from matching state recorded before the re-initialisation.
int gTexEnvSerial = 0;

void SetIdentity(float m[16])
{
    // In a 4 by 4 matrix the diagonal sits at indexes 0, 5, 10 and 15, the multiples of 5.
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// Stores (x, y), or (neutral, neutral) when both lie within 1e-6 of it;
// true in that case.
bool StorePair(float pair[2], float x, float y, float neutral)
{
    // Both values must be close for either to be snapped: (1.0000005, 1) against 1 is stored as
    // exactly (1, 1), but (1.0000005, 2) is stored as given. Snapping keeps the matrix exact while
    // the identity flag stays set.
    const bool isNeutral = std::fabs(x - neutral) <= 1e-6f && std::fabs(y - neutral) <= 1e-6f;
    pair[0] = isNeutral ? neutral : x;
    pair[1] = isNeutral ? neutral : y;
    return isNeutral;
}
} // namespace

TexEnv::TexEnv()
{
    Init();
}

TexEnv::TexEnv(const TexEnvDeclaration& declaration)
{
    m_SerialNumber = ++gTexEnvSerial;
    m_DefaultTextureName = declaration.defaultTextureName;
    m_MatrixName = declaration.matrixName;
    m_TexGen = declaration.texGen;
    m_PropertyDimension = declaration.propertyDimension;
    m_BoundDimension = declaration.boundDimension;
    m_Identity = !declaration.hasOwnMatrix;
    SetIdentity(m_Matrix);
}

// The base is default-built rather than copied, so the list node starts unlinked instead of
// sharing the source's neighbours. The new serial number keeps a unit that last applied the source
// from taking the copy for it once the two differ.
TexEnv::TexEnv(const TexEnv& source) : TextureUser()
{
    std::memcpy(m_Matrix, source.m_Matrix, sizeof(m_Matrix));
    m_BoundDimension = source.m_BoundDimension;
    m_PropertyDimension = source.m_PropertyDimension;
    m_AssignedTextureName = source.m_AssignedTextureName;
    m_BindName = source.m_BindName;
    m_UVScale[0] = source.m_UVScale[0];
    m_UVScale[1] = source.m_UVScale[1];
    m_MipBias = source.m_MipBias;
    m_MatrixName = source.m_MatrixName;
    m_Rotation = source.m_Rotation;
    std::memcpy(m_Pivot, source.m_Pivot, sizeof(m_Pivot));
    std::memcpy(m_Scale, source.m_Scale, sizeof(m_Scale));
    std::memcpy(m_Offset, source.m_Offset, sizeof(m_Offset));
    std::memcpy(m_AppliedScaleOffset, source.m_AppliedScaleOffset, sizeof(m_AppliedScaleOffset));
    m_Identity = source.m_Identity;
    m_TexGen = source.m_TexGen;
    m_DefaultTextureName = source.m_DefaultTextureName;
    m_SerialNumber = ++gTexEnvSerial;
    m_ChangeCount = 0;
    // Inserting before the source's successor places the copy directly behind the source, so the
    // texture's updates reach both. An unlinked source leaves the copy unlinked.
    if (source.m_TextureUserNode.IsInList())
        source.m_TextureUserNode.GetNext()->InsertBefore(m_TextureUserNode);
}

void TexEnv::Init()
{
    m_TextureUserNode.RemoveFromList();
    m_SerialNumber = ++gTexEnvSerial;
    m_ChangeCount = 0;
    // Reset ends in ResetTransform, which raises the count, so it stands at 1 after Init.
    Reset();
}

void TexEnv::Reset()
{
    m_DefaultTextureName = -1;
    m_AssignedTextureName = 0;
    m_BindName = 0;
    m_TexGen = 0;
    m_BoundDimension = 0;
    m_PropertyDimension = kTexDimAny;
    m_UVScale[0] = m_UVScale[1] = 1.0f;
    m_MipBias = 0.0f;
    m_TextureUserNode.RemoveFromList();
    ResetTransform();
}

void TexEnv::ResetTransform()
{
    SetIdentity(m_Matrix);
    m_MatrixName = -1;
    m_Identity = true;
    m_Offset[0] = m_Offset[1] = 0.0f;
    m_Pivot[0] = m_Pivot[1] = 0.0f;
    m_Rotation = 0.0f;
    m_Scale[0] = m_Scale[1] = 1.0f;
    const float applied[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    std::memcpy(m_AppliedScaleOffset, applied, sizeof(applied));
    Changed();
}

void TexEnv::SetTexture(int textureName, int dimension, Texture* texture)
{
    m_AssignedTextureName = textureName;
    m_BindName = textureName;
    // The default's bind name is read here, once. If the global sheet's default texture changes
    // later, this environment keeps the old name until SetTexture runs again.
    if (textureName == 0)
    {
        const TexEnv* fallback = GetGlobalProperties().GetTexEnv(m_DefaultTextureName);
        m_BindName = fallback != nullptr ? fallback->m_BindName : 0;
    }
    m_BoundDimension = dimension;
    m_UVScale[0] = m_UVScale[1] = 1.0f;
    m_MipBias = 0.0f;
    // Leaves the previous texture's list before joining another; otherwise the old texture's bias
    // and UV scale updates would still land here.
    m_TextureUserNode.RemoveFromList();
    if (texture != nullptr)
    {
        m_UVScale[0] = texture->GetUVScaleX();
        m_UVScale[1] = texture->GetUVScaleY();
        m_MipBias = texture->GetSettings().m_MipBias;
        texture->AddTextureUserFirst(*this);
    }
    Changed();
}

void TexEnv::SetTextureNameAndUVScale(int textureName, float uvScaleX, float uvScaleY)
{
    m_BindName = textureName;
    m_UVScale[0] = uvScaleX;
    m_UVScale[1] = uvScaleY;
    m_MipBias = 0.0f;
    // With no list membership, a texture assigned earlier can no longer overwrite the UV scale and
    // bias set here.
    m_TextureUserNode.RemoveFromList();
    Changed();
}

void TexEnv::SetTexGenMode(int mode)
{
    m_TexGen = mode;
    Changed();
}

// The flag is cleared without looking at the values, so even an identity matrix passed in counts
// as non-identity. Scale, offset, rotation and pivot are left alone; the next SetScale, SetOffset,
// SetRotation or SetRotationPivot rebuilds from them and replaces this matrix.
void TexEnv::SetMatrix(const float matrix[16])
{
    std::memcpy(m_Matrix, matrix, sizeof(m_Matrix));
    m_MatrixName = -1;
    m_Identity = false;
    Changed();
}

void TexEnv::SetMatrixName(int name)
{
    m_MatrixName = name;
    Changed();
}

// Scales and rotates about the pivot, then adds the offset, so the pivot itself lands on pivot
// plus offset. With 90 degrees, scale 1, pivot (0.5, 0.5) and no offset, c is about 0 and s is 1.
// Elements 12 and 13 come to 0 and 1, and (u, v) maps to (v, 1 - u), which leaves (0.5, 0.5) in
// place.
void TexEnv::RebuildMatrix()
{
    float c = 1.0f, s = 0.0f;
    if (m_Rotation != 0.0f)
    {
        const float radians = m_Rotation / 360.0f * 2.0f * std::numbers::pi_v<float>;
        c = std::cos(radians);
        s = std::sin(radians);
    }
    const float sx = m_Scale[0], sy = m_Scale[1], px = m_Pivot[0], py = m_Pivot[1];
    SetIdentity(m_Matrix);
    m_Matrix[0] = sx * c;
    m_Matrix[1] = -sx * s;
    m_Matrix[4] = sy * s;
    m_Matrix[5] = sy * c;
    m_Matrix[12] = px + m_Offset[0] - px * sx * c - py * sy * s;
    m_Matrix[13] = py + m_Offset[1] + px * sx * s - py * sy * c;
    Changed();
}

void TexEnv::SetScale(float x, float y)
{
    // A neutral value does not set the flag again: scale 2 followed by scale 1 leaves it false,
    // since offset or rotation may still be in effect. ResetTransform sets it back to true.
    if (!StorePair(m_Scale, x, y, 1.0f))
        m_Identity = false;
    RebuildMatrix();
}

void TexEnv::SetOffset(float x, float y)
{
    if (!StorePair(m_Offset, x, y, 0.0f))
        m_Identity = false;
    RebuildMatrix();
}

void TexEnv::SetRotation(float degrees)
{
    m_Rotation = degrees;
    // An angle below the tolerance is stored and used in the matrix, but the flag stays as it was,
    // so the transform may still be reported as identity.
    if (std::fabs(degrees) >= 1e-6f)
        m_Identity = false;
    RebuildMatrix();
}

// The identity flag needs no change here: with scale 1 and no rotation the pivot cancels out, as
// px - px * 1 = 0.
void TexEnv::SetRotationPivot(float x, float y)
{
    m_Pivot[0] = x;
    m_Pivot[1] = y;
    RebuildMatrix();
}

void TexEnv::SetScaleOffsetComponent(int component, float value)
{
    float* values[4] = {&m_Scale[0], &m_Scale[1], &m_Offset[0], &m_Offset[1]};
    // An index out of range changes nothing, not even the change count, so the unit's recorded
    // state still matches.
    if (component < 0 || component > 3)
        return;
    *values[component] = value;
    m_Identity = false;
    // Rotation mixes scale into the off-diagonal elements, so a rotated environment needs the full
    // rebuild. Without rotation only the two diagonal elements and the translation are written,
    // which spares the trigonometry for values animated one component at a time.
    if (m_Rotation != 0.0f)
    {
        RebuildMatrix();
        return;
    }
    m_Matrix[0] = m_Scale[0];
    m_Matrix[5] = m_Scale[1];
    m_Matrix[12] = m_Offset[0];
    m_Matrix[13] = m_Offset[1];
    Changed();
}

// The bias reaches the device only on the full path of ApplyToUnit, so the count must rise for a
// unit that already holds this environment.
void TexEnv::SetTextureMipBias(float bias)
{
    m_MipBias = bias;
    Changed();
}

void TexEnv::SetTextureUVScale(float u, float v)
{
    m_UVScale[0] = u;
    m_UVScale[1] = v;
    Changed();
}

void TexEnv::ApplyToUnit(GfxDeviceGLES& device, int unit, int propertyName, const PropertySheet* sheet)
{
    // Nothing to bind yet: the built-in texture for the property's dimension is taken and kept as
    // the bind name, so later applies do not come through here. A bound dimension of none or any
    // cannot be bound as such and becomes 2D.
    if (m_BindName == 0)
    {
        m_BindName = GetBuiltinTextureByIndex(m_PropertyDimension);
        if (m_BoundDimension == kTexDimNone || m_BoundDimension == kTexDimAny)
            m_BoundDimension = kTexDim2D;
        Changed();
    }
    device.SetTexture(unit, m_BindName, m_BoundDimension);

    // The device keeps records for a limited range of units; a unit outside it goes through the
    // full path at every apply.
    const bool trackable = unit >= 0 && unit < kMaxAppliedTextureSlots;
    if (trackable)
    {
        GfxAppliedObject& applied = device.GetAppliedTextureSlot(unit);
        // Both numbers must match: the serial number tells environments apart, the count tells
        // states of one environment apart. The texture is already bound above, and the scale and
        // offset are sent even on a match because they go to the property given in this call,
        // which may differ from the last one.
        if (applied.instanceID == m_SerialNumber &&
            applied.changeCount == static_cast<uint32_t>(m_ChangeCount))
        {
            device.ActiveTextureUnit(unit);
            device.SetTexEnvScaleOffsetByID(propertyName, m_AppliedScaleOffset[0], m_AppliedScaleOffset[1],
                                            m_AppliedScaleOffset[2], m_AppliedScaleOffset[3]);
            return;
        }
    }

    // The record must be written before the named matrix is read. That branch raises the count
    // afterwards: recorded at 7, the count moves to 8, so the next apply finds no match and
    // fetches the matrix again. Recording later would hide changes to the matrix property.
    if (trackable)
    {
        GfxAppliedObject& applied = device.GetAppliedTextureSlot(unit);
        applied.instanceID = m_SerialNumber;
        applied.changeCount = static_cast<uint32_t>(m_ChangeCount);
    }
    float matrix[16];
    bool identity = m_Identity;
    if (m_MatrixName == -1)
    {
        std::memcpy(matrix, m_Matrix, sizeof(matrix));
    }
    else
    {
        const float* named = (sheet != nullptr ? *sheet : GetGlobalProperties()).GetMatrix(m_MatrixName);
        std::memcpy(matrix, named, sizeof(matrix));
        // The contents of a named matrix are not examined, so it is always sent as a real
        // transform.
        identity = false;
        // A named matrix is fetched again at every apply.
        Changed();
    }
    float scaleOffset[4] = {m_Scale[0], m_Scale[1], m_Offset[0], m_Offset[1]};
    if (m_UVScale[0] != 1.0f || m_UVScale[1] != 1.0f)
    {
        // Scales the first two rows across all four columns, which applies the UV scale after the
        // texture transform. With a u scale of 0.5, a transformed u of 1 ends at 0.5. The work is
        // done on the local copy, so the stored matrix does not shrink further with each apply.
        for (int column = 0; column < 4; ++column)
        {
            matrix[4 * column] *= m_UVScale[0];
            matrix[4 * column + 1] *= m_UVScale[1];
        }
        scaleOffset[0] *= m_UVScale[0];
        scaleOffset[1] *= m_UVScale[1];
        identity = false;
    }

    device.ActiveTextureUnit(unit);
    // The transform is stored per unit, and only for units the device supports; a higher unit
    // still gets its scale, offset and bias.
    if (unit >= 0 && unit < kMaxSupportedTextureUnitsGLES)
        device.StoreTextureTransform(unit, m_BoundDimension, m_TexGen, identity, matrix);
    device.SetTexEnvScaleOffsetByID(propertyName, scaleOffset[0], scaleOffset[1], scaleOffset[2],
                                    scaleOffset[3]);
    // Kept with the UV scale already multiplied in, so the short path can send the same values
    // without working them out again.
    std::memcpy(m_AppliedScaleOffset, scaleOffset, sizeof(scaleOffset));
    device.ApplyTextureBias(unit, m_MipBias);
}

} // namespace ShaderLab
