// The state packer: the wire form with and without delta compression, the
// state image it builds, previous images that are empty or short, drift below
// the epsilon, values that always count as changed, and readers whose stream
// ends early.

#include "External/NetworkKit/BitStream.h"
#include "Runtime/Network/StatePacker.h"
#include "Tests/TestSupport/BitStreamContents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using RakNet::BitStream;

namespace
{
// One of each kind of value, packed in one order by one routine for both
// directions, as a state packer does.
struct Values
{
    bool flag = false;
    std::uint8_t byte = 0;
    std::int32_t integer = 0;
    float number = 0.0f;
    Vector3f vector;
    Quaternionf rotation{0, 0, 0, 0};
    NetworkViewID viewID;
    std::uint8_t block[3] = {};

    bool operator==(const Values& o) const
    {
        return flag == o.flag && byte == o.byte && integer == o.integer && number == o.number &&
               vector == o.vector && rotation.x == o.rotation.x && rotation.y == o.rotation.y &&
               rotation.z == o.rotation.z && rotation.w == o.rotation.w && viewID == o.viewID &&
               std::memcmp(block, o.block, sizeof(block)) == 0;
    }
};

void PackAll(StatePacker& packer, Values& v)
{
    packer.PackBool(v.flag);
    packer.PackByte(v.byte);
    packer.PackInt(v.integer);
    packer.PackFloat(v.number, 0.01f);
    packer.PackVector3(v.vector, 0.01f);
    packer.PackQuaternion(v.rotation, 0.01f);
    packer.PackViewID(v.viewID);
    packer.PackBytes(v.block, sizeof(v.block));
}

Values Sample()
{
    Values v;
    v.flag = true;
    v.byte = 200;
    v.integer = -7;
    v.number = 2.5f;
    v.vector = Vector3f(1, 2, 3);
    v.rotation = Quaternionf(0.1f, 0.2f, 0.3f, 0.9f);
    v.viewID = NetworkViewID::MakeAllocatedID(60);
    v.block[0] = 'a', v.block[1] = 'b', v.block[2] = 'c';
    return v;
}

template <class T> void Put(std::vector<std::uint8_t>& image, const T& value)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    image.insert(image.end(), bytes, bytes + sizeof(T));
}

// The image of Sample(), laid out by hand.
std::vector<std::uint8_t> SampleImage()
{
    const Values v = Sample();
    std::vector<std::uint8_t> image;
    Put(image, std::uint8_t(1));
    Put(image, v.byte);
    Put(image, v.integer);
    Put(image, v.number);
    Put(image, v.vector);
    for (float f : {v.rotation.x, v.rotation.y, v.rotation.z, v.rotation.w})
        Put(image, f);
    for (std::uint32_t word : {0u, 60u, 0u})
        Put(image, word);
    Put(image, std::uint32_t(3));
    image.insert(image.end(), v.block, v.block + 3);
    return image;
}

struct Pass
{
    BitStream stream;
    std::vector<std::uint8_t> image;
    bool changed = false;
};

// Writes values with delta compression against previous.
Pass WriteDelta(Values values, const std::vector<std::uint8_t>& previous)
{
    Pass pass;
    StatePacker packer(pass.stream, &pass.image, previous.data(), static_cast<std::uint32_t>(previous.size()),
                       false);
    PackAll(packer, values);
    pass.changed = packer.HasChanged();
    return pass;
}
} // namespace

TEST(StatePackerTest, WithoutDeltaTheValuesGoOutAlone)
{
    BitStream stream;
    StatePacker packer(stream, false);
    EXPECT_FALSE(packer.HasChanged());
    bool flag = true;
    std::int32_t one = 1;
    float number = 1.0f;
    NetworkViewID id = NetworkViewID::MakeAllocatedID(3);
    packer.PackBool(flag);
    EXPECT_TRUE(packer.HasChanged()) << "anything packed counts as changed";
    packer.PackInt(one);
    packer.PackFloat(number, 1.0f);
    packer.PackViewID(id);
    EXPECT_EQ(BitStreamBits(stream), "1"
                                     "00000000000000000000000000000001"
                                     "00111111100000000000000000000000"
                                     "01"
                                     "00000011000000");

    BitStream in(stream.GetData(), stream.GetNumberOfBytesUsed());
    StatePacker reader(in, true);
    Values v;
    reader.PackBool(v.flag);
    reader.PackInt(v.integer);
    reader.PackFloat(v.number, 1.0f);
    reader.PackViewID(v.viewID);
    EXPECT_TRUE(reader.ReadOK());
    EXPECT_TRUE(v.flag);
    EXPECT_EQ(v.integer, 1);
    EXPECT_EQ(v.number, 1.0f);
    EXPECT_EQ(v.viewID, id);
}

