// Curve evaluation (modes, caches, stepped and equal-time keys, the
// neighbouring-segment search), key insertion, and the curve's stream form.

#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Tests/Runtime/Animation/AnimationTestSupport.h"
#include "Tests/Runtime/Math/MathTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
// Serves as the slope that turns a segment into a step, and as the start time of an emptied cache,
// which no finite time can reach.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// (0, 0) to (1, 1), flat slopes: the value at s is 3s^2 - 2s^3.
AnimationCurve UnitCurve(int pre, int post)
{
    // Each key is time, value, in slope, out slope. By the formula s = 0.25 gives 0.1875 - 0.03125
    // = 0.15625, and s = 0.75 gives 1.6875 - 0.84375 = 0.84375; these two numbers recur in the
    // tests below.
    return MakeCurve({{0, 0, 0, 0}, {1, 1, 0, 0}}, pre, post);
}
} // namespace

// Each expected value is UnitCurve at the wrapped time. Repeat takes 1.25 and -0.75 to 0.25, and
// 2.75 to 0.75. Ping-pong folds 1.25 back to 0.75 and runs forward again at 2.25, which gives
// 0.25. Clamp holds the nearer end key.
TEST(AnimationCurveTest, EvaluateAppliesTheInfinityModes)
{
    struct Case
    {
        int pre, post;
        float t, expected;
    } cases[] = {
        {kInfinityClamp, kInfinityClamp, 0.5f, 0.5f},
        {kInfinityClamp, kInfinityClamp, -5.0f, 0.0f},
        {kInfinityClamp, kInfinityClamp, 7.0f, 1.0f},
        {kInfinityClamp, kInfinityClamp, 1.0f, 1.0f},
        {kInfinityClamp, kInfinityRepeat, 1.25f, 0.15625f},
        {kInfinityClamp, kInfinityRepeat, 1.0f, 0.0f}, // the last key's time already wraps
        {kInfinityClamp, kInfinityRepeat, 2.75f, 0.84375f},
        {kInfinityClamp, kInfinityPingPong, 1.25f, 0.84375f},
        {kInfinityClamp, kInfinityPingPong, 2.25f, 0.15625f},
        {kInfinityRepeat, kInfinityClamp, -0.75f, 0.15625f},
        {kInfinityPingPong, kInfinityClamp, -0.25f, 0.15625f},
        {kInfinityClamp, 7, 1.25f, 0.15625f}, // an unknown mode repeats
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "pre " << c.pre << " post " << c.post << " t " << c.t);
        // A new curve for each case starts with an empty cache, so the first Evaluate has to work
        // out the segment and the second can answer from what the first stored.
        AnimationCurve curve = UnitCurve(c.pre, c.post);
        EXPECT_NEAR(curve.Evaluate(c.t), c.expected, 1e-6f);
        EXPECT_NEAR(curve.Evaluate(c.t), c.expected, 1e-6f) << "from the cache";
    }

    AnimationCurve curve = UnitCurve(kInfinityClamp, kInfinityClamp);
    curve.Evaluate(0.5f);
    // The coefficients are stored from the highest power down: -2s^3 + 3s^2 + 0s + 0.
    const AnimationCurve::Cache& cache = curve.GetCache();
    EXPECT_FLOAT_EQ(cache.coeff[0], -2.0f);
    EXPECT_FLOAT_EQ(cache.coeff[1], 3.0f);
    EXPECT_FLOAT_EQ(cache.coeff[2], 0.0f);
    EXPECT_FLOAT_EQ(cache.coeff[3], 0.0f);
}

