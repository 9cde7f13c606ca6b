// The clip: its range, its modified-clip callback, its stream form (plain and
// compressed, by hand and through the serialized-file writer and loader),
// its type tree and its references.

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Tests/Runtime/Animation/AnimationTestSupport.h"
#include "Tests/TestSupport/DataFolderFixture.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Builds small clips from the curve and event helpers and checks what a clip does with them: the
// time range it computes and keeps, the callback it fires on change and destruction, and the bytes
// it reads and writes. FillClip gives the file round trip, the negative-time test and the type
// tree test a clip with known contents. Both fixtures hold a ClipCallbackScope, which routes the
// shared clip callback into gCallbacks, so the counters start from zero in each test. Some tests
// work on byte buffers in memory; AnimationClipFileTest also writes a data folder and loads the
// clip back from it.
constexpr float kInf = std::numeric_limits<float>::infinity();

// The user count is copied at the time of the call, because a destroyed clip's user list can no
// longer be asked once DeleteObject returns.
struct CallbackRecord
{
    int calls = 0;
    AnimationClip* lastClip = nullptr;
    size_t lastUserCount = 0;
};
// Global because the callback is a plain function that receives only the clip and its users, with
// no room for a pointer to the test.
CallbackRecord gCallbacks;

void RecordClipCallback(AnimationClip* clip, AnimationClip::UserList& users)
{
    ++gCallbacks.calls;
    gCallbacks.lastClip = clip;
    gCallbacks.lastUserCount = users.Size();
}

// Registers the classes and records the modified-clip callback for the
// lifetime of a test; the previous callback comes back afterwards.
class ClipCallbackScope
{
public:
    // The record is cleared before the callback goes in, so counts left by an earlier test cannot
    // leak into this one.
    ClipCallbackScope()
    {
        RegisterAllClasses();
        Object::InitializeAllClasses();
        gCallbacks = CallbackRecord();
        m_Previous = AnimationClip::SetDidModifyClipCallback(&RecordClipCallback);
    }
    // Puts the saved callback back whatever the test installed meanwhile, including the null one
    // set by the callback test.
    ~ClipCallbackScope() { AnimationClip::SetDidModifyClipCallback(m_Previous); }
    // A copy would put the previous callback back a second time, possibly while another scope is
    // still recording.
    ClipCallbackScope(const ClipCallbackScope&) = delete;
    ClipCallbackScope& operator=(const ClipCallbackScope&) = delete;

private:
    AnimationClip::DidModifyClipCallback m_Previous = nullptr;
};

class AnimationClipTest : public ::testing::Test
{
protected:
    ClipCallbackScope m_Callbacks;
};

// The caller owns the clip and ends it with DeleteObject. Creation already awakens the clip, so
// each call counts as one callback while the recorder is installed.
AnimationClip* NewClip(const char* name = "Walk")
{
    auto* clip = CreateObjectFromCode<AnimationClip>();
    clip->SetName(name);
    return clip;
}

// Makes one key per time, each a unit quaternion turning about y. The angle fed to sin and cos
// starts at 0.1 and grows by 0.2, so times {0, 0.5, 1} get 0.1, 0.3 and 0.5, and no two
// neighbouring keys are equal.
QuaternionCurve RotationCurve(const char* path, std::initializer_list<float> times)
{
    QuaternionCurve record;
    record.path = path;
    float angle = 0.1f;
    for (float t : times)
    {
        QuaternionKeyframe key(t, Quaternionf(0.0f, std::sin(angle), 0.0f, std::cos(angle)));
        key.inSlope = Quaternionf(0.0f, 0.4f, 0.0f, -0.1f);
        key.outSlope = Quaternionf(0.0f, 0.4f, 0.0f, -0.1f);
        record.curve.GetKeys().push_back(key);
        angle += 0.2f;
    }
    return record;
}

// Serves for scale curves as well, since both lists hold Vector3Curve records. The two keys differ
// in every component, so a swapped key or axis shows.
Vector3Curve PositionCurve(const char* path, float start, float end)
{
    Vector3Curve record;
    record.path = path;
    record.curve.GetKeys() = {Vector3Keyframe(start, Vector3f(0, 1, 2)),
                              Vector3Keyframe(end, Vector3f(3, 4, 5))};
    return record;
}

