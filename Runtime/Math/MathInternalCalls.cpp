#include "Runtime/Math/MathInternalCalls.h"

#include "Runtime/Utilities/LogAssert.h"

// Managed references are never null; a null here means a broken binding, so
// it is reported and answered with the identity.

Matrix4x4f Matrix4x4_CUSTOM_INTERNAL_CALL_TRS(const Vector3f* position, const Quaternionf* rotation,
                                              const Vector3f* scale)
{
    Matrix4x4f m;
    if (ErrorIf(position == nullptr || rotation == nullptr || scale == nullptr))
        return m;
    m.SetTRS(*position, *rotation, *scale);
    return m;
}

Matrix4x4f Matrix4x4_CUSTOM_INTERNAL_CALL_Inverse(const Matrix4x4f* m)
{
    if (ErrorIf(m == nullptr))
        return Matrix4x4f::identity;
    Matrix4x4f result = *m;
    result.Invert();
    return result;
}

Quaternionf Quaternion_CUSTOM_INTERNAL_CALL_Internal_FromEulerRad(const Vector3f* euler)
{
    if (ErrorIf(euler == nullptr))
        return Quaternionf::identity;
    return EulerToQuaternion(*euler);
}

Quaternionf Quaternion_CUSTOM_INTERNAL_CALL_Inverse(const Quaternionf* q)
{
    if (ErrorIf(q == nullptr))
        return Quaternionf::identity;
    return QuaternionConjugate(*q);
}