// The cached paths (neighbouring segments forward and back, binary search,
// the repeat cache moved into the current period) agree with plain Hermite
// interpolation, whatever order the times come in.
TEST(AnimationCurveTest, CachedEvaluationAgreesWithUncached)
{
    // The times run from -3 to about 5.87 while the keys span 0 to 2, so they reach one and a half
    // periods before the curve and almost two past it.
    std::vector<float> times;
    for (int i = 0; i < 240; ++i)
        times.push_back(-3.0f + 0.0371f * static_cast<float>(i));
    std::vector<float> backward(times.rbegin(), times.rend());
    std::vector<float> scattered = times;
    // A shuffle from a fixed seed, so the order is the same on each run and a failure can be
    // repeated. Each index i swaps with one from 0 to i, and the unsigned state wraps at 32 bits
    // by definition.
    std::uint32_t state = 12345;
    for (size_t i = scattered.size() - 1; i > 0; --i)
    {
        state = state * 1664525u + 1013904223u;
        std::swap(scattered[i], scattered[state % (i + 1)]);
    }

    for (int pre : {kInfinityPingPong, kInfinityRepeat, kInfinityClamp})
    {
        for (int post : {kInfinityPingPong, kInfinityRepeat, kInfinityClamp})
        {
            for (const std::vector<float>* order : {&times, &backward, &scattered})
            {
                // Rebuilt for each order, so no cache is carried over. The segments are 0.5, 1 and
                // 0.5 long and their slopes differ, so a wrong segment, or one not scaled by its
                // length, gives a different value.
                AnimationCurve curve = MakeCurve(
                    {{0, 0, 0, 2}, {0.5f, 1, -1, 3}, {1.5f, -0.5f, 0.5f, 0.5f}, {2, 2, 1, 0}}, pre, post);
                for (float t : *order)
                {
                    ASSERT_NEAR(curve.Evaluate(t), curve.EvaluateWithoutCache(t), 2e-4f)
                        << "pre " << pre << " post " << post << " t " << t;
                }
            }
        }
    }
}

TEST(AnimationCurveTest, CachesCoverTheIntervalsTheyPromise)
{
    // Clamped before the first key: [first - 1005, first) after first - 5.
    AnimationCurve curve = MakeCurve({{2, 4, 0, 0}, {3, 5, 0, 0}});
    // The stored start is 1000 before the time asked for: -3 - 1000 = -1003, which is 2 - 1005.
    // The later -498 lies inside that interval and needs no new one.
    EXPECT_FLOAT_EQ(curve.Evaluate(-3.0f), 4.0f);
    EXPECT_FLOAT_EQ(curve.GetCache().time, 2.0f - 1005.0f);
    EXPECT_FLOAT_EQ(curve.GetCache().timeEnd, 2.0f);
    EXPECT_FLOAT_EQ(curve.Evaluate(2.0f - 500.0f), 4.0f);
    EXPECT_FLOAT_EQ(curve.GetCache().time, 2.0f - 1005.0f) << "a hit leaves the cache as it is";

    // EvaluateClamp at the last key, then past it: [last, +infinity).
    EXPECT_FLOAT_EQ(curve.EvaluateClamp(3.0f), 5.0f);
    EXPECT_FLOAT_EQ(curve.EvaluateClamp(4.0f), 5.0f);
    EXPECT_FLOAT_EQ(curve.GetClampCache().time, 3.0f);
    EXPECT_EQ(curve.GetClampCache().timeEnd, kInfinity);
    EXPECT_FLOAT_EQ(curve.GetCache().time, 2.0f - 1005.0f) << "the two caches are separate";

    // Repeat caches the segment moved into the current period.
    AnimationCurve repeating = UnitCurve(kInfinityClamp, kInfinityRepeat);
    // 1.25 lies in the second period, so the segment from 0 to 1 is stored as 1 to 2. The later
    // 1.75 then needs no wrapping: it is 0.75 of the way, which gives 0.84375.
    repeating.Evaluate(1.25f);
    EXPECT_FLOAT_EQ(repeating.GetCache().time, 1.0f);
    EXPECT_FLOAT_EQ(repeating.GetCache().timeEnd, 2.0f);
    EXPECT_NEAR(repeating.Evaluate(1.75f), 0.84375f, 1e-6f);
}