// Against an empty previous state every previous value is zero: zeros cost
// one bit each, anything else a 1 bit and the value. The image is complete.
TEST(StatePackerTest, DeltaAgainstAnEmptyPreviousState)
{
    Pass zeros = WriteDelta(Values(), {});
    EXPECT_FALSE(zeros.changed);
    // bool's own bit, then a 0 bit for each of the 1 + 1 + 1 + 3 + 4 + 1
    // values and the block.
    EXPECT_EQ(BitStreamBits(zeros.stream), std::string(13, '0'));
    EXPECT_EQ(zeros.image.size(), SampleImage().size());

    Pass sample = WriteDelta(Sample(), {});
    EXPECT_TRUE(sample.changed);
    EXPECT_EQ(sample.image, SampleImage());
    EXPECT_EQ(sample.stream.GetNumberOfBitsUsed(), 1u + (1 + 8) + (1 + 32) * 9 + (1 + 16) + (1 + 24));
}

// The image as it stands is what the receiver rebuilds: a round trip over two
// passes gives the values and the same images on both sides.
TEST(StatePackerTest, DeltaPassesRoundTripAndBothSidesKeepTheSameImage)
{
    std::vector<std::uint8_t> sent, received;
    Values values = Sample();
    for (int pass = 0; pass < 3; ++pass)
    {
        if (pass == 1)
        {
            values.integer = 99, values.vector.y = -4.0f, values.viewID = NetworkViewID::MakeSceneID(4);
            values.block[1] = 'x';
        }
        Pass out = WriteDelta(values, sent);
        EXPECT_EQ(out.changed, pass < 2) << pass;

        BitStream in(out.stream.GetData(), out.stream.GetNumberOfBytesUsed());
        std::vector<std::uint8_t> next;
        StatePacker reader(in, &next, received.data(), static_cast<std::uint32_t>(received.size()), true);
        Values got;
        PackAll(reader, got);
        EXPECT_TRUE(reader.ReadOK()) << pass;
        EXPECT_EQ(got, values) << pass;
        EXPECT_EQ(next, out.image) << pass;
        sent = out.image;
        received = next;
    }
}

TEST(StatePackerTest, AShortPreviousStateReadsAsZerosPastItsEnd)
{
    // The previous image holds only the bool and the byte: the int and
    // everything after compare against zero.
    std::vector<std::uint8_t> previous = {1, 200};
    Values v = Sample();
    Pass pass = WriteDelta(v, previous);
    EXPECT_EQ(pass.image, SampleImage());
    EXPECT_EQ(BitStreamBits(pass.stream).substr(0, 3), "101") << "bool, unchanged byte, changed int";

    Values zeros;
    zeros.flag = true, zeros.byte = 200;
    Pass unchanged = WriteDelta(zeros, previous);
    EXPECT_FALSE(unchanged.changed);
    EXPECT_EQ(unchanged.image.size(), SampleImage().size());
}

// An unchanged float keeps the last sent value in the image, so a value that
// creeps by less than the epsilon each pass is sent once it has moved by the
// epsilon in all.
TEST(StatePackerTest, DriftBelowTheEpsilonIsSentOnceItAddsUp)
{
    const float epsilon = 0.01f;
    std::vector<std::uint8_t> image;
    float value = 0.0f;
    std::vector<int> sentAt;
    for (int pass = 0; pass < 12; ++pass)
    {
        value += 0.003f;
        BitStream stream;
        std::vector<std::uint8_t> next;
        StatePacker packer(stream, &next, image.data(), static_cast<std::uint32_t>(image.size()), false);
        float copy = value;
        packer.PackFloat(copy, epsilon);
        if (packer.HasChanged())
            sentAt.push_back(pass);
        image = next;
    }
    // 0.003 a pass: 0.012 at pass 3, then 0.012 more at pass 7 and 11.
    EXPECT_EQ(sentAt, (std::vector<int>{3, 7, 11}));
}

