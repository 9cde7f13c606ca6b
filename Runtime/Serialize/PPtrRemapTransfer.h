#pragma once
// The reference walker: runs a transfer routine, hands every object reference
// to a GenerateIDFunctor and, with write-back on, stores the functor's answer.
// Fields that cannot hold references are skipped without being walked.
// Vectors are walked in place; set and map entries are walked on copies, so a
// map entry is never changed (a set is rebuilt from the answers).

#include "Runtime/Serialize/GenerateIDFunctor.h"
#include "Runtime/Serialize/SerializeTraits.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class PPtrRemapTransfer
{
public:
    PPtrRemapTransfer(std::uint32_t options, bool writeBack);

    void SetGenerateIDFunctor(GenerateIDFunctor* functor) { m_Functor = functor; }
    GenerateIDFunctor* GetGenerateIDFunctor() const { return m_Functor; }
    bool IsWritingBack() const { return m_WriteBack; }

    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return false; }
    static constexpr bool IsBuildingTypeTree() { return false; }
    static constexpr bool IsRemapping() { return true; }
    std::uint32_t GetOptions() const { return m_Options; }

    template <class T> void TransferObjectRoot(T& object, const char*) { object.Transfer(*this); }

    template <class T> void Transfer(T& data, const char* name, TransferMetaFlags flags = kNoTransferFlags)
    {
        if constexpr (SerializeTraits<T>::kMayHoldReferences)
        {
            if (flags != kNoTransferFlags)
                PushMetaFlag(flags);
            SerializeTraits<T>::Transfer(data, *this);
            if (flags != kNoTransferFlags)
                PopMetaFlag();
        }
    }
    template <class T>
    void TransferWithTypeString(T& data, const char* name, const char* typeName,
                                TransferMetaFlags flags = kNoTransferFlags)
    {
        Transfer(data, name, flags);
    }

    void Align() {}
    void SetVersion(int) {}
    void AddMetaFlag(TransferMetaFlags) {}
    void TransferTypelessDataHeader(int& count, const char* name, TransferMetaFlags flags = kNoTransferFlags)
    {
    }
    void TransferTypelessData(int count, void* buffer) {}

    template <class T> void TransferBasicData(T&) {}
    void TransferString(std::string&) {}
    template <class C> void TransferSTLStyleArray(C& data)
    {
        for (auto& element : data)
            Transfer(element, "data");
    }
    template <class C> void TransferSTLStyleSet(C& data)
    {
        std::vector<typename C::value_type> elements(data.begin(), data.end());
        for (auto& element : elements)
            Transfer(element, "data");
        if (m_WriteBack)
        {
            data.clear();
            for (auto& element : elements)
                data.insert(std::move(element));
        }
    }
    template <class C> void TransferSTLStyleMap(C& data)
    {
        for (const auto& entry : data)
        {
            std::pair<typename C::key_type, typename C::mapped_type> copy(entry.first, entry.second);
            Transfer(copy.first, "first");
            Transfer(copy.second, "second");
        }
    }
    // Visits the reference with the current flags; true when the answer is
    // to be stored.
    bool TransferPPtr(int& instanceID);

    // Pushes (flags | current) and makes it current; never called with 0.
    void PushMetaFlag(TransferMetaFlags flags);
    void PopMetaFlag();
    TransferMetaFlags GetMetaFlags() const { return m_CurrentFlags; }

private:
    // The flag stack lives inline for the usual nesting depth; deeper
    // nesting spills to the heap.
    static constexpr int kInlineDepth = 16;

    GenerateIDFunctor* m_Functor = nullptr;
    TransferMetaFlags m_InlineStack[kInlineDepth];
    std::vector<TransferMetaFlags> m_Overflow;
    int m_Depth = 1;
    TransferMetaFlags m_CurrentFlags = kNoTransferFlags;
    std::uint32_t m_Options;
    bool m_WriteBack;
};
