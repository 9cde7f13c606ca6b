#pragma once
// The kit's byte stream over memory: cooking writes into it, mesh creation
// reads from it. Over a caller's buffer it reads that buffer whole (not
// owned); without one it owns what it allocates. Writing grows the buffer by
// 4096 bytes, or by twice the write when that is larger, once the bytes would
// reach the capacity. Reads never pass the capacity: a read that would copies
// nothing and leaves the position, and the fixed-size readers then answer 0.

#include "Runtime/Dynamics/PhysicsKit.h"

#include <cstdint>

class MemoryStream final : public KitStream
{
public:
    // buffer null: an owned buffer of size bytes (none for 0).
    MemoryStream(std::uint8_t* buffer, std::uint32_t size);
    ~MemoryStream() override;
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    std::uint8_t ReadByte() override { return ReadValue<std::uint8_t>(); }
    std::uint16_t ReadWord() override { return ReadValue<std::uint16_t>(); }
    std::uint32_t ReadDword() override { return ReadValue<std::uint32_t>(); }
    float ReadFloat() override { return ReadValue<float>(); }
    double ReadDouble() override { return ReadValue<double>(); }
    void ReadBuffer(void* destination, std::uint32_t size) override;
    void StoreByte(std::uint8_t value) override { WriteBuffer(&value, sizeof value); }
    void StoreWord(std::uint16_t value) override { WriteBuffer(&value, sizeof value); }
    void StoreDword(std::uint32_t value) override { WriteBuffer(&value, sizeof value); }
    void StoreFloat(float value) override { WriteBuffer(&value, sizeof value); }
    void StoreDouble(double value) override { WriteBuffer(&value, sizeof value); }
    void StoreBuffer(const void* source, std::uint32_t size) override { WriteBuffer(source, size); }
    std::int64_t RemainingBytes() const override
    {
        return static_cast<std::int64_t>(m_Capacity) - static_cast<std::int64_t>(m_ReadPosition);
    }

    void WriteBuffer(const void* source, std::uint32_t size);

    std::uint32_t GetReadPosition() const { return m_ReadPosition; }
    std::uint32_t GetLength() const { return m_Length; }
    std::uint32_t GetCapacity() const { return m_Capacity; }
    const std::uint8_t* GetData() const { return m_Data; }
    bool OwnsBuffer() const { return m_OwnsBuffer; }

private:
    template <class T> T ReadValue()
    {
        T value{};
        ReadBuffer(&value, sizeof value);
        return value;
    }

    bool m_OwnsBuffer;
    std::uint32_t m_ReadPosition = 0;
    std::uint32_t m_Length = 0;
    std::uint32_t m_Capacity;
    std::uint8_t* m_Data;
};
