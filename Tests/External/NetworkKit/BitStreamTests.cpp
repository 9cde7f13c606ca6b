// The bit stream's wire form byte for byte (single bits, right-aligned fields,
// network order), round trips at every bit offset, and reads past the end
// that fail without touching their destination.

#include "External/NetworkKit/BitStream.h"
#include "Tests/TestSupport/BitStreamContents.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

using RakNet::BitStream;

// Each case runs its lambda on a fresh stream and is checked twice, for its bytes and for its
// exact bit count. Both are needed: the unused end of the last byte is filled with zeros, so the
// bytes alone cannot tell a 9-bit stream from a 16-bit one.
TEST(BitStreamTest, WritesTheDocumentedBytes)
{
    struct Case
    {
        const char* name;
        std::function<void(BitStream&)> write;
        std::vector<std::uint8_t> bytes;
        // Counts bits, not whole bytes: "a bit, then u32 1" is a one, 31 zeros and a one, so 33
        // bits spread over 80 00 00 00 80.
        std::uint32_t bits;
    } cases[] = {
        {"one, zero, then a byte shifted by two",
         [](BitStream& s) { s.Write1(), s.Write0(), s.Write<std::uint8_t>(0xff); },
         {0xbf, 0xc0},
         10},
        {"u32 1 in network order", [](BitStream& s) { s.Write<std::uint32_t>(1); }, {0, 0, 0, 1}, 32},
        {"u16", [](BitStream& s) { s.Write<std::uint16_t>(0x1234); }, {0x12, 0x34}, 16},
        {"i32 -2", [](BitStream& s) { s.Write<std::int32_t>(-2); }, {0xff, 0xff, 0xff, 0xfe}, 32},
        {"u64",
         [](BitStream& s) { s.Write<std::uint64_t>(0x0102030405060708ull); },
         {1, 2, 3, 4, 5, 6, 7, 8},
         64},
        {"float 1", [](BitStream& s) { s.Write(1.0f); }, {0x3f, 0x80, 0, 0}, 32},
        {"a bit, then u32 1",
         [](BitStream& s) { s.Write1(), s.Write<std::uint32_t>(1); },
         {0x80, 0, 0, 0, 0x80},
         33},
        {"10 right-aligned bits: the low byte, then the top two bits",
         [](BitStream& s)
         {
             // The low byte comes first, so this is the ten-bit value 0x155. Its full byte 0x55
             // goes out unchanged, then the low two bits of 0x01, binary 01, land at the top of
             // the next byte as 0x40.
             const std::uint8_t value[] = {0x55, 0x01};
             s.WriteBits(value, 10);
         },
         {0x55, 0x40},
         10},
        {"3 right-aligned bits after a bit",
         [](BitStream& s)
         {
             // Right-aligned means the low three bits, 101. After the zero bit the stream holds
             // 0101, which is 0x50 once padded.
             const std::uint8_t value = 0x05;
             s.Write0();
             s.WriteBits(&value, 3);
         },
         {0x50},
         4},
        {"3 left-aligned bits",
         [](BitStream& s)
         {
             // Left-aligned takes the top three bits, 101; read as right-aligned, the same byte
             // would give 000.
             const std::uint8_t value = 0xa0;
             s.WriteBits(&value, 3, false);
         },
         {0xa0},
         3},
        {"bytes after a bit are shifted",
         [](BitStream& s)
         {
             s.Write1();
             // Every byte moves down by one bit: 1, 00000001, 00000010 regroups as 10000000,
             // 10000001 and a last lone 0.
             s.WriteBytes("\x01\x02", 2);
         },
         {0x80, 0x81, 0x00},
         17},
        {"padding to a byte boundary",
         [](BitStream& s) { s.Write1(), s.AlignWriteToByteBoundary(), s.Write1(); },
         {0x80, 0x80},
         9},
    };
    for (const Case& c : cases)
    {
        BitStream stream;
        c.write(stream);
        EXPECT_EQ(BitStreamBytes(stream), c.bytes) << c.name;
        EXPECT_EQ(stream.GetNumberOfBitsUsed(), c.bits) << c.name;
    }
}

