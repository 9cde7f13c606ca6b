// The engine's connection messages byte for byte, the rule that finds a
// packet's identifier (plain, time-stamped, relayed), and a client-init
// message whose batch count the stream cannot hold.

#include "External/NetworkKit/BitStream.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/ViewIDBatchAllocator.h"
#include "Tests/TestSupport/BitStreamContents.h"
#include "Tests/TestSupport/LogEntryCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using RakNet::BitStream;

TEST(NetworkMessagesTest, RequestAndProxyInitLayouts)
{
    BitStream request;
    WriteRequestClientInit(request);
    EXPECT_EQ(request.GetNumberOfBitsUsed(), 40u);
    EXPECT_EQ(BitStreamBytes(request), (std::vector<std::uint8_t>{131, 0, 0, 0, 1}));

    BitStream server;
    WriteProxyInitServer(server);
    EXPECT_EQ(BitStreamBytes(server), (std::vector<std::uint8_t>{136, 0, 0, 0, 1}));

    // The address bytes go out inverted: 10, 1, 2, 3 become f5, fe, fd, fc. The port stays as it
    // is, 0x61 * 256 + 0xa8 = 25000.
    const RakNet::SystemAddress address("10.1.2.3", 25000); // 0x61a8
    // identifier, version, ~address, port, then bit 1, length 2, "pw", NAT bit 1, u32 1
    // shifted by one bit from byte 11 on.
    BitStream withPassword;
    WriteProxyInitClient(withPassword, address, "pw", true);
    EXPECT_EQ(withPassword.GetNumberOfBitsUsed(), 8u + 32 + 48 + 1 + 32 + 16 + 1 + 32);
    // The presence bit moves everything after it by one bit. 'p', 0x70, therefore appears as 0x38
    // and 'w', 0x77, as 0x3b. The next byte begins with the last bit of 'w' and the NAT bit,
    // giving 0xc0, and the final value 1 ends two bits into the last byte, giving 0x40.
    EXPECT_EQ(BitStreamBytes(withPassword),
              (std::vector<std::uint8_t>{132,  0, 0, 0,    1,    0xf5, 0xfe, 0xfd, 0xfc, 0x61, 0xa8,
                                         0x80, 0, 0, 0x01, 0x38, 0x3b, 0xc0, 0,    0,    0,    0x40}));

    // Without a password the NAT bit follows the presence bit.
    BitStream withoutPassword;
    WriteProxyInitClient(withoutPassword, address, "", false);
    EXPECT_EQ(withoutPassword.GetNumberOfBitsUsed(), 8u + 32 + 48 + 1 + 1 + 32);
    // Both flag bits are 0, and the final 32-bit value again ends two bits into its last byte,
    // hence 0x40 after the zeros.
    EXPECT_EQ(BitStreamBytes(withoutPassword),
              (std::vector<std::uint8_t>{132, 0, 0, 0, 1, 0xf5, 0xfe, 0xfd, 0xfc, 0x61, 0xa8, 0x00, 0, 0, 0,
                                         0x40}));
}

TEST(NetworkMessagesTest, ClientInitCarriesTheBatchesOfTheMinimumIDs)
{
    struct Case
    {
        int minimum;
        std::vector<std::int32_t> batches;
    } cases[] = {{100, {1, 2}}, {101, {1, 2, 3}}, {1, {1}}};
    // Batch 0 is the server's, so the client's numbers start at 1. With 50 IDs to a batch, a
    // minimum of 1 still costs a whole one.
    for (const Case& c : cases)
    {
        ViewIDBatchAllocator server;
        server.AllocateBatch(0); // the server's own batch comes first
        BitStream stream;
        WriteClientInit(stream, 0, 4, server, c.minimum);
        // Identifier 129, then five 32-bit values with the high byte first: version 1, server
        // player 0, client player 4, batch size 50 and the number of batches.
        std::vector<std::uint8_t> expected = {
            129, 0, 0,  0, 1, 0, 0,
            0,   0, 0,  0, 0, 4, 0,
            0,   0, 50, 0, 0, 0, static_cast<std::uint8_t>(c.batches.size())};
        for (std::int32_t batch : c.batches)
            expected.insert(expected.end(), {0, 0, 0, static_cast<std::uint8_t>(batch)});
        EXPECT_EQ(BitStreamBytes(stream), expected) << c.minimum;
        // Writing the message also changes the allocator: the batches are booked to player 4 as
        // they are written. ID 100, the first of batch 2, must have that owner.
        for (std::int32_t batch : c.batches)
            EXPECT_EQ(
                server.FindOwner(NetworkViewID::MakeAllocatedID(static_cast<std::uint32_t>(batch) * 50)), 4);

        // ReadClientInit starts after the identifier, so the caller has to skip those 8 bits.
        stream.IgnoreBits(8);
        ClientInitMessage message;
        ASSERT_TRUE(ReadClientInit(stream, message));
        EXPECT_EQ(message.protocolVersion, 1u);
        EXPECT_EQ(message.clientPlayer, 4);
        EXPECT_EQ(message.batchSize, 50);
        EXPECT_EQ(message.batches, c.batches);
    }
}

