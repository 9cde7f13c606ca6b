// Packing rotation curves: key times in hundredths from min(0, first key),
// 4 or 8 slope items a key, and refusal of records whose arrays disagree.

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/CompressedAnimationCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Key k holds the unit rotation (sin a, 0, 0, cos a) with a = 0.3k, whatever its time is. The
// slope is half the derivative by a, and in- and out-slope are equal, so a test has to change one
// to get separate out-slopes stored. The two infinity modes differ, so that swapping them would
// show.
QuaternionCurve MakeRotationCurve(std::initializer_list<float> times)
{
    QuaternionCurve curve;
    curve.path = "Root/Arm";
    float angle = 0.0f;
    for (float t : times)
    {
        QuaternionKeyframe key(t, Quaternionf(std::sin(angle), 0.0f, 0.0f, std::cos(angle)));
        key.inSlope = Quaternionf(0.5f * std::cos(angle), 0.0f, 0.0f, -0.5f * std::sin(angle));
        key.outSlope = key.inSlope;
        curve.curve.GetKeys().push_back(key);
        angle += 0.3f;
    }
    curve.curve.SetPreInfinity(kInfinityRepeat);
    curve.curve.SetPostInfinity(kInfinityPingPong);
    return curve;
}

// Packs the curve, unpacks it into a fresh one and hands out the record through `packed` for tests
// that look at the stored arrays. A refusal is only an EXPECT failure, so the caller still gets a
// curve back and must check the key count before indexing.
QuaternionCurve RoundTrip(const QuaternionCurve& curve, CompressedAnimationCurve* packed = nullptr)
{
    CompressedAnimationCurve record;
    record.CompressQuaternionCurve(curve);
    QuaternionCurve out;
    EXPECT_TRUE(record.DecompressQuaternionCurve(out));
    if (packed != nullptr)
        *packed = record;
    return out;
}
} // namespace

TEST(CompressedAnimationCurveTest, TimesAreHundredthsFromTheEarlierOfZeroAndTheFirstKey)
{
    struct Case
    {
        // Each item is the step from the key before, in hundredths, and the largest item sets the
        // bit size: 50 fits in 6 bits, 75 needs 7. Decoding sums the steps up from 0, so times
        // from -0.25 come back starting at 0. A step of 0.004 becomes 0, and both keys land on
        // 0.5.
        std::vector<float> times;
        std::vector<std::uint32_t> items;
        int bitSize;
        std::vector<float> decoded;
    } cases[] = {
        {{0.0f, 0.5f, 1.0f}, {0, 50, 50}, 6, {0.0f, 0.5f, 1.0f}},
        {{0.0f, 0.5f, 1.25f}, {0, 50, 75}, 7, {0.0f, 0.5f, 1.25f}},
        {{-0.25f, 0.0f, 0.5f}, {0, 25, 50}, 6, {0.0f, 0.25f, 0.75f}},
        {{0.5f, 0.504f}, {50, 0}, 6, {0.5f, 0.5f}},
        {{}, {}, 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.times.size() ? c.times.back() : 0.0f);
        QuaternionCurve curve;
        for (float t : c.times)
            curve.curve.GetKeys().push_back(QuaternionKeyframe(t, Quaternionf::identity));
        CompressedAnimationCurve packed;
        QuaternionCurve out = RoundTrip(curve, &packed);
        std::vector<std::uint32_t> items;
        ASSERT_TRUE(packed.m_Times.UnpackInts(items));
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(packed.m_Times.m_BitSize, c.bitSize);
        ASSERT_EQ(out.curve.GetKeyCount(), static_cast<int>(c.decoded.size()));
        for (size_t k = 0; k < c.decoded.size(); ++k)
            EXPECT_FLOAT_EQ(out.curve.GetKey(static_cast<int>(k)).time, c.decoded[k]);
    }
}

TEST(CompressedAnimationCurveTest, RoundTripKeepsValuesModesAndPathWithinItsPrecision)
{
    QuaternionCurve curve = MakeRotationCurve({0.0f, 0.25f, 0.5f, 1.0f});
    CompressedAnimationCurve packed;
    QuaternionCurve out = RoundTrip(curve, &packed);
    EXPECT_EQ(out.path, "Root/Arm");
    EXPECT_EQ(out.curve.GetPreInfinity(), kInfinityRepeat);
    EXPECT_EQ(out.curve.GetPostInfinity(), kInfinityPingPong);
    // Four bytes a key: the four components of a rotation share 32 bits, hence the tolerance of
    // 5e-3 on the values below.
    EXPECT_EQ(packed.m_Values.m_Data.size(), 16u);
    ASSERT_EQ(out.curve.GetKeyCount(), 4);
    // Six bits a slope item give 64 levels, so 63 steps across the range. Here the slopes run from
    // about -0.39 to 0.5, which makes a step of about 0.014.
    const float slopeStep = packed.m_Slopes.m_Range / 63.0f;
    for (int k = 0; k < 4; ++k)
    {
        const QuaternionKeyframe& a = curve.curve.GetKey(k);
        const QuaternionKeyframe& b = out.curve.GetKey(k);
        EXPECT_FLOAT_EQ(b.time, a.time);
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_NEAR(b.value[c], a.value[c], 5e-3f) << k << " " << c;
            EXPECT_NEAR(b.inSlope[c], a.inSlope[c], slopeStep) << k << " " << c;
            // Exact, not near: both slopes are filled from the same stored item when no out-slopes
            // are kept.
            EXPECT_EQ(b.outSlope[c], b.inSlope[c]);
        }
    }
    EXPECT_EQ(out.curve.GetCache().time, std::numeric_limits<float>::infinity());
}