TEST(StatePackerTest, NaNAndEpsilonZeroAlwaysCountAsChanged)
{
    struct Case
    {
        const char* name;
        float previous;
        float value;
        float epsilon;
        bool changed;
    } cases[] = {
        {"equal, epsilon 0", 1.5f, 1.5f, 0.0f, true},
        {"zero, epsilon 0", 0.0f, 0.0f, 0.0f, true},
        {"NaN after NaN", std::nanf(""), std::nanf(""), 1.0f, true},
        {"NaN after a number", 1.0f, std::nanf(""), 1.0f, true},
        {"a number after NaN", std::nanf(""), 1.0f, 1.0f, true},
        {"just inside", 1.0f, 1.0f + 0.0099f, 0.01f, false},
        {"infinity after infinity", std::numeric_limits<float>::infinity(),
         std::numeric_limits<float>::infinity(), 1.0f, true},
    };
    for (const Case& c : cases)
    {
        std::vector<std::uint8_t> previous(4);
        std::memcpy(previous.data(), &c.previous, 4);
        BitStream stream;
        std::vector<std::uint8_t> next;
        StatePacker packer(stream, &next, previous.data(), 4, false);
        float value = c.value;
        packer.PackFloat(value, c.epsilon);
        EXPECT_EQ(packer.HasChanged(), c.changed) << c.name;
        EXPECT_EQ(stream.GetNumberOfBitsUsed(), c.changed ? 33u : 1u) << c.name;
    }
}

// A reader whose stream ends early: the values after the end keep their
// previous values (with delta) or stay as they were (without).
TEST(StatePackerTest, AStreamEndingEarlyClearsReadOK)
{
    Values sample = Sample();
    BitStream full;
    {
        StatePacker writer(full, false);
        PackAll(writer, sample);
    }
    // Cut after the bool, the byte and the int.
    BitStream cut;
    cut.WriteBits(full.GetData(), 1 + 8 + 32, false);
    StatePacker reader(cut, true);
    Values got;
    got.number = 42.0f;
    got.block[0] = 'z';
    PackAll(reader, got);
    EXPECT_FALSE(reader.ReadOK());
    EXPECT_TRUE(got.flag);
    EXPECT_EQ(got.byte, 200);
    EXPECT_EQ(got.integer, -7);
    EXPECT_EQ(got.number, 42.0f);
    EXPECT_EQ(got.viewID, NetworkViewID());
    EXPECT_EQ(got.block[0], 'z');

    // With delta: against the sample's image, after a stream that holds only
    // the bool's bit and a changed byte.
    const std::vector<std::uint8_t> previous = SampleImage();
    BitStream shortDelta;
    shortDelta.Write0();
    shortDelta.Write1();
    shortDelta.Write<std::uint8_t>(7);
    std::vector<std::uint8_t> next;
    StatePacker deltaReader(shortDelta, &next, previous.data(), static_cast<std::uint32_t>(previous.size()),
                            true);
    Values delta;
    delta.block[0] = 'q', delta.block[1] = 'r', delta.block[2] = 's';
    PackAll(deltaReader, delta);
    EXPECT_FALSE(deltaReader.ReadOK());
    Values expected = Sample();
    expected.flag = false;
    expected.byte = 7;
    EXPECT_EQ(delta, expected) << "the block, too, takes its previous bytes";
}

// A view ID outside every compact form sends its changed bit only.
TEST(StatePackerTest, AViewIDWithoutACompactFormSendsOnlyItsChangedBit)
{
    BitStream stream;
    std::vector<std::uint8_t> next;
    StatePacker packer(stream, &next, nullptr, 0, false);
    NetworkViewID big = NetworkViewID::MakeAllocatedID(1u << 29);
    packer.PackViewID(big);
    EXPECT_EQ(BitStreamBits(stream), "1");
    EXPECT_TRUE(packer.HasChanged());
    EXPECT_EQ(next.size(), 12u);
}
