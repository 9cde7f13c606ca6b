#pragma once
// What a .cpp needs to write transfer routines: the four walkers, the traits
// of object references and of the engine's value types, and the macros that connect a class's one Transfer
// routine to Object's four transfer entry points.
//
//   // MyThing.h
//   class MyThing : public NamedObject
//   {
//       REGISTER_DERIVED_CLASS(MyThing, NamedObject)
//       DECLARE_OBJECT_SERIALIZE(MyThing)
//       ...
//       float m_Speed;
//       bool m_Loop;
//       PPtr<Mesh> m_Mesh;
//   };
//
//   // MyThing.cpp
//   template <class TransferFunction> void MyThing::Transfer(TransferFunction& transfer)
//   {
//       Super::Transfer(transfer);   // the base class's fields first
//       transfer.SetVersion(2);      // only when the layout version is not 1
//       transfer.Transfer(m_Speed, "m_Speed");
//       transfer.Transfer(m_Loop, "m_Loop");
//       transfer.Align();            // after a run of 1-byte fields
//       transfer.Transfer(m_Mesh, "m_Mesh", kTransferNeverRemap);
//   }
//   IMPLEMENT_OBJECT_SERIALIZE(MyThing)
//
// IMPLEMENT_OBJECT_SERIALIZE also instantiates MyThing::Transfer for the four
// walkers, so classes derived from MyThing in other files can call it.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/BinaryReadTransfer.h"
#include "Runtime/Serialize/BinaryWriteTransfer.h"
#include "Runtime/Serialize/PPtrRemapTransfer.h"
#include "Runtime/Serialize/SerializeMacros.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/SerializeValueTypes.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"

#include <string>

// "PPtr<ClassName>"
template <class T> const char* GetPPtrTypeString()
{
    static const std::string name = std::string("PPtr<") + T::GetClassStringStatic() + ">";
    return name.c_str();
}

template <class T> struct SerializeTraits<PPtr<T>> : SerializeTraitsReference<PPtr<T>>
{
    static const char* GetTypeString() { return GetPPtrTypeString<T>(); }
};

template <class T> struct SerializeTraits<CachedPPtr<T>> : SerializeTraitsReference<CachedPPtr<T>>
{
    static const char* GetTypeString() { return GetPPtrTypeString<T>(); }
};

#define IMPLEMENT_OBJECT_SERIALIZE(TYPE)                                                                     \
    template void TYPE::Transfer<TypeTreeTransfer>(TypeTreeTransfer&);                                       \
    template void TYPE::Transfer<BinaryWriteTransfer>(BinaryWriteTransfer&);                                 \
    template void TYPE::Transfer<BinaryReadTransfer>(BinaryReadTransfer&);                                   \
    template void TYPE::Transfer<PPtrRemapTransfer>(PPtrRemapTransfer&);                                     \
    void TYPE::TransferToTypeTree(TypeTreeTransfer& transfer)                                                \
    {                                                                                                        \
        transfer.TransferObjectRoot(*this, TYPE::GetClassStringStatic());                                    \
    }                                                                                                        \
    void TYPE::TransferWrite(BinaryWriteTransfer& transfer)                                                  \
    {                                                                                                        \
        Transfer(transfer);                                                                                  \
    }                                                                                                        \
    void TYPE::TransferRead(BinaryReadTransfer& transfer)                                                    \
    {                                                                                                        \
        Transfer(transfer);                                                                                  \
    }                                                                                                        \
    void TYPE::TransferRemapPPtrs(PPtrRemapTransfer& transfer)                                               \
    {                                                                                                        \
        Transfer(transfer);                                                                                  \
    }

// For records whose Transfer routine is defined in a .cpp but used elsewhere.
#define INSTANTIATE_TEMPLATE_TRANSFER(TYPE)                                                                  \
    template void TYPE::Transfer<TypeTreeTransfer>(TypeTreeTransfer&);                                       \
    template void TYPE::Transfer<BinaryWriteTransfer>(BinaryWriteTransfer&);                                 \
    template void TYPE::Transfer<BinaryReadTransfer>(BinaryReadTransfer&);                                   \
    template void TYPE::Transfer<PPtrRemapTransfer>(PPtrRemapTransfer&);                                     \
    template void TYPE::Transfer<StreamSizeTransfer>(StreamSizeTransfer&);
