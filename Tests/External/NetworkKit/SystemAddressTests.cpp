// Peer addresses and identities: the six bytes in memory the relay copies,
// the complemented wire form, text, and reads of short streams.

#include "External/NetworkKit/BitStream.h"
#include "External/NetworkKit/SystemAddress.h"
#include "Tests/TestSupport/BitStreamContents.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace RakNet;

TEST(SystemAddressTest, MemoryAndWireForms)
{
    const SystemAddress address("127.0.0.1", 0x1234);
    std::uint8_t memory[6];
    std::memcpy(memory, &address, sizeof(memory));
    std::uint16_t port;
    // The port is copied out because memory + 4 carries no alignment guarantee for a 16-bit read.
    std::memcpy(&port, memory + 4, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(memory, memory + 4), (std::vector<std::uint8_t>{127, 0, 0, 1}));
    EXPECT_EQ(port, 0x1234) << "the port in host order";

    BitStream stream;
    address.Write(stream);
    // The four address bytes are complemented, 127 (0x7f) becoming 0x80 and 1 becoming 0xfe, while
    // the port goes as it is, high byte first.
    EXPECT_EQ(BitStreamBytes(stream), (std::vector<std::uint8_t>{0x80, 0xff, 0xff, 0xfe, 0x12, 0x34}));
    SystemAddress back;
    EXPECT_TRUE(back.Read(stream));
    EXPECT_EQ(back, address);
    EXPECT_EQ(back.ToString(), "127.0.0.1:4660");
    EXPECT_EQ(back.ToString(false), "127.0.0.1");

    // One filler bit and 48 bits of address make 49; skipping two leaves 47, one bit too few for a
    // read.
    BitStream shortStream;
    shortStream.Write1();
    address.Write(shortStream);
    shortStream.IgnoreBits(2);
    SystemAddress unchanged("10.0.0.1", 5);
    EXPECT_FALSE(unchanged.Read(shortStream));
    // Neither the address nor the port may be touched by the failed read.
    EXPECT_EQ(unchanged, SystemAddress("10.0.0.1", 5));
    // Text that does not parse gives the zero address but keeps the port.
    EXPECT_EQ(SystemAddress("not an address", 1).ToString(), "0.0.0.0:1");
    EXPECT_EQ(kUnassignedSystemAddress.ToString(), "255.255.255.255:65535");
}

TEST(SystemAddressTest, GUIDsTravelMostSignificantByteFirst)
{
    RakNetGUID guid{0x0102030405060708ull};
    BitStream stream;
    guid.Write(stream);
    EXPECT_EQ(BitStreamBytes(stream), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    RakNetGUID back;
    EXPECT_TRUE(back.Read(stream));
    EXPECT_EQ(back, guid);
    EXPECT_EQ(guid.ToString(), "0102030405060708");
    // The first read used up all 64 bits, so this one fails and must leave the earlier value in
    // place.
    EXPECT_FALSE(back.Read(stream));
    EXPECT_EQ(back, guid);
}