TEST(NetworkMessagesTest, AClientInitWithMoreBatchesThanBytesIsRefused)
{
    // The stream holds two batches after the count. -1 is negative, 3 would need 12 bytes where 8
    // are left, and 0x7fffffff times 4 does not fit in 32 bits, so a careless size check could let
    // it through.
    for (std::int32_t count : {-1, 3, 0x7fffffff})
    {
        BitStream stream;
        for (std::int32_t value : {1, 0, 4, 50, count, 7, 8})
            stream.Write(value);
        ClientInitMessage message;
        EXPECT_FALSE(ReadClientInit(stream, message)) << count;
        // A refused message must leave no batches behind, neither those that could be read nor
        // space for the promised number.
        EXPECT_TRUE(message.batches.empty());
    }
    BitStream cut;
    cut.Write(std::int32_t(1));
    ClientInitMessage message;
    EXPECT_FALSE(ReadClientInit(cut, message));
}

TEST(NetworkMessagesTest, FindingAPacketsIdentifier)
{
    std::vector<std::uint8_t> stamped(10, 0);
    stamped[0] = 27;
    stamped[9] = 127;
    // The relay header is 1 identifier byte and 6 address bytes, so the inner message starts at
    // byte 7. There a 27 and 8 bytes of time follow, which puts the real identifier, 127, at byte
    // 16.
    std::vector<std::uint8_t> relayed = {135, 1, 2, 3, 4, 5, 6, 27, 0, 0, 0, 0, 0, 0, 0, 9, 127, 55};
    std::vector<std::uint8_t> relayedPlain = {135, 1, 2, 3, 4, 5, 6, 131, 0};
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> packet;
        std::uint32_t start;
        int identifier;
    } cases[] = {
        {"plain", {131, 0, 0, 0, 1}, 0, 131},
        {"time stamp of 9 bytes", std::vector<std::uint8_t>(stamped.begin(), stamped.begin() + 9), 0, 27},
        {"time stamp of 10 bytes", stamped, 0, 127},
        {"relayed, time-stamped: byte 16", relayed, 7, 127},
        {"relayed, plain: byte 7", relayedPlain, 7, 131},
        {"relayed time stamp cut at 16 bytes",
         std::vector<std::uint8_t>(relayed.begin(), relayed.begin() + 16), 7, 27},
        {"empty", {}, 0, kNoIdentifier},
        {"relay without its message", {135, 1, 2, 3, 4, 5, 6}, 7, kNoIdentifier},
    };
    // With a stamp cut short the answer is 27 itself, not a read past the end. An empty packet, or
    // a start equal to the length, gives kNoIdentifier.
    for (const Case& c : cases)
        EXPECT_EQ(GetPacketIdentifier(c.packet.data(), static_cast<std::uint32_t>(c.packet.size()), c.start),
                  c.identifier)
            << c.name;

    EXPECT_TRUE(IsHandledMessageIdentifier(127));
    EXPECT_TRUE(IsHandledMessageIdentifier(1));
    EXPECT_FALSE(IsHandledMessageIdentifier(27)) << "a time stamp without its message";
    EXPECT_FALSE(IsHandledMessageIdentifier(2));
    EXPECT_FALSE(IsHandledMessageIdentifier(137));
    // Relayed messages are checked against a list of their own, and 129, the client init, is not
    // on it.
    EXPECT_TRUE(IsHandledRelayedIdentifier(11));
    EXPECT_FALSE(IsHandledRelayedIdentifier(129));

    LogEntryCapture log;
    ReportUnhandledMessage(27, RakNet::SystemAddress("127.0.0.1", 5000));
    ReportUnhandledRelayedMessage(129, RakNet::SystemAddress("10.0.0.2", 10746));
    ASSERT_EQ(log.Entries().size(), 2u);
    EXPECT_EQ(log.Entries()[0].message, "Unhandled message 27 from 127.0.0.1:5000");
    EXPECT_EQ(log.Entries()[1].message, "Unhandled relayed message 129 from 10.0.0.2:10746");
}