FloatCurve IntensityCurve(float start, float end)
{
    FloatCurve record;
    record.path = "Light";
    record.attribute = "m_Intensity";
    record.classID = 108;
    // Each key lists time, value, in-slope and out-slope. The two infinity modes differ, so a
    // reader that swapped them would be caught.
    record.curve = MakeCurve({{start, 0, 0, 1}, {end, 2, 1, 0}}, kInfinityRepeat, kInfinityPingPong);
    return record;
}

AnimationEvent Event(float time, const char* function)
{
    AnimationEvent event;
    event.time = time;
    event.functionName = function;
    return event;
}

// A clip with one of everything, its rotation curves starting at first.
void FillClip(AnimationClip& clip, float first)
{
    // With first = 0 the arm spans 0 to 1 and the leg 0.25 to 2; the other curves and the events
    // stay within 0 to 2, which makes the clip's range (0, 2). With first = -0.5 the arm starts at
    // -0.5 and the leg at -0.25.
    clip.GetRotationCurves() = {RotationCurve("Root/Arm", {first, 0.5f, 1.0f}),
                                RotationCurve("Root/Leg", {first + 0.25f, 2.0f})};
    clip.GetPositionCurves() = {PositionCurve("Root", 0.0f, 1.5f)};
    clip.GetScaleCurves() = {PositionCurve("Root/Arm", 0.25f, 0.75f)};
    clip.GetFloatCurves() = {IntensityCurve(0.0f, 2.0f)};
    AnimationEvent step = Event(0.25f, "Step");
    step.data = "left";
    step.floatParameter = 1.5f;
    step.intParameter = 3;
    step.messageOptions = 1;
    clip.GetEvents() = {step, Event(1.75f, "Land")};
    clip.SetSampleRate(30.0f);
    clip.SetWrapMode(2);
}
} // namespace

