#pragma once
// How each kind of field is transferred. Every walker (type-tree builder,
// binary writer, binary reader, reference walker) offers the same calls; a
// field transfer `transfer.Transfer(m_Field, "m_Field", flags)` looks the
// field's type up here:
//
//   basic numbers  float, int, UInt32, bool, UInt8, char, ...  fixed bytes
//   std::string    "string": SInt32 length, bytes, align to 4
//   std::vector    "vector": SInt32 count, elements
//   std::set       "set": SInt32 count, elements in set order
//   std::map       "map": SInt32 count, (first, second) pairs in key order
//   std::pair      "pair": first, second
//   records        their own name and their own Transfer routine
//
// A record declares itself with DECLARE_SERIALIZE(Name) (or
// DECLARE_SERIALIZE_NO_PPTR when it holds no object references, so the
// reference walker skips it) and defines, usually in the header:
//
//   template <class TransferFunction> void AssetInfo::Transfer(TransferFunction& transfer)
//   {
//       transfer.Transfer(preloadIndex, "preloadIndex");
//       transfer.Transfer(preloadSize, "preloadSize");
//       transfer.Transfer(asset, "asset");
//   }

#include "Runtime/Serialize/SerializeMacros.h"
#include "Runtime/Serialize/TransferMetaFlags.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

template <class T> int MinimumStreamSizeOfRecord();

template <class T> constexpr bool RecordMayHoldReferences()
{
    if constexpr (requires { T::kTransferHoldsNoReferences; })
        return !T::kTransferHoldsNoReferences;
    else
        return true;
}

// Records: structs and classes with their own Transfer routine.
template <class T> struct SerializeTraits
{
    static const char* GetTypeString() { return T::GetTypeString(); }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMayHoldReferences = RecordMayHoldReferences<T>();
    // Non-zero when the value's memory is exactly its stream bytes (only
    // numbers, no padding, same order), so arrays of it copy in one block.
    static constexpr int kMemoryImageSize = 0;
    // The fewest stream bytes one value can take.
    static int GetMinimumStreamSize() { return MinimumStreamSizeOfRecord<T>(); }
    template <class TransferFunction> static void Transfer(T& data, TransferFunction& transfer)
    {
        data.Transfer(transfer);
    }
};

template <class T> struct SerializeTraitsBasic
{
    static constexpr bool kIsBasicType = true;
    static constexpr bool kMayHoldReferences = false;
    static constexpr int kMemoryImageSize = sizeof(T);
    static int GetMinimumStreamSize() { return sizeof(T); }
    template <class TransferFunction> static void Transfer(T& data, TransferFunction& transfer)
    {
        transfer.TransferBasicData(data);
    }
};

#define QUELT_SERIALIZE_BASIC_TYPE(TYPE, NAME)                                                               \
    template <> struct SerializeTraits<TYPE> : SerializeTraitsBasic<TYPE>                                    \
    {                                                                                                        \
        static const char* GetTypeString() { return NAME; }                                                  \
    };

QUELT_SERIALIZE_BASIC_TYPE(float, "float")
QUELT_SERIALIZE_BASIC_TYPE(double, "double")
QUELT_SERIALIZE_BASIC_TYPE(std::int32_t, "int")
QUELT_SERIALIZE_BASIC_TYPE(std::uint32_t, "UInt32")
QUELT_SERIALIZE_BASIC_TYPE(std::int16_t, "SInt16")
QUELT_SERIALIZE_BASIC_TYPE(std::uint16_t, "UInt16")
QUELT_SERIALIZE_BASIC_TYPE(std::int64_t, "SInt64")
QUELT_SERIALIZE_BASIC_TYPE(std::uint64_t, "UInt64")
QUELT_SERIALIZE_BASIC_TYPE(std::uint8_t, "UInt8")
QUELT_SERIALIZE_BASIC_TYPE(std::int8_t, "SInt8")
QUELT_SERIALIZE_BASIC_TYPE(char, "char")

