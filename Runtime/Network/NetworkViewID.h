#pragma once
// The name of one network view on every machine of a network game: three
// 32-bit words, the level prefix, the number and the kind. A scene ID
// (m_Type 1) belongs to a view saved in a level and carries the level prefix
// the level was loaded with; an allocated ID (m_Type 0, prefix 0) is handed
// out at run time from the batches of ViewIDBatchAllocator. The zero ID (all
// three words 0) is the unset value. The layout is also the managed
// QueltEngine.NetworkViewID's, which native code fills in place.
//
// On the wire a view ID takes its compact form (Pack / Unpack): 16 or 32 bits
// after form bits, or nothing when the number fits no form:
//   short scene ID      0 0 prefix(4) id(10)        ID < 1024, prefix <= 15
//   long scene ID       1 0 0 prefix(15) id(14)     ID < 16384, prefix < 32768
//   short allocated ID  0 1 id(14)                  ID < 16384
//   long allocated ID   1 0 1 id(29)                ID < 2^29
// Fields go through the stream's right-aligned bit write over the value's
// little-endian bytes, so a 10-bit number sends its low byte and then its top
// two bits.

#include "Runtime/Serialize/SerializeMacros.h"

#include <cstdint>
#include <string>

namespace RakNet
{
class BitStream;
}

class NetworkViewID
{
public:
    DECLARE_SERIALIZE_NO_PPTR(NetworkViewID)

    enum Kind : std::uint32_t
    {
        kAllocatedID = 0,
        kSceneID = 1,
    };

    NetworkViewID() = default;
    NetworkViewID(std::uint32_t levelPrefix, std::uint32_t id, std::uint32_t type)
        : m_LevelPrefix(levelPrefix), m_ID(id), m_Type(type)
    {
    }
    static NetworkViewID MakeSceneID(std::uint32_t id) { return NetworkViewID(0, id, kSceneID); }
    static NetworkViewID MakeAllocatedID(std::uint32_t id) { return NetworkViewID(0, id, kAllocatedID); }
    static NetworkViewID Zero() { return NetworkViewID(); }

    std::uint32_t GetLevelPrefix() const { return m_LevelPrefix; }
    std::uint32_t GetID() const { return m_ID; }
    std::uint32_t GetType() const { return m_Type; }
    bool IsSceneID() const { return m_Type == kSceneID; }
    bool IsZero() const { return m_LevelPrefix == 0 && m_ID == 0 && m_Type == 0; }
    void SetLevelPrefix(std::uint32_t prefix) { m_LevelPrefix = prefix; }

    bool operator==(const NetworkViewID& other) const = default;

    // The compact form; nothing for a number outside every form.
    void Pack(RakNet::BitStream& stream) const;
    // Reads a compact form; false when the stream is too short, and the ID
    // is then the zero ID and the read position unchanged. A form's second bit 1 (a 64-bit form nothing
    // writes) reads its kind bit only.
    bool Unpack(RakNet::BitStream& stream);
    // The number of bits Pack writes: 16, 32 or 0.
    int GetPackedBits() const;

    // "SceneID: %d Level Prefix: %d" or "AllocatedID: %d".
    std::string ToString() const;

private:
    std::uint32_t m_LevelPrefix = 0;
    std::uint32_t m_ID = 0;
    std::uint32_t m_Type = 0;
};
static_assert(sizeof(NetworkViewID) == 12, "three 32-bit words, as the state image and the managed twin");