// 4 slope items a key while every out-slope equals its in-slope; one
// different component makes it 8, the out-slopes from the second half.
TEST(CompressedAnimationCurveTest, OutSlopesAreStoredOnlyWhenTheyDiffer)
{
    for (bool differ : {false, true})
    {
        SCOPED_TRACE(differ);
        QuaternionCurve curve = MakeRotationCurve({0.0f, 0.5f, 1.0f});
        // The y slopes are 0 everywhere else, so this changes one component of one key. It is
        // enough to store out-slopes for all three keys: 3 * 8 = 24 items in place of 3 * 4 = 12.
        if (differ)
            curve.curve.GetKey(1).outSlope.y = 0.25f;
        CompressedAnimationCurve packed;
        QuaternionCurve out = RoundTrip(curve, &packed);
        EXPECT_EQ(packed.m_Slopes.m_NumItems, differ ? 24u : 12u);
        EXPECT_EQ(packed.m_Slopes.m_BitSize, 6);
        // The slopes run from about -0.28 to 0.5, so a step is about 0.012. An out-slope y of 0.25
        // wrongly taken from the in-slope half would come back near 0, many steps away.
        const float slopeStep = packed.m_Slopes.m_Range / 63.0f;
        for (int k = 0; k < 3; ++k)
        {
            for (int c = 0; c < 4; ++c)
            {
                EXPECT_NEAR(out.curve.GetKey(k).inSlope[c], curve.curve.GetKey(k).inSlope[c], slopeStep);
                EXPECT_NEAR(out.curve.GetKey(k).outSlope[c], curve.curve.GetKey(k).outSlope[c], slopeStep);
            }
        }
    }

    // Constant slopes pack with a range of 0 and come back exactly.
    QuaternionCurve flat;
    for (float t : {0.0f, 1.0f})
    {
        QuaternionKeyframe key(t, Quaternionf::identity);
        key.inSlope = key.outSlope = Quaternionf(0.125f, 0.125f, 0.125f, 0.125f);
        flat.curve.GetKeys().push_back(key);
    }
    CompressedAnimationCurve packed;
    QuaternionCurve out = RoundTrip(flat, &packed);
    EXPECT_EQ(packed.m_Slopes.m_Range, 0.0f);
    // Two keys of four 6-bit items are 48 bits, so 6 bytes. Every item is 0 because no slope lies
    // above the minimum, and unpacking must give that minimum back without dividing by the range.
    EXPECT_EQ(packed.m_Slopes.m_Data, std::vector<std::uint8_t>(6, 0));
    EXPECT_TRUE(out.curve.GetKey(1).outSlope == Quaternionf(0.125f, 0.125f, 0.125f, 0.125f));
}

// Records from files whose three arrays disagree are refused before any key
// is sized, and the curve is left as it was.
TEST(CompressedAnimationCurveTest, RecordsWhoseCountsDisagreeAreRefused)
{
    CompressedAnimationCurve good;
    good.CompressQuaternionCurve(MakeRotationCurve({0.0f, 0.5f, 1.0f}));
    struct Case
    {
        const char* name;
        // Changes one thing in a copy of the good record. The lambdas capture nothing, which is
        // what lets them convert to a plain function pointer.
        void (*corrupt)(CompressedAnimationCurve&);
    } cases[] = {
        {"fewer values than times", [](CompressedAnimationCurve& r) { r.m_Values.m_NumItems = 2; }},
        {"values beyond their data",
         [](CompressedAnimationCurve& r)
         {
             // Both counts go up together so that they still agree. Only the length of the packed
             // data, written for three keys, can give the record away.
             r.m_Values.m_NumItems = 4;
             r.m_Times.m_NumItems = 4;
         }},
        {"slopes neither 4 nor 8 a key", [](CompressedAnimationCurve& r) { r.m_Slopes.m_NumItems = 5; }},
        {"times beyond their data", [](CompressedAnimationCurve& r) { r.m_Times.m_Data.resize(1); }},
        {"time bit size above 32", [](CompressedAnimationCurve& r) { r.m_Times.m_BitSize = 40; }},
        {"slope bit size above 32", [](CompressedAnimationCurve& r) { r.m_Slopes.m_BitSize = 33; }},
        {"huge zero-bit time count",
         [](CompressedAnimationCurve& r)
         {
             // Items of zero bits need no data, so a check of count times bits against the data
             // size passes even with an empty array. The count has to be refused for disagreeing
             // with the values, before a key array of that size is asked for.
             r.m_Times.m_NumItems = 0xFFFFFFF0u;
             r.m_Times.m_BitSize = 0;
             r.m_Times.m_Data.clear();
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CompressedAnimationCurve record = good;
        c.corrupt(record);
        // One key at 5 and a path that no record here contains: a refusal that had already written
        // part of its result would change one of them.
        QuaternionCurve curve = MakeRotationCurve({5.0f});
        curve.path = "kept";
        EXPECT_FALSE(record.DecompressQuaternionCurve(curve));
        EXPECT_EQ(curve.path, "kept");
        ASSERT_EQ(curve.curve.GetKeyCount(), 1);
        EXPECT_EQ(curve.curve.GetKey(0).time, 5.0f);
    }
    // The untouched record still unpacks, so the refusals above come from the changes and not from
    // the record they started with.
    QuaternionCurve curve;
    EXPECT_TRUE(good.DecompressQuaternionCurve(curve));
    EXPECT_EQ(curve.curve.GetKeyCount(), 3);
}
