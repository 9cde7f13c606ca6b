#pragma once
// The type-tree builder: runs a transfer routine and appends one node per
// field to a TypeTree. Nothing is read or written.

#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TypeTree.h"

#include <cstdint>
#include <string>

class TypeTreeTransfer
{
public:
    // objectStart and objectSize give the object being described, so that
    // nodes of fields inside it get their byte offset.
    TypeTreeTransfer(TypeTree& root, std::uint32_t options, void* objectStart, int objectSize);

    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return false; }
    static constexpr bool IsBuildingTypeTree() { return true; }
    static constexpr bool IsRemapping() { return false; }
    std::uint32_t GetOptions() const { return m_Options; }

    // The entry of an object: a root node "Base" typed with the class name,
    // holding the object's fields.
    template <class T> void TransferObjectRoot(T& object, const char* className)
    {
        BeginTransfer("Base", className, &object, kNoTransferFlags);
        object.Transfer(*this);
        EndTransfer();
    }

    template <class T> void Transfer(T& data, const char* name, TransferMetaFlags flags = kNoTransferFlags)
    {
        TransferWithTypeString(data, name, SerializeTraits<T>::GetTypeString(), flags);
    }
    template <class T>
    void TransferWithTypeString(T& data, const char* name, const char* typeName,
                                TransferMetaFlags flags = kNoTransferFlags)
    {
        BeginTransfer(name, typeName, &data, flags);
        SerializeTraits<T>::Transfer(data, *this);
        EndTransfer();
    }

    // Rounds the running position up to 4 and marks the last field as
    // aligning after itself.
    void Align();
    // Layout version of the current node (records and classes set it first).
    void SetVersion(int version);
    // Adds flags to the current node.
    void AddMetaFlag(TransferMetaFlags flags);

    // A block of raw bytes: "TypelessData" array node with "size" and "data".
    void TransferTypelessDataHeader(int& count, const char* name, TransferMetaFlags flags = kNoTransferFlags);
    void TransferTypelessData(int count, void* buffer);

    // Calls the field traits make.
    template <class T> void TransferBasicData(T&) { m_Current->m_ByteSize = static_cast<int>(sizeof(T)); }
    void TransferString(std::string&);
    template <class C> void TransferSTLStyleArray(C&)
    {
        typename C::value_type element{};
        TransferArrayOf(element);
    }
    template <class C> void TransferSTLStyleSet(C&)
    {
        typename C::value_type element{};
        TransferArrayOf(element);
    }
    template <class C> void TransferSTLStyleMap(C&)
    {
        std::pair<typename C::key_type, typename C::mapped_type> element{};
        TransferArrayOf(element);
    }
    // A reference node: m_FileID and m_PathID.
    bool TransferPPtr(int& instanceID);

    // Opens a node below the current one (or the root when none is open).
    void BeginTransfer(const char* name, const char* typeName, void* data, TransferMetaFlags flags);
    void EndTransfer();
    // An "Array"-style node: is-array set, with its SInt32 "size" child.
    void BeginArrayTransfer(const char* name, const char* typeName, TransferMetaFlags flags);
    void EndArrayTransfer();

    bool IsTypelessDataPending() const { return m_TypelessDataPending; }

private:
    template <class T> void TransferArrayOf(T& element)
    {
        BeginArrayTransfer("Array", "Array", kNoTransferFlags);
        Transfer(element, "data");
        EndArrayTransfer();
    }
    void TransferSInt32Node(const char* name, TransferMetaFlags flags);

    TypeTree& m_Root;
    TypeTree* m_Current = nullptr;
    std::uint32_t m_Options;
    char* m_ObjectStart;
    int m_ObjectSize;
    int m_NextIndex = 0;
    int m_Position = 0;
    bool m_TypelessDataPending = false;
};

class Object;

// Resets tree to one empty node and fills it with the object's type tree.
void GenerateTypeTree(Object& object, TypeTree& tree, std::uint32_t options);
