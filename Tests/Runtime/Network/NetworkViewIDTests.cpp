// View IDs: the compact wire forms bit for bit and their limits, reads of
// short streams, the text and serialized forms; the batch allocator's owner
// table on the server and on a client.

#include "External/NetworkKit/BitStream.h"
#include "Runtime/Network/NetworkViewID.h"
#include "Runtime/Network/ViewIDBatchAllocator.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Tests/TestSupport/BitStreamContents.h"
#include "Tests/TestSupport/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using RakNet::BitStream;

namespace
{

// Neither number is limited here, so the tables below can also build scene IDs whose ID or prefix
// is too large for the wire.
NetworkViewID Scene(std::uint32_t id, std::uint32_t prefix)
{
    NetworkViewID viewID = NetworkViewID::MakeSceneID(id);
    viewID.SetLevelPrefix(prefix);
    return viewID;
}
} // namespace

// The ID is written in the shortest form that holds it. A scene ID takes 16 bits while the ID fits
// 10 bits and the prefix 4. Either one past its limit moves both to the 32-bit form, which is why
// ID 5 with prefix 16 is long. Allocated IDs change form between 16383 and 16384. Past 14 bits of
// scene ID, 15 of prefix or 29 of allocated ID, nothing is written.
TEST(NetworkViewIDTest, PacksTheCompactForms)
{
    struct Case
    {
        NetworkViewID id;
        // Bits in the order they are written: whole low bytes first, each from its top bit, then
        // the remaining high bits. Allocated 16384 is 0x4000, so after the kind bits 101 come byte
        // 00, byte 40 (01000000), byte 00 and the top five bits, 29 in all.
        const char* bits; // "" when nothing is written
    } cases[] = {
        // 0 0, prefix 1111, ID 1023 as its low byte and then its top two bits.
        {Scene(1023, 15), "00"
                          "1111"
                          "11111111"
                          "11"},
        {Scene(0x155, 3), "00"
                          "0011"
                          "01010101"
                          "01"},
        // 1 0 0, prefix (15 bits: low byte, then 7 bits), ID (14 bits: low byte, then 6).
        {Scene(1024, 0), "100"
                         "00000000"
                         "0000000"
                         "00000000"
                         "000100"},
        {Scene(5, 16), "100"
                       "00010000"
                       "0000000"
                       "00000101"
                       "000000"},
        {Scene(16383, 32767), "100"
                              "11111111"
                              "1111111"
                              "11111111"
                              "111111"},
        {NetworkViewID::MakeAllocatedID(16383), "01"
                                                "11111111"
                                                "111111"},
        {NetworkViewID::MakeAllocatedID(0), "01"
                                            "00000000"
                                            "000000"},
        {NetworkViewID::MakeAllocatedID(16384), "101"
                                                "00000000"
                                                "01000000"
                                                "00000000"
                                                "00000"},
        {NetworkViewID::MakeAllocatedID(536870911), "101"
                                                    "11111111"
                                                    "11111111"
                                                    "11111111"
                                                    "11111"},
        {NetworkViewID::MakeAllocatedID(536870912), ""},
        {Scene(16384, 0), ""},
        {Scene(1, 32768), ""},
        {NetworkViewID(0, 1, 2), ""},
    };
    for (const Case& c : cases)
    {
        BitStream stream;
        c.id.Pack(stream);
        EXPECT_EQ(BitStreamBits(stream), c.bits) << c.id.ToString();
        // The size told in advance must match what Pack wrote, including 0 for an ID that has no
        // form.
        EXPECT_EQ(c.id.GetPackedBits(), static_cast<int>(std::string(c.bits).size())) << c.id.ToString();
        if (stream.GetNumberOfBitsUsed() == 0)
            continue;
        // The starting value equals no row's ID, so an Unpack that returned true without storing
        // anything would be caught.
        NetworkViewID back(9, 9, 9);
        EXPECT_TRUE(back.Unpack(stream)) << c.id.ToString();
        EXPECT_EQ(back, c.id) << c.id.ToString();
        // Unpack must take exactly the bits Pack wrote, or whatever follows the ID in a stream
        // would be read from the wrong place.
        EXPECT_EQ(stream.GetNumberOfUnreadBits(), 0u);
    }
}

