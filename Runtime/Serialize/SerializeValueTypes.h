#pragma once
// The engine's small value types in transfers. Each is a plain record of
// 32-bit numbers with no padding: its stream form is its fields in order, 4
// bytes each, with no alignment step. None holds an object reference, so the
// reference walker skips them (and vectors of them).
//
//   Vector2f     "Vector2f"    x y                        8 bytes
//   Vector3f     "Vector3f"    x y z                     12 bytes  node flag 0x2000
//   Vector4f     "Vector4f"    x y z w                   16 bytes  node flag 0x2000
//   Quaternionf  "Quaternionf" x y z w                   16 bytes  node flag 0x2000
//   ColorRGBAf   "ColorRGBA"   r g b a (flag 1 each)     16 bytes  node flag 0x2000
//   ColorRGBA32  "ColorRGBA"   rgba (UInt32)              4 bytes  version 2
//   Rectf        "Rectf"       x y width height          16 bytes  version 2
//   Matrix4x4f   "Matrix4x4f"  e00 e01 ... e33 by rows   64 bytes
//   AABB         "AABB"        m_Center m_Extent         24 bytes
//   BitField     "BitField"    m_Bits (UInt32, flag 1)    4 bytes  version 2
//
// Matrix4x4f is column-major in memory (row r, column c at r + 4c) but is
// transferred row by row, so vectors of it go element by element; vectors of
// the others are read in one block straight into their storage.

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/BitField.h"

#include <cstring>
#include <type_traits>

template <class T, int StreamSize, bool MemoryImage> struct SerializeTraitsValueType
{
    static_assert(std::is_trivially_copyable_v<T>);
    static_assert(!MemoryImage || sizeof(T) == StreamSize, "a memory image has no padding");
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMayHoldReferences = false;
    static constexpr int kMemoryImageSize = MemoryImage ? StreamSize : 0;
    static int GetMinimumStreamSize() { return StreamSize; }
};

template <> struct SerializeTraits<Vector2f> : SerializeTraitsValueType<Vector2f, 8, true>
{
    static const char* GetTypeString() { return "Vector2f"; }
    template <class TransferFunction> static void Transfer(Vector2f& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.x, "x");
        transfer.Transfer(data.y, "y");
    }
};

template <> struct SerializeTraits<Vector3f> : SerializeTraitsValueType<Vector3f, 12, true>
{
    static const char* GetTypeString() { return "Vector3f"; }
    template <class TransferFunction> static void Transfer(Vector3f& data, TransferFunction& transfer)
    {
        transfer.AddMetaFlag(kTransferValueType);
        transfer.Transfer(data.x, "x");
        transfer.Transfer(data.y, "y");
        transfer.Transfer(data.z, "z");
    }
};

template <> struct SerializeTraits<Vector4f> : SerializeTraitsValueType<Vector4f, 16, true>
{
    static const char* GetTypeString() { return "Vector4f"; }
    template <class TransferFunction> static void Transfer(Vector4f& data, TransferFunction& transfer)
    {
        transfer.AddMetaFlag(kTransferValueType);
        transfer.Transfer(data.x, "x");
        transfer.Transfer(data.y, "y");
        transfer.Transfer(data.z, "z");
        transfer.Transfer(data.w, "w");
    }
};

template <> struct SerializeTraits<Quaternionf> : SerializeTraitsValueType<Quaternionf, 16, true>
{
    static const char* GetTypeString() { return "Quaternionf"; }
    template <class TransferFunction> static void Transfer(Quaternionf& data, TransferFunction& transfer)
    {
        transfer.AddMetaFlag(kTransferValueType);
        transfer.Transfer(data.x, "x");
        transfer.Transfer(data.y, "y");
        transfer.Transfer(data.z, "z");
        transfer.Transfer(data.w, "w");
    }
};

template <> struct SerializeTraits<ColorRGBAf> : SerializeTraitsValueType<ColorRGBAf, 16, true>
{
    static const char* GetTypeString() { return "ColorRGBA"; }
    template <class TransferFunction> static void Transfer(ColorRGBAf& data, TransferFunction& transfer)
    {
        transfer.AddMetaFlag(kTransferValueType);
        transfer.Transfer(data.r, "r", kTransferInternalField);
        transfer.Transfer(data.g, "g", kTransferInternalField);
        transfer.Transfer(data.b, "b", kTransferInternalField);
        transfer.Transfer(data.a, "a", kTransferInternalField);
    }
};

// The four bytes in memory order as one UInt32: r + 256 g + 65536 b + 16777216 a.
template <> struct SerializeTraits<ColorRGBA32> : SerializeTraitsValueType<ColorRGBA32, 4, true>
{
    static const char* GetTypeString() { return "ColorRGBA"; }
    template <class TransferFunction> static void Transfer(ColorRGBA32& data, TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        std::uint32_t rgba = data.GetUInt32();
        transfer.Transfer(rgba, "rgba");
        data = ColorRGBA32::FromUInt32(rgba);
    }
};

template <> struct SerializeTraits<Rectf> : SerializeTraitsValueType<Rectf, 16, true>
{
    static const char* GetTypeString() { return "Rectf"; }
    template <class TransferFunction> static void Transfer(Rectf& data, TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(data.x, "x");
        transfer.Transfer(data.y, "y");
        transfer.Transfer(data.width, "width");
        transfer.Transfer(data.height, "height");
    }
};

template <> struct SerializeTraits<Matrix4x4f> : SerializeTraitsValueType<Matrix4x4f, 64, false>
{
    static const char* GetTypeString() { return "Matrix4x4f"; }
    template <class TransferFunction> static void Transfer(Matrix4x4f& data, TransferFunction& transfer)
    {
        static const char* const kNames[16] = {"e00", "e01", "e02", "e03", "e10", "e11", "e12", "e13",
                                               "e20", "e21", "e22", "e23", "e30", "e31", "e32", "e33"};
        for (int row = 0; row < 4; ++row)
        {
            for (int column = 0; column < 4; ++column)
                transfer.Transfer(data.Get(row, column), kNames[row * 4 + column]);
        }
    }
};

template <> struct SerializeTraits<AABB> : SerializeTraitsValueType<AABB, 24, true>
{
    static const char* GetTypeString() { return "AABB"; }
    template <class TransferFunction> static void Transfer(AABB& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.m_Center, "m_Center");
        transfer.Transfer(data.m_Extent, "m_Extent");
    }
};

template <> struct SerializeTraits<BitField> : SerializeTraitsValueType<BitField, 4, true>
{
    static const char* GetTypeString() { return "BitField"; }
    template <class TransferFunction> static void Transfer(BitField& data, TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(data.m_Bits, "m_Bits", kTransferInternalField);
    }
};