TEST_F(AnimationClipTest, RangeCoversCurvesAndEvents)
{
    // Each row fills a fresh clip and names the range it must report. A lone event at 2.5 gives a
    // range of zero length, while a clip without keys or events falls back to 0 to 1.
    struct Case
    {
        const char* name;
        void (*fill)(AnimationClip&);
        std::pair<float, float> range;
    } cases[] = {
        {"one event", [](AnimationClip& c) { c.GetEvents() = {Event(2.5f, "Hit")}; }, {2.5f, 2.5f}},
        {"position curve and a later event",
         [](AnimationClip& c)
         {
             c.GetPositionCurves() = {PositionCurve("Root", 0.0f, 1.0f)};
             c.GetEvents() = {Event(3.0f, "Hit")};
         },
         {0.0f, 3.0f}},
        {"nothing", [](AnimationClip&) {}, {0.0f, 1.0f}},
        {"empty curves only", [](AnimationClip& c) { c.GetFloatCurves().resize(2); }, {0.0f, 1.0f}},
        {"every list",
         [](AnimationClip& c)
         {
             // The earliest time comes from the rotation curve and the latest from the float
             // curve: the minimum of -0.5, 0 and 1 is -0.5, the maximum of 0.5, 1 and 4 is 4.
             c.GetRotationCurves() = {RotationCurve("A", {-0.5f, 0.5f})};
             c.GetScaleCurves() = {PositionCurve("B", 0.0f, 1.0f)};
             c.GetFloatCurves() = {IntensityCurve(1.0f, 4.0f)};
         },
         {-0.5f, 4.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AnimationClip* clip = NewClip();
        c.fill(*clip);
        EXPECT_EQ(clip->GetRange(), c.range);
        DeleteObject(clip);
    }

    // The range is kept until the clip is modified.
    AnimationClip* clip = NewClip();
    clip->GetPositionCurves() = {PositionCurve("Root", 0.0f, 1.0f)};
    EXPECT_EQ(clip->GetRange(), std::make_pair(0.0f, 1.0f));
    // Editing a key through the reference does not tell the clip, so the old end of 1 is still
    // reported until Awaken drops the kept range.
    clip->GetPositionCurves()[0].curve.GetKey(1).time = 5.0f;
    EXPECT_EQ(clip->GetRange(), std::make_pair(0.0f, 1.0f));
    clip->Awaken(kAwakenLoadedFromFile);
    EXPECT_EQ(clip->GetRange(), std::make_pair(0.0f, 5.0f));
    DeleteObject(clip);
}

TEST_F(AnimationClipTest, TheCallbackHearsOfChangesAndDestructionOnlyWhenRegistered)
{
    AnimationClip* clip = NewClip();
    EXPECT_EQ(gCallbacks.calls, 1) << "creation awakens the clip";
    // The nodes carry no state; the recording callback only counts them, so a null owner is enough
    // here.
    ListNode<AnimationState> first(nullptr), second(nullptr);
    clip->GetUsers().PushBack(first);
    clip->GetUsers().PushBack(second);

    clip->ClipWasModified();
    EXPECT_EQ(gCallbacks.calls, 2);
    EXPECT_EQ(gCallbacks.lastClip, clip);
    EXPECT_EQ(gCallbacks.lastUserCount, 2u);
    clip->Awaken(kAwakenLoadedFromFile);
    EXPECT_EQ(gCallbacks.calls, 3);

    DeleteObject(clip);
    EXPECT_EQ(gCallbacks.calls, 4);
    EXPECT_EQ(gCallbacks.lastClip, nullptr) << "destruction tells the states to drop the clip";
    // The count is still 2 in this last call, so the callback runs before the nodes are unlinked.
    // That order lets states react to losing their clip while they are still in its list.
    EXPECT_EQ(gCallbacks.lastUserCount, 2u);
    EXPECT_FALSE(first.IsInList());
    EXPECT_FALSE(second.IsInList());

    // Without a callback a clip changes and dies quietly.
    AnimationClip::SetDidModifyClipCallback(nullptr);
    // Creation, change and deletion would each have added a call; the total stays at 4. The node
    // must still be unlinked, so that clean-up does not depend on the callback.
    clip = NewClip();
    clip->GetUsers().PushBack(first);
    clip->ClipWasModified();
    DeleteObject(clip);
    EXPECT_EQ(gCallbacks.calls, 4);
    EXPECT_FALSE(first.IsInList());
}

// A compressed clip written byte by byte: the plain rotation list it holds
// is dropped, the compressed one unpacked.
TEST_F(AnimationClipTest, AHandWrittenCompressedClipReads)
{
    // The fields are appended in stream order, with counts and padding spelled out. The final byte
    // count and each value checked below depend on that order.
    Bytes bytes;
    AppendString(bytes, "Walk");
    AppendBytes(bytes, {1, 0, 0, 0}); // m_Compressed, aligned
    // m_RotationCurves: one plain curve, dropped.
    AppendInt(bytes, 1);
    AppendInt(bytes, 1);
    // Thirteen floats make one key: the time, then four components each for value, in-slope and
    // out-slope.
    for (int i = 0; i < 13; ++i)
        AppendFloat(bytes, 9.0f);
    AppendBytes(bytes, Ints({2, 2}));
    AppendString(bytes, "dropped");
    // m_CompressedRotationCurves: one record.
    AppendInt(bytes, 1);
    AppendString(bytes, "Root/Arm");
    // The times are steps in hundredths of a second that add up: 0, then 0 + 50, then 50 + 50,
    // giving 0, 0.5 and 1. Three 6-bit items take 18 bits, hence 3 bytes and one byte of padding.
    AppendBytes(bytes, Ints({3, 3}));             // m_Times: 3 items, 3 bytes
    AppendBytes(bytes, {0x80, 0x2C, 0x03, 0x00}); // 0, 50, 50 in 6 bits
    AppendBytes(bytes, {6, 0, 0, 0});
    AppendBytes(bytes, Ints({3, 12})); // m_Values: 3 identities
    for (int i = 0; i < 3; ++i)
        AppendBytes(bytes, {0xFB, 0xF7, 0xDF, 0x7F});
    // After the item count come the range, 2, and the start, -1; the 24 items are packed in 18
    // bytes at 6 bits each.
    AppendInt(bytes, 24); // m_Slopes: 8 a key, in-slopes -1, out-slopes +1
    AppendFloat(bytes, 2.0f);
    AppendFloat(bytes, -1.0f);
    AppendInt(bytes, 18);
    // Twelve 6-bit items fill 9 bytes. Zero bits decode to the start, -1; all ones are 63 of 63
    // steps, so -1 + 2 = 1. The in-slopes of all three keys come first, then the out-slopes.
    AppendBytes(bytes, Bytes(9, 0x00));
    AppendBytes(bytes, Bytes(9, 0xFF));
    // Two zero bytes pad the 18 data bytes to 20; then comes the bit size, 6, with three bytes of
    // padding of its own.
    AppendBytes(bytes, {0, 0, 6, 0, 0, 0});
    AppendBytes(bytes, Ints({kInfinityRepeat, kInfinityPingPong}));
    AppendBytes(bytes, Ints({0, 0})); // position and scale curves
    // m_FloatCurves: one.
    AppendInt(bytes, 1);
    AppendInt(bytes, 1);
    for (float f : {0.5f, 2.0f, 0.0f, 0.0f})
        AppendFloat(bytes, f);
    AppendBytes(bytes, Ints({kInfinityClamp, kInfinityClamp}));
    AppendString(bytes, "m_Intensity");
    AppendString(bytes, "Light");
    // The class ID is followed by the script reference, whose two zeros mean no script.
    AppendBytes(bytes, Ints({108, 0, 0}));
    AppendFloat(bytes, 30.0f);
    AppendInt(bytes, 2);
    // m_Events: one.
    AppendInt(bytes, 1);
    AppendFloat(bytes, 0.25f);
    AppendString(bytes, "Step");
    AppendString(bytes, "left");
    AppendBytes(bytes, Ints({0, 0}));
    AppendFloat(bytes, 1.5f);
    // The integer parameter, then the message options.
    AppendBytes(bytes, Ints({3, 0}));

    AnimationClip* clip = NewClip("");
    ByteStream stream(bytes);
    // Starts as true so that the check below proves ReadObject cleared it.
    bool error = true;
    EXPECT_EQ(stream.ReadObject(*clip, 0, &error), static_cast<int>(bytes.size()));
    EXPECT_FALSE(error);
    EXPECT_STREQ(clip->GetName(), "Walk");
    EXPECT_TRUE(clip->GetCompressed());

    ASSERT_EQ(clip->GetRotationCurves().size(), 1u);
    const QuaternionCurve& rotation = clip->GetRotationCurves()[0];
    EXPECT_EQ(rotation.path, "Root/Arm");
    EXPECT_EQ(rotation.curve.GetPreInfinity(), kInfinityRepeat);
    EXPECT_EQ(rotation.curve.GetPostInfinity(), kInfinityPingPong);
    // An infinite cache time marks the cache as empty, so the first evaluation of an unpacked
    // curve cannot use a stale segment.
    EXPECT_EQ(rotation.curve.GetCache().time, kInf);
    ASSERT_EQ(rotation.curve.GetKeyCount(), 3);
    const float times[] = {0.0f, 0.5f, 1.0f};
    for (int k = 0; k < 3; ++k)
    {
        const QuaternionKeyframe& key = rotation.curve.GetKey(k);
        EXPECT_FLOAT_EQ(key.time, times[k]);
        // Four bytes hold a whole quaternion, too few for an exact identity: x comes back about
        // 0.002 below zero, so the components are compared within a tolerance.
        EXPECT_NEAR(key.value.x, -0.00196f, 1e-5f);
        EXPECT_NEAR(key.value.y, -0.00098f, 1e-5f);
        EXPECT_NEAR(key.value.w, 0.999997f, 1e-6f);
        EXPECT_TRUE(key.inSlope == Quaternionf(-1, -1, -1, -1));
        EXPECT_TRUE(key.outSlope == Quaternionf(1, 1, 1, 1));
    }

    ASSERT_EQ(clip->GetFloatCurves().size(), 1u);
    const FloatCurve& intensity = clip->GetFloatCurves()[0];
    EXPECT_EQ(intensity.attribute, "m_Intensity");
    EXPECT_EQ(intensity.path, "Light");
    EXPECT_EQ(intensity.classID, 108);
    EXPECT_EQ(intensity.curve.GetKey(0).value, 2.0f);
    EXPECT_EQ(clip->GetSampleRate(), 30.0f);
    EXPECT_EQ(clip->GetWrapMode(), 2);
    ASSERT_EQ(clip->GetEvents().size(), 1u);
    const AnimationEvent& event = clip->GetEvents()[0];
    EXPECT_EQ(event.time, 0.25f);
    EXPECT_EQ(event.functionName, "Step");
    EXPECT_EQ(event.data, "left");
    EXPECT_EQ(event.floatParameter, 1.5f);
    EXPECT_EQ(event.intParameter, 3);
    // The unpacked rotation keys set this range, from 0 to 1; the float key at 0.5 and the event
    // at 0.25 lie inside it.
    EXPECT_EQ(clip->GetRange(), std::make_pair(0.0f, 1.0f));

    // The same bytes as a plain clip: the compressed list is dropped.
    Bytes plain = bytes;
    // The name takes 8 bytes, 4 for its length and 4 for its letters, so byte 8 is the
    // m_Compressed flag.
    plain[8] = 0;
    AnimationClip* plainClip = NewClip("");
    ByteStream plainStream(plain);
    EXPECT_EQ(plainStream.ReadObject(*plainClip, 0, &error), static_cast<int>(plain.size()));
    EXPECT_FALSE(error);
    ASSERT_EQ(plainClip->GetRotationCurves().size(), 1u);
    EXPECT_EQ(plainClip->GetRotationCurves()[0].path, "dropped");
    EXPECT_EQ(plainClip->GetRotationCurves()[0].curve.GetKey(0).time, 9.0f);
    EXPECT_EQ(plainClip->GetFloatCurves().size(), 1u);
    DeleteObject(plainClip);

    // Written again, the plain list is empty and the compressed one holds the curve.
    Bytes written = WriteObjectBytes(*clip);
    // Keeps the slices below, which reach byte 20, inside the buffer.
    ASSERT_GT(written.size(), 24u);
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 12), Bytes(bytes.begin(), bytes.begin() + 12));
    // Bytes 0 to 11 are the name and the aligned flag. The next two integers are the counts of the
    // plain and the compressed rotation lists: 0 and 1.
    EXPECT_EQ(Bytes(written.begin() + 12, written.begin() + 20), Ints({0, 1}));
    DeleteObject(clip);
}

