/*
 * Converts peer addresses and identities between their memory, text and bit stream forms, and
 * looks up host names. The IPv4 address stays in network byte order throughout, so the socket
 * functions take and give it without a swap. Write and Read mirror each other field by field and
 * have to change together.
 */
#include "External/NetworkKit/SystemAddress.h"

#include "External/NetworkKit/BitStream.h"

#include <arpa/inet.h>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <netdb.h>

namespace RakNet
{
SystemAddress::SystemAddress(const char* dottedAddress, std::uint16_t hostPort)
    : binaryAddress(0), port(hostPort)
{
    in_addr address{};
    if (dottedAddress != nullptr && inet_pton(AF_INET, dottedAddress, &address) == 1)
        binaryAddress = address.s_addr;
}

std::string SystemAddress::ToString(bool withPort) const
{
    in_addr address{};
    address.s_addr = binaryAddress;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof(text));
    if (!withPort)
        return text;
    return std::string(text) + ":" + std::to_string(port);
}

void SystemAddress::Write(BitStream& stream) const
{
    std::uint8_t bytes[4];
    const std::uint32_t complemented = ~binaryAddress;
    std::memcpy(bytes, &complemented, 4);
    stream.WriteBytes(bytes, 4);
    stream.Write(port);
}

bool SystemAddress::Read(BitStream& stream)
{
    // Checked for both fields at once, since the results of the two reads below are not looked at.
    if (stream.GetNumberOfUnreadBits() < 48)
        return false;
    std::uint8_t bytes[4];
    std::uint16_t readPort = 0;
    stream.ReadBytes(bytes, 4);
    stream.Read(readPort);
    std::uint32_t complemented;
    std::memcpy(&complemented, bytes, 4);
    binaryAddress = ~complemented;
    port = readPort;
    return true;
}

std::string RakNetGUID::ToString() const
{
    // Sixteen digits and the terminator; zeros pad on the left, so 255 gives 00000000000000ff.
    char text[17];
    std::snprintf(text, sizeof(text), "%016" PRIx64, g);
    return text;
}

void RakNetGUID::Write(BitStream& stream) const
{
    stream.Write(g);
}

bool RakNetGUID::Read(BitStream& stream)
{
    return stream.Read(g);
}

bool ResolveHostName(const std::string& host, std::uint32_t& binaryAddress)
{
    if (host.empty())
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    // The AF_INET hint is what makes this cast valid. The first address found is taken, and copied
    // out before the list is freed.
    binaryAddress = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return true;
}
} // namespace RakNet