TEST(NetworkViewIDTest, UnpackChecksTheLengthOfEachForm)
{
    struct Case
    {
        const char* name;
        NetworkViewID written;
        // The shortest forms take 16 bits, so 15 can hold none of them. The long allocated form
        // takes 3 + 29 = 32 bits, and the long scene form 3 + 15 + 14 = 32.
        int bitsKept; // the stream is cut to this many bits
        bool ok;
    } cases[] = {
        {"15 bits left", NetworkViewID::MakeAllocatedID(7), 15, false},
        {"a short form, exactly", NetworkViewID::MakeAllocatedID(7), 16, true},
        {"a long form cut by one bit", NetworkViewID::MakeAllocatedID(20000), 31, false},
        {"a long form ending at the end", NetworkViewID::MakeAllocatedID(20000), 32, true},
        {"a long scene form cut short", Scene(2000, 1), 20, false},
    };
    for (const Case& c : cases)
    {
        BitStream full;
        c.written.Pack(full);
        BitStream stream;
        std::vector<std::uint8_t> bits(full.GetData(), full.GetData() + full.GetNumberOfBytesUsed());
        // With false, the bits of a last partial byte are taken from its top, where Pack put them.
        // Keeping 31 bits thus drops only the final bit; the default would take the low seven bits
        // of that byte instead.
        stream.WriteBits(bits.data(), static_cast<std::uint32_t>(c.bitsKept), false);
        // Starts as a nonzero ID, so the failing rows show that Unpack resets it to zero and does
        // not merely leave it alone.
        NetworkViewID read(1, 2, 1);
        EXPECT_EQ(read.Unpack(stream), c.ok) << c.name;
        EXPECT_EQ(read, c.ok ? c.written : NetworkViewID::Zero()) << c.name;
        if (!c.ok)
        {
            // A failed read leaves the read position at the start, even where the kind bits were
            // present and only the numbers were cut short.
            EXPECT_EQ(stream.GetReadOffset(), 0u) << c.name;
        }
    }
}

// The reserved 64-bit form (second bit 1) needs 64 bits and reads only its
// kind bit.
TEST(NetworkViewIDTest, TheReservedFormReadsItsKindOnly)
{
    for (bool allocated : {true, false})
    {
        BitStream stream;
        stream.Write1();
        stream.Write1();
        stream.WriteBit(allocated);
        // The payload is all ones, so any of it taken into the ID would show as a nonzero value.
        stream.Write<std::uint32_t>(0xffffffff);
        stream.Write<std::uint32_t>(0xffffffff);
        NetworkViewID read(4, 4, 4);
        ASSERT_TRUE(read.Unpack(stream));
        EXPECT_EQ(read, NetworkViewID(0, 0, allocated ? 0 : 1));
        // The 64 payload bits stay unread: the stream holds 67 bits and the read stops after 3.
        EXPECT_EQ(stream.GetReadOffset(), 3u);
    }
    // 3 + 32 + 16 = 51 bits, below the 64 this form asks for, so the read fails although its kind
    // bits are there.
    BitStream shortStream;
    shortStream.Write1();
    shortStream.Write1();
    shortStream.Write1();
    shortStream.Write<std::uint32_t>(0);
    shortStream.Write<std::uint16_t>(0);
    NetworkViewID read(4, 4, 4);
    EXPECT_FALSE(read.Unpack(shortStream));
    EXPECT_EQ(read, NetworkViewID::Zero());
}

TEST(NetworkViewIDTest, TextAndStoredForms)
{
    EXPECT_EQ(Scene(12, 3).ToString(), "SceneID: 12 Level Prefix: 3");
    // The number is printed as signed 32-bit: 4000000000 - 4294967296 = -294967296.
    EXPECT_EQ(NetworkViewID::MakeAllocatedID(4000000000u).ToString(), "AllocatedID: -294967296");
    EXPECT_EQ(NetworkViewID().ToString(), "AllocatedID: 0");
    EXPECT_TRUE(NetworkViewID().IsZero());
    // Both the level prefix and the kind take part in comparison, so the same number alone does
    // not make two IDs equal.
    EXPECT_NE(Scene(1, 0), Scene(1, 1));
    EXPECT_NE(Scene(1, 0), NetworkViewID::MakeAllocatedID(1));

    NetworkViewID id;
    TypeTree tree;
    TypeTreeTransfer transfer(tree, 0, nullptr, 0);
    transfer.Transfer(id, "m_ViewID");
    EXPECT_EQ(tree.m_Type, "NetworkViewID");
    // An assertion that stops the test, because the iterator steps below need both children to
    // exist.
    ASSERT_EQ(tree.m_Children.size(), 2u) << "the level prefix is not stored";
    auto child = tree.m_Children.begin();
    EXPECT_EQ(child->m_Name, "m_ID");
    EXPECT_EQ(child->m_Type, "UInt32");
    ++child;
    EXPECT_EQ(child->m_Name, "m_Type");
    EXPECT_EQ(child->m_Type, "UInt32");
}