// Through the serialized-file writer and the persistent manager, as a level's
// clips load: plain clips come back exactly, compressed ones within their
// precision, and every load awakens the clip.
class AnimationClipFileTest : public DataFolderFixture
{
protected:
    // Writes the clip as the only object of its file, so its file ID is 1, then resolves that ID
    // through the persistent manager. The result is null if the load fails or yields another type;
    // otherwise the caller deletes it, and still owns the source.
    AnimationClip* WriteAndLoad(AnimationClip* clip, const std::string& file)
    {
        SerializedFileWriter writer;
        EXPECT_EQ(writer.AddObject(file, clip), 1);
        EXPECT_TRUE(writer.WriteDataFolder(m_Folder.Path()));
        const int loadedID = m_Manager->GetInstanceIDFromPathAndFileID(file, 1);
        return dynamic_object_cast<AnimationClip>(PPtr<Object>::FromInstanceID(loadedID).Get());
    }

    ClipCallbackScope m_Callbacks;
};

TEST_F(AnimationClipFileTest, PlainAndCompressedClipsRoundTrip)
{
    for (bool compressed : {false, true})
    {
        SCOPED_TRACE(compressed ? "compressed" : "plain");
        AnimationClip* source = NewClip();
        FillClip(*source, 0.0f);
        source->SetCompressed(compressed);
        // Read after the source is created, because its creation and awakening count as well.
        const int callsBefore = gCallbacks.calls;
        AnimationClip* loaded = WriteAndLoad(source, compressed ? "compressed.assets" : "plain.assets");
        ASSERT_NE(loaded, nullptr);
        // Were the source itself handed back, every comparison below would check it against itself
        // and pass.
        ASSERT_NE(loaded, source);
        EXPECT_GT(gCallbacks.calls, callsBefore) << "the load awakens the clip";

        EXPECT_STREQ(loaded->GetName(), "Walk");
        EXPECT_EQ(loaded->GetCompressed(), compressed);
        EXPECT_EQ(loaded->GetSampleRate(), 30.0f);
        EXPECT_EQ(loaded->GetWrapMode(), 2);
        ASSERT_EQ(loaded->GetRotationCurves().size(), 2u);
        for (size_t i = 0; i < 2; ++i)
        {
            const AnimationCurveQuat& a = source->GetRotationCurves()[i].curve;
            const AnimationCurveQuat& b = loaded->GetRotationCurves()[i].curve;
            EXPECT_EQ(loaded->GetRotationCurves()[i].path, source->GetRotationCurves()[i].path);
            ASSERT_EQ(b.GetKeyCount(), a.GetKeyCount());
            for (int k = 0; k < a.GetKeyCount(); ++k)
            {
                // A tolerance of 0 demands exact equality for the plain clip. Compressed times are
                // kept in hundredths of a second, so they get 0.01.
                EXPECT_NEAR(b.GetKey(k).time, a.GetKey(k).time, compressed ? 0.01f : 0.0f);
                for (int c = 0; c < 4; ++c)
                {
                    EXPECT_NEAR(b.GetKey(k).value[c], a.GetKey(k).value[c], compressed ? 5e-3f : 0.0f);
                    EXPECT_NEAR(b.GetKey(k).outSlope[c], a.GetKey(k).outSlope[c], compressed ? 0.01f : 0.0f);
                }
            }
        }
        // Compression touches the rotation curves only, so from here on both passes expect exact
        // values.
        ASSERT_EQ(loaded->GetPositionCurves().size(), 1u);
        EXPECT_EQ(loaded->GetPositionCurves()[0].path, "Root");
        EXPECT_TRUE(loaded->GetPositionCurves()[0].curve.GetKey(1).value == Vector3f(3, 4, 5));
        ASSERT_EQ(loaded->GetScaleCurves().size(), 1u);
        EXPECT_EQ(loaded->GetScaleCurves()[0].curve.GetKey(0).time, 0.25f);
        ASSERT_EQ(loaded->GetFloatCurves().size(), 1u);
        const FloatCurve& intensity = loaded->GetFloatCurves()[0];
        EXPECT_EQ(intensity.attribute, "m_Intensity");
        EXPECT_EQ(intensity.classID, 108);
        EXPECT_EQ(intensity.curve.GetPostInfinity(), kInfinityPingPong);
        EXPECT_EQ(intensity.curve.GetKey(1).inSlope, 1.0f);
        ASSERT_EQ(loaded->GetEvents().size(), 2u);
        EXPECT_EQ(loaded->GetEvents()[0].data, "left");
        EXPECT_EQ(loaded->GetEvents()[0].messageOptions, 1);
        EXPECT_EQ(loaded->GetEvents()[1].functionName, "Land");
        EXPECT_EQ(loaded->GetRange(), std::make_pair(0.0f, 2.0f));
        DeleteObject(loaded);
        DeleteObject(source);
    }
}