// A bool is one byte, 0 or 1; any other byte reads as true.
template <> struct SerializeTraits<bool> : SerializeTraitsBasic<bool>
{
    static constexpr int kMemoryImageSize = 0;
    static const char* GetTypeString() { return "bool"; }
};

template <> struct SerializeTraits<std::string>
{
    static const char* GetTypeString() { return "string"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMayHoldReferences = false;
    static constexpr int kMemoryImageSize = 0;
    static int GetMinimumStreamSize() { return 4; }
    template <class TransferFunction> static void Transfer(std::string& data, TransferFunction& transfer)
    {
        transfer.TransferString(data);
    }
};

template <class Element> struct SerializeTraitsContainer
{
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMayHoldReferences = SerializeTraits<Element>::kMayHoldReferences;
    static constexpr int kMemoryImageSize = 0;
    static int GetMinimumStreamSize() { return 4; }
};

template <class T, class A> struct SerializeTraits<std::vector<T, A>> : SerializeTraitsContainer<T>
{
    static_assert(!std::is_same_v<T, bool>, "std::vector<bool> has no element storage to transfer");
    static const char* GetTypeString() { return "vector"; }
    template <class TransferFunction>
    static void Transfer(std::vector<T, A>& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(data);
    }
};

template <class T, class C, class A> struct SerializeTraits<std::set<T, C, A>> : SerializeTraitsContainer<T>
{
    static const char* GetTypeString() { return "set"; }
    template <class TransferFunction>
    static void Transfer(std::set<T, C, A>& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleSet(data);
    }
};

template <class T, class C, class A>
struct SerializeTraits<std::multiset<T, C, A>> : SerializeTraitsContainer<T>
{
    static const char* GetTypeString() { return "set"; }
    template <class TransferFunction>
    static void Transfer(std::multiset<T, C, A>& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleSet(data);
    }
};

template <class K, class V> struct SerializeTraits<std::pair<K, V>>
{
    static const char* GetTypeString() { return "pair"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMayHoldReferences =
        SerializeTraits<K>::kMayHoldReferences || SerializeTraits<V>::kMayHoldReferences;
    static constexpr int kMemoryImageSize = 0;
    static int GetMinimumStreamSize()
    {
        return SerializeTraits<K>::GetMinimumStreamSize() + SerializeTraits<V>::GetMinimumStreamSize();
    }
    template <class TransferFunction> static void Transfer(std::pair<K, V>& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.first, "first");
        transfer.Transfer(data.second, "second");
    }
};

template <class K, class V, class C, class A>
struct SerializeTraits<std::map<K, V, C, A>> : SerializeTraitsContainer<std::pair<K, V>>
{
    static const char* GetTypeString() { return "map"; }
    template <class TransferFunction>
    static void Transfer(std::map<K, V, C, A>& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleMap(data);
    }
};

template <class K, class V, class C, class A>
struct SerializeTraits<std::multimap<K, V, C, A>> : SerializeTraitsContainer<std::pair<K, V>>
{
    static const char* GetTypeString() { return "map"; }
    template <class TransferFunction>
    static void Transfer(std::multimap<K, V, C, A>& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleMap(data);
    }
};

// The smallest stream size of one value of T; never below 1, so that a count
// read from data can always be checked against the bytes that remain.
template <class T> int MinimumElementStreamSize()
{
    int size = SerializeTraits<T>::GetMinimumStreamSize();
    return size > 0 ? size : 1;
}

// Anything that stands for an object reference: GetInstanceID and
// SetInstanceID. In the stream it is two SInt32, m_FileID and m_PathID.
template <class Ref> struct SerializeTraitsReference
{
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMayHoldReferences = true;
    static constexpr int kMemoryImageSize = 0;
    static int GetMinimumStreamSize() { return 8; }
    template <class TransferFunction> static void Transfer(Ref& data, TransferFunction& transfer)
    {
        int instanceID = data.GetInstanceID();
        if (transfer.TransferPPtr(instanceID))
            data.SetInstanceID(instanceID);
    }
};
