/*
 * Turns objects or single values into byte vectors and feeds such vectors back through a reader.
 * The two halves match: bytes from WriteObjectBytes go into a ByteStream for ReadObject, and those
 * from WriteFieldBytes for ReadField, with the same options on both sides. AppendInt and Ints
 * build a stream by hand, for input that did not come from a writer.
 */
#pragma once
// Writing objects and records to bytes and reading them back, for the
// transfer tests.

#include "Runtime/Serialize/BlockMemoryCacher.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline Bytes WriteObjectBytes(Object& object, std::uint32_t options = 0)
{
    BlockMemoryCacher memory;
    BinaryWriteTransfer transfer;
    transfer.SetupWrite(memory, options);
    object.TransferWrite(transfer);
    int end = transfer.CompleteWriting();
    Bytes bytes = memory.CopyBytes();
    // CompleteWriting returned the end position; cutting the copy to it keeps any space past the
    // end out of the result.
    bytes.resize(static_cast<size_t>(end));
    return bytes;
}

template <class T> Bytes WriteFieldBytes(T& value, std::uint32_t options = 0)
{
    BlockMemoryCacher memory;
    BinaryWriteTransfer transfer;
    transfer.SetupWrite(memory, options);
    transfer.Transfer(value, "value");
    int end = transfer.CompleteWriting();
    Bytes bytes = memory.CopyBytes();
    bytes.resize(static_cast<size_t>(end));
    return bytes;
}

// Bytes in a memory stream, read through a BinaryReadTransfer.
class ByteStream
{
public:
    explicit ByteStream(const Bytes& bytes)
    {
        m_Memory.SetFileLength(static_cast<int>(bytes.size()));
        m_Memory.DirectWrite(bytes.data(), 0, static_cast<int>(bytes.size()));
        m_Size = static_cast<int>(bytes.size());
    }
    BlockMemoryCacher& Cache() { return m_Memory; }
    int Size() const { return m_Size; }

    // Reads the object; returns the final position (the object's end when all went well).
    int ReadObject(Object& object, std::uint32_t options = 0, bool* error = nullptr)
    {
        // Each call sets up a new transfer at position 0, so one stream can be read repeatedly.
        BinaryReadTransfer transfer;
        transfer.SetupRead(m_Memory, 0, m_Size, options);
        object.TransferRead(transfer);
        if (error != nullptr)
            *error = transfer.HasError();
        return transfer.CompleteReading();
    }
    template <class T> int ReadField(T& value, std::uint32_t options = 0, bool* error = nullptr)
    {
        BinaryReadTransfer transfer;
        transfer.SetupRead(m_Memory, 0, m_Size, options);
        transfer.Transfer(value, "value");
        if (error != nullptr)
            *error = transfer.HasError();
        return transfer.CompleteReading();
    }

private:
    BlockMemoryCacher m_Memory;
    int m_Size = 0;
};

inline void AppendInt(Bytes& bytes, std::int32_t value)
{
    // Lowest byte first: 258 gives 02 01 00 00 and -2 gives FE FF FF FF. The unsigned cast avoids
    // right-shifting a negative number, which older C++ standards leave to the implementation.
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i)));
}

inline Bytes Ints(std::initializer_list<std::int32_t> values)
{
    Bytes bytes;
    for (std::int32_t v : values)
        AppendInt(bytes, v);
    return bytes;
}