// Every kind of value read back as it was written, starting at each of the
// eight bit offsets.
TEST(BitStreamTest, ValuesRoundTripAtEveryBitOffset)
{
    for (int offset = 0; offset < 8; ++offset)
    {
        BitStream out;
        // Alternating ones and zeros, such as 1, 0, 1 for offset 3, push every later field off the
        // byte boundary.
        for (int i = 0; i < offset; ++i)
            out.WriteBit(i % 2 == 0);
        out.Write<std::uint8_t>(0xa5);
        out.Write<std::int16_t>(-12345);
        out.Write<std::uint32_t>(0xdeadbeef);
        // This value has its sign bit and its lowest three bits set, so a lost sign or swapped
        // bytes would show.
        out.Write<std::int64_t>(std::numeric_limits<std::int64_t>::min() + 7);
        out.Write(-3.25f);
        // One third has no exact binary form, so the exact comparison below holds only if every
        // bit of the double survives.
        out.Write(1.0 / 3.0);
        out.Write(true);
        const std::uint8_t field[] = {0x34, 0x12};
        out.WriteBits(field, 13);
        out.WriteBytes("abc", 3);

        // The stream carries no type tags, so the reads must repeat the writes in the same order
        // and with the same widths.
        BitStream in(out.GetData(), out.GetNumberOfBytesUsed());
        ASSERT_TRUE(in.IgnoreBits(static_cast<std::uint32_t>(offset)));
        std::uint8_t u8 = 0;
        std::int16_t i16 = 0;
        std::uint32_t u32 = 0;
        std::int64_t i64 = 0;
        float f = 0;
        double d = 0;
        bool b = false;
        std::uint8_t got[2] = {};
        char text[3] = {};
        ASSERT_TRUE(in.Read(u8) && in.Read(i16) && in.Read(u32) && in.Read(i64) && in.Read(f) && in.Read(d) &&
                    in.Read(b) && in.ReadBits(got, 13) && in.ReadBytes(text, 3))
            << offset;
        EXPECT_EQ(u8, 0xa5);
        EXPECT_EQ(i16, -12345);
        EXPECT_EQ(u32, 0xdeadbeefu);
        EXPECT_EQ(i64, std::numeric_limits<std::int64_t>::min() + 7);
        EXPECT_EQ(f, -3.25f);
        EXPECT_EQ(d, 1.0 / 3.0);
        EXPECT_TRUE(b);
        EXPECT_EQ(got[0], 0x34);
        // Thirteen bits are one full byte and five more. 0x12 fits in five bits, so the mask
        // leaves it at 0x12.
        EXPECT_EQ(got[1], 0x12 & 0x1f) << "a partial byte keeps its low bits only";
        EXPECT_EQ(std::string(text, 3), "abc");
    }
}

TEST(BitStreamTest, ReadsPastTheEndFailAndChangeNothing)
{
    BitStream out;
    out.Write1();
    out.Write<std::uint16_t>(0xbeef);
    // The 17 written bits round up to three bytes, and a reader given only bytes counts the
    // padding as data.
    BitStream in(out.GetData(), out.GetNumberOfBytesUsed()); // 24 bits: 7 of them padding
    ASSERT_TRUE(in.IgnoreBits(1));

    // After the skip 23 bits remain, and each request below asks for 24 or 32. The starting values
    // 77 and 9 would reveal a partial write.
    std::uint32_t u32 = 77;
    EXPECT_FALSE(in.Read(u32));
    EXPECT_EQ(u32, 77u);
    std::uint8_t bytes[4] = {9, 9, 9, 9};
    EXPECT_FALSE(in.ReadBytes(bytes, 3));
    EXPECT_FALSE(in.ReadBits(bytes, 24));
    EXPECT_EQ(bytes[0], 9);
    EXPECT_FALSE(in.IgnoreBits(24));
    EXPECT_EQ(in.GetReadOffset(), 1u) << "a failed read does not move the read position";

    std::uint16_t u16 = 0;
    EXPECT_TRUE(in.Read(u16));
    EXPECT_EQ(u16, 0xbeef);
    // Starts as true so that the false seen after the loop must come from the zero padding.
    bool bit = true;
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(in.ReadBit(bit));
    EXPECT_FALSE(bit);
    // Set back to true because the stream is now used up, and a failing read must not clear it.
    bit = true;
    EXPECT_FALSE(in.ReadBit(bit));
    EXPECT_TRUE(bit);
    EXPECT_EQ(in.GetNumberOfUnreadBits(), 0u);

    // A stream of its own writes ends at its last written bit.
    out.ResetReadPointer();
    std::uint8_t first = 0;
    EXPECT_TRUE(out.IgnoreBits(1));
    EXPECT_TRUE(out.Read(first));
    // Of the 17 bits one was skipped and eight were read, so eight are left for a 16-bit read.
    EXPECT_FALSE(out.Read(u16));
}

TEST(BitStreamTest, EmptyStreamsAndResets)
{
    // A null buffer makes an empty stream whatever length is claimed; the 4 does not become 32
    // readable bits.
    BitStream empty(nullptr, 4);
    EXPECT_EQ(empty.GetNumberOfBitsUsed(), 0u);
    bool bit = false;
    EXPECT_FALSE(empty.ReadBit(bit));
    std::uint8_t none[1] = {5};
    EXPECT_TRUE(empty.ReadBytes(none, 0)) << "nothing asked, nothing read";
    EXPECT_EQ(none[0], 5);

    BitStream stream;
    stream.Write<std::uint32_t>(5);
    stream.SetReadOffset(1000);
    EXPECT_EQ(stream.GetReadOffset(), 32u) << "clamped to the written bits";
    stream.Reset();
    EXPECT_EQ(stream.GetNumberOfBitsUsed(), 0u);
    EXPECT_EQ(stream.GetReadOffset(), 0u);
    stream.Write<std::uint8_t>(7);
    // Without a full reset the old 0, 0, 0, 5 would still stand in front of the 7.
    EXPECT_EQ(BitStreamBytes(stream), std::vector<std::uint8_t>{7});
}