// Compressed curves cannot start before 0: the write says so once, however
// many curves do, and the loaded curves start at 0.
TEST_F(AnimationClipFileTest, NegativeKeyTimesAreReportedOncePerCompressedWrite)
{
    AnimationClip* source = NewClip("Jump");
    FillClip(*source, -0.5f); // both rotation curves start below 0
    source->SetCompressed(true);
    LogEntryCapture log;
    // Two writes with two offending curves each: one message per write gives 2, one per curve
    // would give 4.
    WriteObjectBytes(*source);
    WriteObjectBytes(*source);
    int messages = 0;
    for (const CapturedLogEntry& entry : log.Entries())
    {
        if (entry.message.find("contains negative time keys") == std::string::npos)
            continue;
        ++messages;
        EXPECT_EQ(entry.message,
                  "Animation Clip Jump contains negative time keys. This may cause your animation to "
                  "look wrong, as negative time keys are not supported in compressed animation clips!");
        EXPECT_EQ(entry.mode, kLogModeLog);
        EXPECT_EQ(entry.contextInstanceID, source->GetInstanceID());
        EXPECT_EQ(entry.file, "Runtime/Animation/AnimationClip");
        // The reported file and line are part of the expected entry, so a change to either in the
        // clip's logging has to be matched here.
        EXPECT_EQ(entry.line, 994);
    }
    EXPECT_EQ(messages, 2);

    source->SetCompressed(false);
    log.Clear();
    WriteObjectBytes(*source);
    EXPECT_EQ(log.Find("negative time keys"), nullptr) << "plain clips keep negative times";

    source->SetCompressed(true);
    AnimationClip* loaded = WriteAndLoad(source, "jump.assets");
    ASSERT_NE(loaded, nullptr);
    const AnimationCurveQuat& arm = loaded->GetRotationCurves()[0].curve;
    // The source times are -0.5, 0.5 and 1. The first is raised to 0 and the later steps of 1 and
    // 0.5 are kept, so the keys land at 0, 1 and 1.5: the whole curve moves later by half a
    // second.
    EXPECT_FLOAT_EQ(arm.GetKey(0).time, 0.0f);
    EXPECT_FLOAT_EQ(arm.GetKey(1).time, 1.0f);
    EXPECT_FLOAT_EQ(arm.GetKey(2).time, 1.5f);
    DeleteObject(loaded);
    DeleteObject(source);
}

