#pragma once
// The networking kit's peer address and peer identity.
//
// SystemAddress in memory is six bytes: the IPv4 address as the socket
// address holds it (network byte order), then the port in host order. The
// relay message to the proxy copies these six bytes as they are. On the wire
// (Write/Read) it is 48 bits: the bitwise complement of the address's four
// bytes, then the port as a network-order u16.
//
// RakNetGUID: a 64-bit identity, most significant byte first on the wire.

#include <cstdint>
#include <string>

namespace RakNet
{
class BitStream;

#pragma pack(push, 1)
struct SystemAddress
{
    std::uint32_t binaryAddress = 0xffffffff; // network byte order
    std::uint16_t port = 0xffff;              // host order

    SystemAddress() = default;
    // From dotted IPv4 text; text that is not an address gives 0.0.0.0.
    SystemAddress(const char* dottedAddress, std::uint16_t hostPort);

    bool operator==(const SystemAddress& other) const
    {
        return binaryAddress == other.binaryAddress && port == other.port;
    }
    bool operator!=(const SystemAddress& other) const { return !(*this == other); }
    bool operator<(const SystemAddress& other) const
    {
        return binaryAddress != other.binaryAddress ? binaryAddress < other.binaryAddress : port < other.port;
    }

    // "a.b.c.d:port", or the address alone.
    std::string ToString(bool withPort = true) const;

    void Write(BitStream& stream) const;
    // False, and the address unchanged, when fewer than 48 bits are left.
    bool Read(BitStream& stream);
};
#pragma pack(pop)
static_assert(sizeof(SystemAddress) == 6, "four address bytes and two port bytes, as relayed");

// No address: every bit set.
inline const SystemAddress kUnassignedSystemAddress{};

struct RakNetGUID
{
    std::uint64_t g = ~std::uint64_t(0);

    bool operator==(const RakNetGUID& other) const { return g == other.g; }
    bool operator!=(const RakNetGUID& other) const { return g != other.g; }
    bool operator<(const RakNetGUID& other) const { return g < other.g; }
    // Sixteen hexadecimal digits.
    std::string ToString() const;

    void Write(BitStream& stream) const;
    bool Read(BitStream& stream);
};

inline const RakNetGUID kUnassignedGUID{};

// The IPv4 address of a host name or dotted text (network byte order); false
// when it has none. An empty name has none.
bool ResolveHostName(const std::string& host, std::uint32_t& binaryAddress);
} // namespace RakNet
