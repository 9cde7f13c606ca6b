#pragma once
// Native bodies of the four math calls that scripts make (registered in the
// internal-call table); managed code passes the arguments by reference and
// receives the result by value.

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"

// Matrix4x4f::SetTRS of the three values.
Matrix4x4f Matrix4x4_CUSTOM_INTERNAL_CALL_TRS(const Vector3f* position, const Quaternionf* rotation,
                                              const Vector3f* scale);
// The general inverse; a singular matrix gives the zero matrix.
Matrix4x4f Matrix4x4_CUSTOM_INTERNAL_CALL_Inverse(const Matrix4x4f* m);
// EulerToQuaternion of angles in radians.
Quaternionf Quaternion_CUSTOM_INTERNAL_CALL_Internal_FromEulerRad(const Vector3f* euler);
// The conjugate (-x, -y, -z, w), not divided by the squared length.
Quaternionf Quaternion_CUSTOM_INTERNAL_CALL_Inverse(const Quaternionf* q);