// A compressed record whose arrays disagree is reported and left out; the
// clip's other curves load.
TEST_F(AnimationClipTest, ACorruptCompressedCurveIsLeftOut)
{
    AnimationClip* source = NewClip("Broken");
    source->GetRotationCurves() = {RotationCurve("Good", {0.0f, 1.0f}), RotationCurve("Bad", {0.0f, 1.0f})};
    source->SetCompressed(true);
    Bytes bytes = WriteObjectBytes(*source);
    DeleteObject(source);

    // The second record's m_Values count: 2 keys become 3.
    const Bytes badPath{3, 0, 0, 0, 'B', 'a', 'd', 0};
    auto at = std::search(bytes.begin(), bytes.end(), badPath.begin(), badPath.end());
    ASSERT_NE(at, bytes.end());
    // After the path, m_Times takes four groups of 4 bytes: its item count, its byte count, the
    // padded data and the padded bit size. The next integer is the item count of m_Values.
    const size_t valuesCount = static_cast<size_t>(at - bytes.begin()) + badPath.size() + 4 + 4 + 4 + 4;
    ASSERT_EQ(bytes[valuesCount], 2);
    // Only the item count changes, not the byte count behind it, so the reader still finds the
    // following fields in place and the stream is read to its end without an error.
    bytes[valuesCount] = 3;

    AnimationClip* clip = NewClip("Broken");
    LogEntryCapture log;
    ByteStream stream(bytes);
    bool error = true;
    EXPECT_EQ(stream.ReadObject(*clip, 0, &error), static_cast<int>(bytes.size()));
    EXPECT_FALSE(error);
    ASSERT_EQ(clip->GetRotationCurves().size(), 1u);
    EXPECT_EQ(clip->GetRotationCurves()[0].path, "Good");
    const CapturedLogEntry* entry = log.Find("corrupt compressed rotation curve for 'Bad'");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mode, kLogModeError);
    EXPECT_EQ(entry->contextInstanceID, clip->GetInstanceID());
    DeleteObject(clip);
}