// Batch n covers the IDs from n * 50 to n * 50 + 49. ID 149 lies in batch 2 and so belongs to
// player 8, while 150 would be in batch 3, which nobody was given, and yields -1. Scene ID 120
// yields 0 although allocated ID 120 would be player 8's: the kind is decided before the number.
TEST(ViewIDBatchAllocatorTest, TheServerKnowsTheOwnerOfEveryBatchItGave)
{
    ViewIDBatchAllocator server;
    EXPECT_EQ(server.GetBatchSize(), 50);
    EXPECT_EQ(server.GetMinimumFreeIDs(), 100);
    EXPECT_EQ(server.GetClientPlayer(), -1);
    EXPECT_EQ(server.AllocateBatch(0), 0);
    EXPECT_EQ(server.AllocateBatch(7), 1);
    EXPECT_EQ(server.AllocateBatch(8), 2);
    struct Case
    {
        NetworkViewID id;
        int owner;
    } cases[] = {
        {NetworkViewID::MakeAllocatedID(0), 0},    {NetworkViewID::MakeAllocatedID(49), 0},
        {NetworkViewID::MakeAllocatedID(50), 7},   {NetworkViewID::MakeAllocatedID(149), 8},
        {NetworkViewID::MakeAllocatedID(150), -1}, {NetworkViewID::MakeAllocatedID(4000000000u), -1},
        {NetworkViewID::MakeSceneID(120), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(server.FindOwner(c.id), c.owner) << c.id.ToString();
}

TEST(ViewIDBatchAllocatorTest, AClientOwnsItsBatchesAndTheServerTheRest)
{
    ViewIDBatchAllocator client;
    // Gives Clear a batch and a request count to wipe.
    client.AllocateBatch(3);
    client.SetOutstandingRequests(2);
    // Sets the batch size to 10, player 1 as owner of whatever this client was not given, and
    // player 5 as the client itself.
    client.Clear(10, 30, 1, 5);
    EXPECT_EQ(client.GetAllocatedBatchCount(), 0);
    EXPECT_EQ(client.GetOutstandingRequests(), 0);
    client.FeedAvailableBatch(2);
    client.FeedAvailableBatch(4);
    EXPECT_EQ(client.GetReceivedBatches(), (std::vector<std::int32_t>{2, 4}));
    // Each range is a first ID and a count: batch 2 starts at 2 * 10 = 20, batch 4 at 40.
    EXPECT_EQ(client.GetFreeRanges(),
              (std::vector<std::pair<std::int32_t, std::int32_t>>{{20, 10}, {40, 10}}));
    // On a client an allocated ID outside its own batches goes to player 1, not to -1 as on the
    // server. ID 30 is in batch 3, which was not received. Scene ID 25 goes to player 1 too,
    // though its number lies within batch 2.
    struct Case
    {
        NetworkViewID id;
        int owner;
    } cases[] = {
        {NetworkViewID::MakeAllocatedID(20), 5}, {NetworkViewID::MakeAllocatedID(29), 5},
        {NetworkViewID::MakeAllocatedID(45), 5}, {NetworkViewID::MakeAllocatedID(30), 1},
        {NetworkViewID::MakeAllocatedID(0), 1},  {NetworkViewID::MakeAllocatedID(4000000000u), 1},
        {NetworkViewID::MakeSceneID(25), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(client.FindOwner(c.id), c.owner) << c.id.ToString();
}

// The batch size and batch numbers come from the server's message.
TEST(ViewIDBatchAllocatorTest, ValuesFromAPeerThatCannotWorkAreRefused)
{
    ConsoleCapture console;
    ViewIDBatchAllocator client;
    // A size of zero or less is refused and the earlier size of 50 stays in force, which the batch
    // limits below depend on.
    client.Clear(0, 100, 0, 1);
    EXPECT_EQ(client.GetBatchSize(), 50);
    client.Clear(-4, 100, 0, 1);
    EXPECT_EQ(client.GetBatchSize(), 50);
    client.FeedAvailableBatch(-1);
    // 0x7fffffff / 50 is 42949672. One more, times 50, is 2147483650, past the largest signed
    // 32-bit value of 2147483647, so the batch's first ID would overflow.
    client.FeedAvailableBatch(0x7fffffff / 50 + 1);
    EXPECT_TRUE(client.GetReceivedBatches().empty());
    EXPECT_TRUE(client.GetFreeRanges().empty());
    EXPECT_NE(console.Text().find("View ID batch size 0 is not valid"), std::string::npos);
    EXPECT_NE(console.Text().find("View ID batch -1 is out of range"), std::string::npos);
    // Batch 42949671 runs from 2147483550 to 2147483599, which still fits, so it is accepted; the
    // refusals before it have not stopped the allocator from taking good batches.
    client.FeedAvailableBatch(0x7fffffff / 50 - 1);
    EXPECT_EQ(client.GetFreeRanges().size(), 1u);
}
