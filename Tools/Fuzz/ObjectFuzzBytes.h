#pragma once
// One object to and from the bytes of its binary transfer, as the object
// fuzz targets read their inputs and write them back.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Serialize/BlockMemoryCacher.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <cstdint>
#include <vector>

// Registers and initialises every class, the first time only.
inline void RegisterAllClassesOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterAllClasses();
    Object::InitializeAllClasses();
}

// Runs read(transfer) over the bytes; true when it had no error and ended
// at the end of the bytes.
template <class Read> bool ReadFuzzBytes(const std::uint8_t* bytes, int size, Read read)
{
    BlockMemoryCacher memory;
    memory.SetFileLength(size);
    if (size > 0)
        memory.DirectWrite(bytes, 0, size);
    BinaryReadTransfer transfer;
    transfer.SetupRead(memory, 0, size, 0);
    read(transfer);
    bool clean = !transfer.HasError();
    int end = transfer.CompleteReading();
    return clean && end == size;
}

// The bytes write(transfer) leaves.
template <class Write> std::vector<std::uint8_t> WriteFuzzBytes(Write write)
{
    BlockMemoryCacher memory;
    BinaryWriteTransfer transfer;
    transfer.SetupWrite(memory, 0);
    write(transfer);
    int end = transfer.CompleteWriting();
    std::vector<std::uint8_t> bytes = memory.CopyBytes();
    bytes.resize(static_cast<size_t>(end));
    return bytes;
}

// Reads the bytes into a new object of the class, then checks and awakens
// it as a loaded object is; false on a read error or when the read did not
// end at the end of the bytes. The object is made either way.
inline bool ReadObjectFromFuzzBytes(int classID, const std::uint8_t* bytes, int size, Object*& object)
{
    object = Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault);
    Object* read = object;
    bool clean =
        ReadFuzzBytes(bytes, size, [read](BinaryReadTransfer& transfer) { read->TransferRead(transfer); });
    object->CheckConsistency();
    object->Awaken(kAwakenLoadedFromFile);
    return clean;
}

inline std::vector<std::uint8_t> WriteObjectToFuzzBytes(Object& object)
{
    return WriteFuzzBytes([&object](BinaryWriteTransfer& transfer) { object.TransferWrite(transfer); });
}

// Writes the object and reads the bytes into a new object of its class;
// with sameBytes that one must write the same bytes again. False when the
// read fails or the bytes differ.
inline bool WritesAndReadsBack(Object& object, bool sameBytes)
{
    const std::vector<std::uint8_t> first = WriteObjectToFuzzBytes(object);
    Object* again = nullptr;
    bool stable =
        ReadObjectFromFuzzBytes(object.GetClassID(), first.data(), static_cast<int>(first.size()), again);
    if (stable && sameBytes)
        stable = WriteObjectToFuzzBytes(*again) == first;
    DeleteObject(again);
    return stable;
}