TEST(AnimationCurveTest, PositiveInfiniteSlopesStepTheSegment)
{
    // A float segment holds the left value up to, not including, the right key.
    for (bool onRightKey : {false, true})
    {
        AnimationCurve curve = onRightKey ? MakeCurve({{0, 0, 0, 0}, {1, 1, kInfinity, 0}})
                                          : MakeCurve({{0, 0, 0, kInfinity}, {1, 1, 0, 0}});
        EXPECT_EQ(curve.Evaluate(0.5f), 0.0f);
        EXPECT_EQ(curve.Evaluate(0.999f), 0.0f);
        EXPECT_EQ(curve.Evaluate(1.0f), 1.0f);
        EXPECT_EQ(curve.EvaluateClamp(0.5f), 0.0f);
        EXPECT_EQ(curve.EvaluateWithoutCache(0.5f), 0.0f);
    }
    AnimationCurve negative = MakeCurve({{0, 0, 0, -kInfinity}, {1, 1, 0, 0}});
    EXPECT_FALSE(negative.Evaluate(0.5f) == 0.0f) << "-infinity is not a step";

    // Vector3f curves step component by component.
    AnimationCurveVec3 vectors;
    Vector3Keyframe left(0.0f, Vector3f(0, 0, 0));
    left.outSlope = Vector3f(kInfinity, 0, 0);
    vectors.GetKeys() = {left, Vector3Keyframe(1.0f, Vector3f(1, 1, 1))};
    EXPECT_TRUE(Near(vectors.EvaluateClamp(0.5f), Vector3f(0, 0.5f, 0.5f)));

    // A quaternion segment with one infinite component is constant in all four.
    for (bool stepped : {false, true})
    {
        // Only z of one slope is infinite, yet x, y and w must hold too, since stepping a single
        // component would mix two rotations. The smooth midpoint (0.5, 0.5, 0.5, 0.5) already has
        // length 1, so normalising would not change it.
        AnimationCurveQuat rotations;
        QuaternionKeyframe first(0.0f, Quaternionf(0, 0, 0, 1));
        QuaternionKeyframe second(1.0f, Quaternionf(1, 1, 1, 0));
        if (stepped)
            second.inSlope.z = kInfinity;
        rotations.GetKeys() = {first, second};
        const Quaternionf expected = stepped ? Quaternionf(0, 0, 0, 1) : Quaternionf(0.5f, 0.5f, 0.5f, 0.5f);
        const Quaternionf actual = rotations.EvaluateClamp(0.5f);
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(actual[c], expected[c]) << "stepped " << stepped << " component " << c;
    }
}

// The order of the cases matters, because they share one curve and its cache: 0.5 goes back across
// the pair of keys at time 1, 1.5 goes forward across it, and the closing 1.0 is exactly the start
// of the segment that 1.5 used. Time 1 has to give 2, not the 1 that ends the segment before.
TEST(AnimationCurveTest, OfEqualKeyTimesTheLastStartsTheNextSegment)
{
    AnimationCurve curve = MakeCurve({{0, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 0, 0}, {2, 3, 0, 0}});
    struct Case
    {
        float t, expected;
    } cases[] = {{1.0f, 2.0f}, {0.5f, 0.5f}, {1.5f, 2.5f}, {1.0f, 2.0f}};
    for (const Case& c : cases)
    {
        EXPECT_FLOAT_EQ(curve.Evaluate(c.t), c.expected) << c.t;
        EXPECT_FLOAT_EQ(curve.EvaluateWithoutCache(c.t), c.expected) << c.t;
    }
}

TEST(AnimationCurveTest, CurvesWithoutAPeriodGiveSafeValues)
{
    AnimationCurve empty;
    EXPECT_EQ(empty.Evaluate(1.0f), 0.0f);
    EXPECT_EQ(empty.EvaluateClamp(1.0f), 0.0f);
    // The range of no keys is inverted, lowest above highest, so merging it with another range by
    // minimum and maximum leaves the other as it was.
    EXPECT_EQ(empty.GetRange(), std::make_pair(kInfinity, -kInfinity));
    AnimationCurveQuat emptyRotation;
    EXPECT_EQ(emptyRotation.EvaluateClamp(0.0f), Quaternionf(0, 0, 0, 0));

    AnimationCurve single = MakeCurve({{3, 7, 1, 1}}, kInfinityRepeat, kInfinityPingPong);
    for (float t : {-100.0f, 3.0f, 100.0f})
        EXPECT_EQ(single.Evaluate(t), 7.0f) << t;

    // Every key at one time: wrapping has a period of 0 and gives the first key.
    for (int mode : {kInfinityRepeat, kInfinityPingPong})
    {
        // Among equal times the last key would win and give 6, but with a period of 0 the first
        // key's 5 is used. There is no remainder to take, so WrapTime answers with the first key's
        // time.
        AnimationCurve flat = MakeCurve({{1, 5, 0, 0}, {1, 6, 0, 0}}, mode, mode);
        for (float t : {3.0f, -2.0f})
        {
            EXPECT_EQ(flat.Evaluate(t), 5.0f) << "mode " << mode << " t " << t;
            EXPECT_EQ(flat.EvaluateWithoutCache(t), 5.0f) << "mode " << mode << " t " << t;
            EXPECT_EQ(flat.WrapTime(t), 1.0f);
        }
    }
}

