/*
 * Declares two serializable object classes and two plain records whose fields cover scalars,
 * strings, containers, object references and raw bytes. AssetEntry and TwoInts are used as field
 * types of AllFieldsObject, so its Transfer leads into theirs. The records' Transfer bodies stand
 * here because they are templates that each including source file may need to instantiate, while
 * those of the object classes are in the .cpp.
 */
#pragma once
// Object classes and records that hold every kind of field, for the transfer
// tests.

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/SerializeMacros.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

constexpr int ClassID_AllFieldsObject = 192;
constexpr int ClassID_BoolsThenInt = 193;

struct AssetEntry
{
    DECLARE_SERIALIZE(AssetEntry)
    int preloadIndex = 0;
    std::string name;
    PPtr<Object> asset;
    bool operator==(const AssetEntry& o) const
    {
        return preloadIndex == o.preloadIndex && name == o.name && asset == o.asset;
    }
};

template <class TransferFunction> void AssetEntry::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(preloadIndex, "preloadIndex");
    transfer.Transfer(name, "name");
    transfer.Transfer(asset, "asset");
}

// Holds no object reference, which the NO_PPTR form of the macro states; adding a PPtr member
// means changing to the form AssetEntry uses.
struct TwoInts
{
    DECLARE_SERIALIZE_NO_PPTR(TwoInts)
    int a = 0;
    int b = 0;
    bool operator==(const TwoInts& o) const { return a == o.a && b == o.b; }
    // Orders by a, then by b, in agreement with operator==: (1, 5) comes before (1, 6), and both
    // before (2, 0).
    bool operator<(const TwoInts& o) const { return a < o.a || (a == o.a && b < o.b); }
};

template <class TransferFunction> void TwoInts::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(a, "a");
    transfer.Transfer(b, "b");
}

class AllFieldsObject : public NamedObject
{
    REGISTER_DERIVED_CLASS(AllFieldsObject, NamedObject)
    DECLARE_OBJECT_SERIALIZE(AllFieldsObject)
public:
    AllFieldsObject(BaseAllocator* allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}

    // Fills every field with values that differ from the defaults.
    void FillWithSamples();
    bool SameFields(const AllFieldsObject& o) const;
    const std::string& Name() const { return m_Name; }

    int m_Int = 0;
    float m_Float = 0;
    bool m_Bool = false;
    std::uint8_t m_Byte = 0;
    char m_Char = 0;
    std::uint32_t m_UInt = 0;
    std::int16_t m_Short = 0;
    double m_Double = 0;
    std::int64_t m_Long = 0;
    std::string m_Text;
    std::vector<int> m_Ints;
    std::vector<std::string> m_Strings;
    std::set<int> m_Set;
    std::map<std::string, int> m_Map;
    std::multimap<int, std::string> m_MultiMap;
    // std::pair value-initializes its members, so this starts as (0, 0.0) without an initializer.
    std::pair<int, float> m_Pair;
    TwoInts m_Record;
    std::vector<AssetEntry> m_Entries;
    PPtr<Object> m_Ref;
    // Has the same PPtr<Object> node in the type tree as m_Ref; SameFields compares it by instance
    // ID.
    CachedPPtr<Object> m_Cached;
    std::vector<PPtr<Object>> m_Refs;
    std::set<PPtr<Object>> m_RefSet;
    std::map<int, PPtr<Object>> m_RefMap;
    std::vector<std::uint8_t> m_Bytes;
    std::vector<char> m_Blob; // a typeless block
};

// bool, bool, int, aligning after the bools.
class BoolsThenInt : public EditorExtension
{
    REGISTER_DERIVED_CLASS(BoolsThenInt, EditorExtension)
    DECLARE_OBJECT_SERIALIZE(BoolsThenInt)
public:
    BoolsThenInt(BaseAllocator* allocator, ObjectCreationMode mode) : EditorExtension(allocator, mode) {}
    bool m_First = false;
    bool m_Second = false;
    int m_Value = 0;
};

void RegisterTransferTestClasses();