TEST_F(AnimationClipTest, TypeTreeAndReferences)
{
    AnimationClip* clip = NewClip();
    FillClip(*clip, 0.0f);
    TypeTree tree;
    GenerateTypeTree(*clip, tree, 0);
    EXPECT_EQ(tree.m_Type, "AnimationClip");
    EXPECT_EQ(tree.m_Version, 3);
    // Pairs a path in the tree with the type name expected there. Array.data stands for the
    // element of a list, so one row covers the whole list.
    struct Node
    {
        const char* path;
        const char* type;
    } nodes[] = {
        {"m_Name", "string"},
        {"m_Compressed", "bool"},
        {"m_RotationCurves.Array.data", "QuaternionCurve"},
        {"m_RotationCurves.Array.data.curve", "AnimationCurve"},
        {"m_RotationCurves.Array.data.curve.m_Curve.Array.data.value", "Quaternionf"},
        {"m_RotationCurves.Array.data.path", "string"},
        {"m_CompressedRotationCurves.Array.data", "CompressedAnimationCurve"},
        {"m_CompressedRotationCurves.Array.data.m_Times", "PackedBitVector"},
        {"m_CompressedRotationCurves.Array.data.m_Slopes.m_Range", "float"},
        {"m_PositionCurves.Array.data", "Vector3Curve"},
        {"m_ScaleCurves.Array.data.curve.m_Curve.Array.data.inSlope", "Vector3f"},
        {"m_FloatCurves.Array.data", "FloatCurve"},
        {"m_FloatCurves.Array.data.attribute", "string"},
        {"m_FloatCurves.Array.data.classID", "int"},
        {"m_FloatCurves.Array.data.script", "PPtr<MonoScript>"},
        {"m_SampleRate", "float"},
        {"m_WrapMode", "int"},
        {"m_Events.Array.data", "AnimationEvent"},
        {"m_Events.Array.data.objectReferenceParameter", "PPtr<Object>"},
        {"m_Events.Array.data.messageOptions", "int"},
    };
    for (const Node& n : nodes)
    {
        const TypeTree* node = FindTypeTreeNodeByPath(tree, n.path);
        ASSERT_NE(node, nullptr) << n.path;
        EXPECT_EQ(node->m_Type, n.type) << n.path;
    }
    const TypeTree* compressedFlag = FindTypeTreeNodeByPath(tree, "m_Compressed");
    // With the align bit masked out, the compression mark must be the only flag left; the align
    // bit is then checked on its own.
    EXPECT_EQ(compressedFlag->m_MetaFlag & ~TransferMetaFlags(kTransferAlignAfter),
              TransferMetaFlags(kTransferCompressionMark));
    EXPECT_TRUE(compressedFlag->m_MetaFlag & kTransferAlignAfter);
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_Events")->m_Type, "vector");

    // The only references: each float curve's script and each event's object.
    struct Recorder : GenerateIDFunctor
    {
        // Notes each ID in visiting order and answers with the ID plus 1000, so a replaced
        // reference is easy to tell from an untouched one.
        int VisitReference(int instanceID, TransferMetaFlags) override
        {
            seen.push_back(instanceID);
            return instanceID + 1000;
        }
        std::vector<int> seen;
    } recorder;
    clip->GetFloatCurves()[0].script.SetInstanceID(11);
    clip->GetEvents()[1].objectReferenceParameter.SetInstanceID(22);
    PPtrRemapTransfer remap(0, true);
    remap.SetGenerateIDFunctor(&recorder);
    clip->TransferRemapPPtrs(remap);
    // The float curve's script comes first, then the events in order. The first event's unset
    // reference is visited too, as 0, which is why three IDs appear although only two were set.
    EXPECT_EQ(recorder.seen, (std::vector<int>{11, 0, 22}));
    // The answers are written back into the clip: 11 becomes 1011 and 22 becomes 1022.
    EXPECT_EQ(clip->GetFloatCurves()[0].script.GetInstanceID(), 1011);
    EXPECT_EQ(clip->GetEvents()[1].objectReferenceParameter.GetInstanceID(), 1022);
    DeleteObject(clip);
}