TEST(AnimationCurveTest, AddKeyKeepsTimeOrderAndRefusesATakenTime)
{
    AnimationCurve curve;
    // AddKey returns the index where the key lands: 1.0 takes 0, 0.0 goes before it at 0, 2.0 is
    // appended at 2, and 1.5 takes 2 and moves 2.0 to 3.
    EXPECT_EQ(curve.AddKey(Keyframe(1.0f, 10.0f)), 0);
    EXPECT_EQ(curve.AddKey(Keyframe(0.0f, 0.0f)), 0);
    EXPECT_EQ(curve.AddKey(Keyframe(2.0f, 20.0f)), 2);
    EXPECT_EQ(curve.AddKey(Keyframe(1.5f, 15.0f)), 2);
    // Both caches are filled here, as otherwise the checks for emptied caches would hold whatever
    // AddKey did.
    curve.Evaluate(0.5f);
    curve.EvaluateClamp(0.5f);

    // The refusal is -1, so the result cannot be used as an index unchecked. The key already at
    // 1.0 keeps its 10.
    EXPECT_EQ(curve.AddKey(Keyframe(1.0f, 99.0f)), -1);
    ASSERT_EQ(curve.GetKeyCount(), 4);
    const float times[] = {0.0f, 1.0f, 1.5f, 2.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(curve.GetKey(i).time, times[i]);
    EXPECT_EQ(curve.GetKey(1).value, 10.0f);
    EXPECT_EQ(curve.GetCache().time, kInfinity) << "a refused key still empties the caches";
    EXPECT_EQ(curve.GetClampCache().time, kInfinity);
    EXPECT_EQ(curve.GetRange(), std::make_pair(0.0f, 2.0f));
}

TEST(AnimationCurveTest, RepeatAndPingPong)
{
    // Repeat counts from the start of the period below t, so -0.25 becomes 0.75, where a plain
    // remainder would stay negative. PingPong folds at each multiple of the length: 1.25 becomes 2
    // - 1.25 = 0.75 and -0.25 becomes 0.25.
    struct Case
    {
        float t, length, repeat, pingPong;
    } cases[] = {
        {1.25f, 1.0f, 0.25f, 0.75f},
        {2.25f, 1.0f, 0.25f, 0.25f},
        {-0.25f, 1.0f, 0.75f, 0.25f},
        {0.5f, 2.0f, 0.5f, 0.5f},
    };
    for (const Case& c : cases)
    {
        EXPECT_FLOAT_EQ(Repeat(c.t, c.length), c.repeat) << c.t;
        EXPECT_FLOAT_EQ(PingPong(c.t, c.length), c.pingPong) << c.t;
    }
    // The end values are the first and last of the four, with the slopes between them. In the
    // second call both slopes are 1, and their terms of +0.125 and -0.125 cancel at the midpoint.
    EXPECT_FLOAT_EQ(HermiteInterpolate(0.5f, 0.0f, 0.0f, 0.0f, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ(HermiteInterpolate(0.5f, 0.0f, 1.0f, 1.0f, 1.0f), 0.5f);
}

// The stream form: count, keys back to back, the two modes.
TEST(AnimationCurveTest, AHandWrittenCurveReadsAndWritesBack)
{
    Bytes bytes;
    AppendInt(bytes, 2);
    for (float f : {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f, -0.5f})
        AppendFloat(bytes, f);
    AppendInt(bytes, kInfinityRepeat);
    AppendInt(bytes, kInfinityPingPong);

    // The target starts with keys, other modes and filled caches, and the error flag starts as
    // true, so anything the read fails to replace shows up.
    AnimationCurve curve = UnitCurve(kInfinityClamp, kInfinityClamp);
    curve.Evaluate(0.5f);
    curve.EvaluateClamp(0.5f);
    ByteStream stream(bytes);
    bool error = true;
    EXPECT_EQ(stream.ReadField(curve, 0, &error), static_cast<int>(bytes.size()));
    EXPECT_FALSE(error);
    ASSERT_EQ(curve.GetKeyCount(), 2);
    EXPECT_EQ(curve.GetKey(1).time, 1.0f);
    EXPECT_EQ(curve.GetKey(1).inSlope, 0.5f);
    EXPECT_EQ(curve.GetKey(1).outSlope, -0.5f);
    EXPECT_EQ(curve.GetPreInfinity(), kInfinityRepeat);
    EXPECT_EQ(curve.GetPostInfinity(), kInfinityPingPong);
    EXPECT_EQ(curve.GetCache().time, kInfinity) << "reading empties the caches";
    EXPECT_EQ(curve.GetClampCache().time, kInfinity);
    EXPECT_EQ(WriteFieldBytes(curve), bytes);
}

// Writes two keys and reads them back. The second key's out slope is the last value before the
// modes, so it comes back right only if the fields before it line up; the first key's stays zero,
// as the constructor left it. A failed ASSERT ends this helper alone, and the caller goes on to
// the next type.
template <class T> void ExpectKeyBlockSize(const T& value, int keySize)
{
    AnimationCurveTpl<T> curve;
    curve.GetKeys() = {KeyframeTpl<T>(0.0f, value), KeyframeTpl<T>(1.0f, value)};
    curve.GetKeys()[1].outSlope = value;
    Bytes bytes = WriteFieldBytes(curve);
    EXPECT_EQ(bytes.size(), static_cast<size_t>(4 + 2 * keySize + 8));
    AnimationCurveTpl<T> read;
    ByteStream stream(bytes);
    EXPECT_EQ(stream.ReadField(read), static_cast<int>(bytes.size()));
    ASSERT_EQ(read.GetKeyCount(), 2);
    EXPECT_TRUE(read.GetKey(1).outSlope == value);
    EXPECT_TRUE(read.GetKey(0).outSlope == CurveZeroValue<T>());
}

TEST(AnimationCurveTest, KeyBlocksAreUnpaddedFloats)
{
    // A key is a time and three values, so the sizes are 4 + 3 * 4 = 16, 4 + 3 * 12 = 40 and 4 + 3
    // * 16 = 52 bytes.
    ExpectKeyBlockSize(2.5f, 16);
    ExpectKeyBlockSize(Vector3f(1, 2, 3), 40);
    ExpectKeyBlockSize(Quaternionf(1, 2, 3, 4), 52);
}

template <class T> void ExpectCurveTypeTree(const char* valueType)
{
    SCOPED_TRACE(valueType);
    AnimationCurveTpl<T> curve;
    TypeTree tree;
    TypeTreeTransfer transfer(tree, 0, nullptr, 0);
    transfer.Transfer(curve, "curve");
    EXPECT_EQ(tree.m_Type, "AnimationCurve");
    EXPECT_EQ(tree.m_Version, 2);
    struct Node
    {
        const char* path;
        const char* type;
    } nodes[] = {
        {"m_Curve", "set"},
        {"m_Curve.Array.size", "SInt32"},
        {"m_Curve.Array.data", "Keyframe"},
        {"m_Curve.Array.data.time", "float"},
        {"m_Curve.Array.data.value", valueType},
        {"m_Curve.Array.data.inSlope", valueType},
        {"m_Curve.Array.data.outSlope", valueType},
        {"m_PreInfinity", "int"},
        {"m_PostInfinity", "int"},
    };
    for (const Node& n : nodes)
    {
        const TypeTree* node = FindTypeTreeNodeByPath(tree, n.path);
        ASSERT_NE(node, nullptr) << n.path;
        EXPECT_EQ(node->m_Type, n.type) << n.path;
    }
    // These pointers are used unchecked, because the loop above has already left the helper if one
    // of the paths is missing.
    for (const char* flagged : {"m_Curve", "m_PreInfinity", "m_PostInfinity"})
        EXPECT_TRUE(FindTypeTreeNodeByPath(tree, flagged)->m_MetaFlag & kTransferInternalField) << flagged;
}

TEST(AnimationCurveTest, TypeTreeNamesTheKeyContainerSet)
{
    ExpectCurveTypeTree<float>("float");
    ExpectCurveTypeTree<Vector3f>("Vector3f");
    ExpectCurveTypeTree<Quaternionf>("Quaternionf");
}

// A key count that the bytes cannot hold is refused before the keys are
// sized (a count of 0x7fffffff would ask for 100 GB of quaternion keys).
TEST(AnimationCurveTest, CorruptKeyCountsAreRefusedBeforeSizing)
{
    // In the last case 3 keys of 52 bytes need 156, while 2 * 52 + 8 = 112 bytes follow the count.
    // The limit therefore has to be worked out from the size of a key, as one byte for each key
    // would let this count through.
    struct Case
    {
        const char* name;
        std::int32_t count;
        int keysPresent;
    } cases[] = {
        {"negative", -1, 1},
        {"huge", 0x7fffffff, 1},
        {"one too many", 3, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes bytes;
        AppendInt(bytes, c.count);
        for (int k = 0; k < c.keysPresent * 13; ++k)
            AppendFloat(bytes, 1.0f);
        AppendInt(bytes, 0);
        AppendInt(bytes, 0);
        AnimationCurveQuat curve;
        // Four keys beforehand show that a refused read leaves the curve empty and does not keep
        // the old keys.
        curve.GetKeys().resize(4);
        ByteStream stream(bytes);
        bool error = false;
        stream.ReadField(curve, 0, &error);
        EXPECT_TRUE(error);
        EXPECT_EQ(curve.GetKeyCount(), 0);
    }
}
