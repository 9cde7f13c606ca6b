// The three packed forms: bit layout, quantisation, refusal of vectors whose
// data does not hold their items, and their stream form.

#include "Runtime/Filters/Mesh/PackedBitVector.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
// Puts one 32-bit item together from its lowest byte upward, so the result does not depend on the
// host's byte order. The index counts items, not bytes, and the caller must know that 4 * index +
// 3 lies inside the data.
std::uint32_t Item32(const std::vector<std::uint8_t>& data, size_t index)
{
    // The casts come before the shifts: a byte would otherwise widen to a signed int, and one of
    // 0x80 or more shifted by 24 would run into the sign bit.
    return static_cast<std::uint32_t>(data[4 * index]) |
           static_cast<std::uint32_t>(data[4 * index + 1]) << 8 |
           static_cast<std::uint32_t>(data[4 * index + 2]) << 16 |
           static_cast<std::uint32_t>(data[4 * index + 3]) << 24;
}
} // namespace

TEST(PackedBitVectorTest, IntegersTakeTheBitsOfTheLargestValue)
{
    struct Case
    {
        std::vector<std::uint32_t> values;
        int bitSize;
        // Items fill each byte from its lowest bit. For {0, 50, 50} at 6 bits, 50 << 6 | 50 << 12
        // is 0x32C80, stored as 80 2C 03; its 18 bits round up to three bytes.
        std::vector<std::uint8_t> data;
    } cases[] = {
        {{0, 5, 2}, 3, {0xA8, 0x00}}, // 5 at bits 3 to 5, 2 at bits 6 to 8
        {{0, 0, 0}, 0, {}},
        {{}, 0, {}},
        {{1}, 1, {0x01}},
        {{0xFFFFFFFFu, 0}, 32, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
        {{0, 50, 50}, 6, {0x80, 0x2C, 0x03}},
    };
    for (const Case& c : cases)
    {
        // Calling back() on an empty vector is undefined, so the empty case is traced as 0.
        SCOPED_TRACE(c.values.size() ? c.values.back() : 0);
        PackedIntVector packed;
        packed.PackInts(c.values.data(), c.values.size());
        EXPECT_EQ(packed.m_NumItems, c.values.size());
        EXPECT_EQ(packed.m_BitSize, c.bitSize);
        EXPECT_EQ(packed.m_Data, c.data);
        std::vector<std::uint32_t> out;
        // With a bit size of 0 there is no data at all, and the item count alone brings {0, 0, 0}
        // back.
        ASSERT_TRUE(packed.UnpackInts(out));
        EXPECT_EQ(out, c.values);
    }

    // Items straddling bytes, in 16-bit values too.
    std::vector<std::uint16_t> values;
    // The values reach past 63 (v = 2 gives 74) but stay below 101, so they need 7 bits.
    for (std::uint16_t v = 0; v < 40; ++v)
        values.push_back(static_cast<std::uint16_t>((v * 37) % 101));
    PackedIntVector packed;
    packed.PackInts(values.data(), values.size());
    EXPECT_EQ(packed.m_BitSize, 7);
    // 40 items of 7 bits are 280 bits, which is exactly 35 bytes.
    EXPECT_EQ(packed.m_Data.size(), 35u);
    std::vector<std::uint16_t> out;
    ASSERT_TRUE(packed.UnpackInts(out));
    EXPECT_EQ(out, values);
}

TEST(PackedBitVectorTest, FloatsQuantiseOverTheirRange)
{
    const float values[] = {0.0f, 0.5f, 1.0f};
    PackedFloatVector packed;
    packed.PackFloats(values, 3, 2, false);
    EXPECT_EQ(packed.m_BitSize, 2);
    EXPECT_EQ(packed.m_Start, 0.0f);
    EXPECT_EQ(packed.m_Range, 1.0f);
    ASSERT_EQ(packed.m_Data.size(), 1u);
    // Two bits give the codes 0 to 3, so 0.5 scales to 1.5. The byte is 0 | 1 << 2 | 3 << 4 =
    // 0x34.
    EXPECT_EQ(packed.m_Data[0], 0x34) << "items 0, 1 (1.5 cut to 1) and 3";
    std::vector<float> out;
    ASSERT_TRUE(packed.UnpackFloats(out));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    // Code 1 decodes to 1/3, not to the 0.5 that went in: cutting instead of rounding can lose
    // nearly a whole step.
    EXPECT_FLOAT_EQ(out[1], 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(out[2], 1.0f);

    // The arguments are the first item and the count; the output is sized to the count, so out[1]
    // is item 2.
    ASSERT_TRUE(packed.UnpackFloats(out, 1, 2));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[1], 1.0f);
    // Starting just past the last item is allowed as long as nothing is asked for.
    EXPECT_TRUE(packed.UnpackFloats(out, 3, 0));
    EXPECT_FALSE(packed.UnpackFloats(out, 2, 2)) << "past the last item";
    // 4 + -1 is 3, which does not exceed the item count, so a check of the sum alone would let
    // this start through.
    EXPECT_FALSE(packed.UnpackFloats(out, 4, -1));

    // Adaptive bit sizes grow by ceil(log2(range)); a constant channel takes none.
    struct Adaptive
    {
        float low, high;
        // Worked from a base of 16 bits: range 4 adds 2, range 0.25 takes 2 away, and 1e30 would
        // add 100 but is held at 32.
        int bitSize;
    } adaptive[] = {{-2.0f, 2.0f, 18}, {0.0f, 0.25f, 14}, {3.0f, 3.0f, 0}, {0.0f, 1e30f, 32}};
    for (const Adaptive& a : adaptive)
    {
        const float pair[] = {a.low, a.high};
        PackedFloatVector uv;
        uv.PackFloats(pair, 2, 16, true);
        EXPECT_EQ(uv.m_BitSize, a.bitSize) << a.high;
        ASSERT_TRUE(uv.UnpackFloats(out));
        // The low end has code 0 and the high end the largest code, so both survive whatever the
        // bit size. At 0 bits the start value alone supplies both.
        EXPECT_FLOAT_EQ(out[0], a.low);
        EXPECT_FLOAT_EQ(out[1], a.high);
    }
}

TEST(PackedBitVectorTest, FloatsPackSafelyAtTheEdges)
{
    // A value that is not a number packs as 0; a constant array as all 0.
    const float withNaN[] = {1.0f, std::numeric_limits<float>::quiet_NaN(), 3.0f};
    PackedFloatVector packed;
    packed.PackFloats(withNaN, 3, 8, false);
    std::vector<float> out;
    ASSERT_TRUE(packed.UnpackFloats(out));
    // Code 0 decodes to the start of the range. The range covers just the real numbers 1 and 3, so
    // the result is 1 and not 0.
    EXPECT_FLOAT_EQ(out[1], 1.0f);

    const float constant[] = {0.25f, 0.25f, 0.25f, 0.25f};
    packed.PackFloats(constant, 4, 6, false);
    EXPECT_EQ(packed.m_Range, 0.0f);
    // Without the adaptive flag a constant array keeps the bit size asked for, so 4 items of 6
    // bits still take 3 bytes.
    EXPECT_EQ(packed.m_BitSize, 6);
    EXPECT_EQ(packed.m_Data, std::vector<std::uint8_t>(3, 0));
    ASSERT_TRUE(packed.UnpackFloats(out));
    EXPECT_EQ(out, std::vector<float>(4, 0.25f));

    // At 25 bits and more the largest item does not wrap round to 0.
    for (int bits : {24, 25, 31, 32})
    {
        const float ends[] = {-1.0f, 1.0f};
        // A float holds 24 significant bits, so 2^25 - 1 rounds up to 2^25. Masked to 25 bits that
        // is 0, and the item would decode to -1 instead of 1.
        packed.PackFloats(ends, 2, bits, false);
        ASSERT_TRUE(packed.UnpackFloats(out));
        EXPECT_NEAR(out[1], 1.0f, 1e-5f) << bits;
    }
}

TEST(PackedBitVectorTest, QuaternionsKeepTheLargestComponentsSign)
{
    struct Case
    {
        Quaternionf value;
        // The low three bits of an item: the index of the largest component in x, y, z, w order,
        // plus 4 when it is negative. A largest y of -0.9 gives 1 + 4 = 5.
        std::uint32_t code;
        Quaternionf decoded;
        float tolerance;
    } cases[] = {
        {Quaternionf(0, 0, 0, 1), 3, Quaternionf(-0.00196f, -0.00098f, -0.00098f, 0.999997f), 2e-5f},
        {Quaternionf(0, 0, 0, -1), 7, Quaternionf(-0.00196f, -0.00098f, -0.00098f, -0.999997f), 2e-5f},
        {Quaternionf(0.5f, 0.5f, 0.5f, 0.5f), 0, Quaternionf(0.5f, 0.5f, 0.5f, 0.5f), 5e-3f}, // |x| = |w|: x
        {Quaternionf(0.1f, -0.9f, 0.3f, 0.3f), 5, Quaternionf(0.1f, -0.9f, 0.3f, 0.3f), 5e-3f},
        {Quaternionf(0.0f, 0.6f, -0.8f, 0.0f), 6, Quaternionf(0.0f, 0.6f, -0.8f, 0.0f), 5e-3f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        PackedQuatVector packed;
        packed.PackQuats(&c.value, 1);
        ASSERT_EQ(packed.m_Data.size(), 4u);
        EXPECT_EQ(Item32(packed.m_Data, 0) & 7u, c.code);
        std::vector<Quaternionf> out;
        ASSERT_TRUE(packed.UnpackQuats(out));
        ASSERT_EQ(out.size(), 1u);
        // Components are compared with their signs. The negated quaternion is the same rotation
        // but would fail here.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(out[0][i], c.decoded[i], c.tolerance) << i;
    }

    // The identity's stored components sit in the middle of their ranges.
    PackedQuatVector identity;
    identity.PackQuats(&Quaternionf::identity, 1);
    // After the 3-bit code come fields of 9, 10 and 10 bits over -1 to 1. Zero scales to 255.5 and
    // 511.5, cut to 255 and 511, which decode to -1/511 (-0.00196) and -1/1023 (-0.00098).
    EXPECT_EQ(Item32(identity.m_Data, 0), 3u | 255u << 3 | 511u << 12 | 511u << 22);
}

TEST(PackedBitVectorTest, VectorsWhoseDataCannotHoldTheirItemsAreRefused)
{
    std::vector<std::uint32_t> ints{7};
    std::vector<float> floats{7.0f};
    std::vector<Quaternionf> quats{Quaternionf(1, 2, 3, 4)};

    PackedIntVector shortInts;
    shortInts.m_NumItems = 3;
    shortInts.m_BitSize = 8;
    // Three items of 8 bits need 3 bytes, one more than there are.
    shortInts.m_Data = {1, 2};
    PackedIntVector wideInts;
    wideInts.m_NumItems = 1;
    // Five bytes would hold 33 bits, so what refuses this one is the limit of 32 bits per item.
    wideInts.m_BitSize = 33;
    wideInts.m_Data = {1, 2, 3, 4, 5};
    PackedIntVector manyInts;
    // These items would need nearly 16 GiB, and their bit count does not fit 32 bits. The refusal
    // must come before an output is sized from m_NumItems.
    manyInts.m_NumItems = 0xFFFFFFFFu;
    manyInts.m_BitSize = 32;
    manyInts.m_Data = {1, 2, 3, 4};
    for (const PackedIntVector* v : {&shortInts, &wideInts, &manyInts})
    {
        EXPECT_FALSE(v->IsValid());
        EXPECT_FALSE(v->UnpackInts(ints));
    }
    EXPECT_EQ(ints, std::vector<std::uint32_t>{7}) << "nothing written";

    PackedFloatVector shortFloats;
    shortFloats.m_NumItems = 2;
    shortFloats.m_Range = 1.0f;
    shortFloats.m_BitSize = 6;
    // Two items of 6 bits are 12 bits, which one byte cannot hold.
    shortFloats.m_Data = {0xFF};
    EXPECT_FALSE(shortFloats.UnpackFloats(floats));
    EXPECT_EQ(floats, std::vector<float>{7.0f});

    PackedQuatVector shortQuats;
    shortQuats.m_NumItems = 2;
    shortQuats.m_Data = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_FALSE(shortQuats.UnpackQuats(quats));
    EXPECT_EQ(quats.size(), 1u);

    // Corrupt stored components cannot make the rebuilt one NaN.
    PackedQuatVector corrupt;
    corrupt.m_NumItems = 1;
    // The low three bits of 0xFB are 3, so w is the component to rebuild. With the others at +1
    // the root would be taken of 1 - 3 = -2; it has to be held at 0.
    corrupt.m_Data = {0xFB, 0xFF, 0xFF, 0xFF}; // every stored component at +1
    ASSERT_TRUE(corrupt.UnpackQuats(quats));
    EXPECT_EQ(quats[0].w, 0.0f);
}

// Each form's stream layout and type tree.
TEST(PackedBitVectorTest, StreamFormsOfTheThreeForms)
{
    PackedIntVector ints;
    const std::uint32_t intValues[] = {0, 5, 2};
    ints.PackInts(intValues, 3);
    Bytes expected = Ints({3, 2});
    // After the item count and the byte count come the two data bytes, two bytes of padding, and
    // the bit size filled up to four bytes.
    expected.insert(expected.end(), {0xA8, 0x00, 0, 0, 3, 0, 0, 0});
    EXPECT_EQ(WriteFieldBytes(ints), expected);

    PackedFloatVector floats;
    const float floatValues[] = {0.0f, 0.5f, 1.0f};
    floats.PackFloats(floatValues, 3, 2, false);
    Bytes floatBytes = WriteFieldBytes(floats);
    // Item count, range, start and byte count take 16 bytes, so the single data byte is at 16 and,
    // after its padding, the bit size at 20.
    EXPECT_EQ(floatBytes.size(), 4u + 4 + 4 + 4 + 4 + 4);
    EXPECT_EQ(floatBytes[16], 0x34);
    EXPECT_EQ(floatBytes[20], 2) << "m_BitSize after the data";

    PackedQuatVector quats;
    quats.PackQuats(&Quaternionf::identity, 1);
    // Item count, byte count and one 4-byte item: this form stores neither a range nor a bit size.
    EXPECT_EQ(WriteFieldBytes(quats).size(), 12u);

    PackedFloatVector read;
    ByteStream stream(floatBytes);
    EXPECT_EQ(stream.ReadField(read), static_cast<int>(floatBytes.size()));
    EXPECT_EQ(read.m_Data, floats.m_Data);
    EXPECT_EQ(read.m_BitSize, 2);

    struct Form
    {
        const char* name;
        TypeTree tree;
        std::vector<const char*> children;
    };
    // Builds the tree by running the value's own transfer, so the names and their order come from
    // the code that also lays out the stream.
    auto treeOf = [](auto& value)
    {
        TypeTree tree;
        TypeTreeTransfer transfer(tree, 0, nullptr, 0);
        transfer.Transfer(value, "v");
        return tree;
    };
    Form forms[] = {
        {"integer", treeOf(ints), {"m_NumItems", "m_Data", "m_BitSize"}},
        {"float", treeOf(floats), {"m_NumItems", "m_Range", "m_Start", "m_Data", "m_BitSize"}},
        {"quaternion", treeOf(quats), {"m_NumItems", "m_Data"}},
    };
    for (const Form& f : forms)
    {
        SCOPED_TRACE(f.name);
        // The three forms share one type name, so their children are what tells them apart.
        EXPECT_EQ(f.tree.m_Type, "PackedBitVector");
        ASSERT_EQ(f.tree.m_Children.size(), f.children.size());
        size_t i = 0;
        for (const TypeTree& child : f.tree.m_Children)
            EXPECT_EQ(child.m_Name, f.children[i++]);
        EXPECT_EQ(FindTypeTreeNodeByPath(f.tree, "m_Data")->m_Type, "vector");
        EXPECT_TRUE(FindTypeTreeNodeByPath(f.tree, "m_Data")->m_MetaFlag & kTransferAlignAfter);
        // The last child is m_BitSize in two forms and m_Data in the quaternion one; either way
        // what follows the vector starts aligned.
        EXPECT_TRUE(f.tree.m_Children.back().m_MetaFlag & kTransferAlignAfter);
    }
}
