// The state packers of observed components: a transform and a rigid body
// round-tripping from one object to another, a transform that moved by less
// than its epsilons sending nothing, and a script packing itself through the
// managed stream, which no longer reaches the packer after the call.

#include "External/NetworkKit/BitStream.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Network/PackStateSpecialized.h"
#include "Runtime/Network/StatePacker.h"
#include "Tests/Runtime/Mono/ScriptBehaviourFixture.h"
#include "Tests/TestSupport/ConsoleCapture.h"

#include <cstdint>
#include <vector>

using RakNet::BitStream;

namespace
{
// "QueltTests.NetworkTestHooks::PackInt": packs an int through the stream's
// packer and returns what the packer left in it; -1 for a stream that no
// longer reaches a packer.
std::int32_t NetworkTestHooks_PackInt(MonoObject* stream, std::int32_t value)
{
    // The managed stream keeps the address of its native packer in m_Ptr. Mono copies the field's
    // value into the local pointer, so the field must stay pointer-sized.
    MonoClassField* field = mono_class_get_field_from_name(mono_object_get_class(stream), "m_Ptr");
    StatePacker* packer = nullptr;
    mono_field_get_value(stream, field, &packer);
    if (packer == nullptr)
        return -1;
    // Whether this writes or reads depends on the packer. When it reads, the parameter is
    // overwritten, and returning it hands the value to the script.
    packer->PackInt(value);
    return value;
}

class StatePackers : public ScriptBehaviourTest
{
protected:
    void SetUp() override
    {
        ScriptBehaviourTest::SetUp();
        // Mono finds the function by its full managed name, so it has to be registered before a
        // script first calls it. The cast drops all type checking: the signature must match the
        // managed declaration.
        mono_add_internal_call("QueltTests.NetworkTestHooks::PackInt",
                               reinterpret_cast<void*>(&NetworkTestHooks_PackInt));
        Rigidbody::PostInitializeClass();
        Collider::PostInitializeClass();
        GameObject::InitializeMessageHandlers();
        // Physics has to be running before the manager is created and before any test makes a
        // collider or rigid body.
        ASSERT_TRUE(InitializePhysics());
        physics = CreateObjectFromCode<PhysicsManager>();
        // Code that looks up the physics manager goes through this table, so the entry is set
        // before Awaken.
        SetManagerPtrInTable(kManagerPhysicsManager, physics);
        physics->Awaken(kAwakenFromCode);
    }
    void TearDown() override
    {
        // The objects go first, while physics still runs, so that bodies and colliders are not
        // released after the shutdown.
        objects.reset();
        // Clears the entry so that the table does not keep a pointer into a finished test.
        SetManagerPtrInTable(kManagerPhysicsManager, nullptr);
        CleanupPhysics();
        ScriptBehaviourTest::TearDown();
    }

    static Transform& MakeTransform(const Vector3f& position, const Quaternionf& rotation,
                                    const Vector3f& scale)
    {
        Transform& transform = *CreateGameObject("Moving", {ClassID_Transform})->QueryComponent<Transform>();
        transform.SetLocalTRS(position, rotation, scale);
        return transform;
    }

    PhysicsManager* physics = nullptr;
};

// Compares each component by itself, so the tolerance bounds the error per axis and not the
// distance.
void ExpectNear(const Vector3f& a, const Vector3f& b, float tolerance, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// The state of some object's stream, and the image the sender keeps.
struct SentState
{
    BitStream stream;
    // Holds the state as last sent and is passed as the previous state when the next one is
    // packed.
    std::vector<std::uint8_t> image;
    bool changed = false;
};
} // namespace

TEST_F(StatePackers, ATransformRoundTripsAndSmallMovesSendNothing)
{
    // The squares add up to 0.01 + 0.49 + 0.04 + 0.36 = 0.9, so the values are normalised first to
    // give a valid rotation.
    const Quaternionf rotation = QuaternionNormalizeSafe(Quaternionf(0.1f, 0.7f, -0.2f, 0.6f));
    Transform& sender = MakeTransform(Vector3f(1, 2, 3), rotation, Vector3f(1, 2, 0.5f));
    // Starts with other values in position, rotation and scale, so equality afterwards can only
    // come from the stream.
    Transform& receiver = MakeTransform(Vector3f::zero, Quaternionf::identity, Vector3f::one);

    SentState first;
    {
        StatePacker packer(first.stream, &first.image, nullptr, 0, false);
        first.changed = PackTransformState(sender, packer);
    }
    EXPECT_TRUE(first.changed);
    std::vector<std::uint8_t> received;
    {
        BitStream in(first.stream.GetData(), first.stream.GetNumberOfBytesUsed());
        // The reader also starts without a previous state. Both sides must start from the same
        // one, since an unchanged float is sent as a 0 bit and filled in from there.
        StatePacker packer(in, &received, nullptr, 0, true);
        UnpackTransformState(receiver, packer);
        EXPECT_TRUE(packer.ReadOK());
    }
    // Exact comparison is right here: a changed float is sent with its full 32 bits and is not
    // rounded.
    EXPECT_EQ(receiver.GetLocalPosition(), Vector3f(1, 2, 3));
    EXPECT_EQ(receiver.GetLocalRotation(), sender.GetLocalRotation());
    EXPECT_EQ(receiver.GetLocalScale(), Vector3f(1, 2, 0.5f));
    // Equal images on both sides are what the next delta relies on.
    EXPECT_EQ(received, first.image);

    // Moves below the epsilons: nothing changed, ten 0 bits.
    sender.SetLocalTRS(Vector3f(1.000005f, 2, 3),
                       Quaternionf(rotation.x + 0.00005f, rotation.y, rotation.z, rotation.w),
                       Vector3f(1, 2.000005f, 0.5f));
    BitStream second;
    std::vector<std::uint8_t> next;
    StatePacker packer(second, &next, first.image.data(), static_cast<std::uint32_t>(first.image.size()),
                       false);
    EXPECT_FALSE(PackTransformState(sender, packer));
    // Three floats for position, four for rotation and three for scale, each a single 0 bit.
    EXPECT_EQ(second.GetNumberOfBitsUsed(), 10u);
    // The new image keeps the old values, not the slightly moved ones. Small moves therefore add
    // up against the last value sent instead of being lost one by one.
    EXPECT_EQ(next, first.image);
}

TEST_F(StatePackers, ARigidbodyRoundTrips)
{
    GameObject* a = CreateGameObject("A", {ClassID_Transform});
    a->QueryComponent<Transform>()->SetPosition(Vector3f(1, 5, 0));
    // Added before the rigid body, so that the body has a shape from the start.
    AddComponent<SphereCollider>(*a);
    Rigidbody& from = *AddComponent<Rigidbody>(*a);
    from.SetVelocity(Vector3f(0, 2, -1));
    from.SetAngularVelocity(Vector3f(0.5f, 0, 0));
    GameObject* b = CreateGameObject("B", {ClassID_Transform});
    AddComponent<SphereCollider>(*b);
    Rigidbody& to = *AddComponent<Rigidbody>(*b);

    BitStream stream;
    {
        StatePacker packer(stream, false);
        EXPECT_TRUE(PackRigidbodyState(from, packer));
    }
    // Position, velocity and angular velocity take three floats each and the rotation four: 13 x
    // 32 = 416 bits, with no changed bits.
    EXPECT_EQ(stream.GetNumberOfBitsUsed(), 13u * 32u);
    BitStream in(stream.GetData(), stream.GetNumberOfBytesUsed());
    StatePacker packer(in, true);
    // The same function packs and unpacks a body; the packer's reading flag sets the direction. A
    // transform has a separate function for reading.
    PackRigidbodyState(to, packer);
    EXPECT_TRUE(packer.ReadOK());
    // The values come back out of the physics body after being set there, so they are compared
    // within a tolerance and not exactly.
    ExpectNear(to.GetPosition(), from.GetPosition(), 1e-6f, "position");
    ExpectNear(to.GetVelocity(), Vector3f(0, 2, -1), 1e-5f, "velocity");
    ExpectNear(to.GetAngularVelocity(), Vector3f(0.5f, 0, 0), 1e-5f, "angular velocity");
    EXPECT_NEAR(to.GetRotation().w, from.GetRotation().w, 1e-6f);
}

TEST_F(StatePackers, AScriptPacksItselfThroughTheStreamForThatCallOnly)
{
    MonoBehaviour* script = MakeBehaviour(MakeScript("StatePackingScript"), kAwakenFromCode);
    // The script keeps the last value it read in a static: start from its initial one.
    MonoClass* klass = TestClass("StatePackingScript");
    // Static fields belong to a class within a domain, so Mono needs the vtable of that pair to
    // reach them.
    MonoVTable* statics = mono_class_vtable(mono_domain_get(), klass);
    int initial = 42;
    mono_field_static_set_value(statics, mono_class_get_field_from_name(klass, "value"), &initial);
    NetworkMessageInfo info;
    info.timeStamp = 2.5;
    info.sender = 3;

    BitStream stream;
    {
        StatePacker packer(stream, false);
        EXPECT_TRUE(PackScriptState(*script, packer, info));
    }
    EXPECT_EQ(Take(), "StatePackingScript.Serialize 3 2.5 42");
    // Only the script's int is in the stream. Sender and time are handed to the script from info
    // and are not packed.
    EXPECT_EQ(stream.GetNumberOfBitsUsed(), 32u);

    // The stream the script kept reaches no packer now.
    MonoObject* kept = nullptr;
    mono_field_static_get_value(statics, mono_class_get_field_from_name(klass, "kept"), &kept);
    ASSERT_NE(kept, nullptr);
    // The packer was a local of the block above and is gone by now. The stream's pointer must be
    // cleared when the call returns, or a script that kept the stream would reach a dead object.
    EXPECT_EQ(NetworkTestHooks_PackInt(kept, 1), -1);

    // Reading: the script gets the value from the stream.
    BitStream in;
    // Written without a packer: 32 plain bits are all that an int takes when there is no previous
    // state.
    in.Write<std::int32_t>(77);
    StatePacker reader(in, true);
    // The script runs the same method for both directions. Its log now shows 77 in place of 42, so
    // the value it passed in was replaced by the one read.
    PackScriptState(*script, reader, info);
    EXPECT_TRUE(reader.ReadOK());
    EXPECT_EQ(Take(), "StatePackingScript.Serialize 3 2.5 77");

    // Nothing without the method, or while the game object is inactive.
    MonoBehaviour* plain = MakeBehaviour(MakeScript("RpcReceiver"), kAwakenFromCode);
    BitStream none;
    StatePacker writer(none, false);
    EXPECT_FALSE(PackScriptState(*plain, writer, info));
    script->GetGameObject().Deactivate(kDeactivateOrdinary);
    // The script has the method and packed with it above, so the inactive game object is the only
    // reason for the false.
    EXPECT_FALSE(PackScriptState(*script, writer, info));
    // The two calls share one writer, so this covers both: neither the script without the method
    // nor the inactive one left a bit behind.
    EXPECT_EQ(none.GetNumberOfBitsUsed(), 0u);
    EXPECT_EQ(Take(), "");
}

TEST_F(StatePackers, AScriptExceptionIsLoggedAndWhatWasPackedCounts)
{
    MonoBehaviour* script = MakeBehaviour(MakeScript("ThrowingStatePacker"), kAwakenFromCode);
    ConsoleCapture quiet;
    LogEntryCapture log;
    BitStream stream;
    StatePacker packer(stream, false);
    // True despite the exception: the result follows what reached the stream, and the script
    // packed an int before it threw.
    EXPECT_TRUE(PackScriptState(*script, packer, NetworkMessageInfo()));
    const CapturedLogEntry* entry = log.Find("serialize");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->contextInstanceID, script->GetInstanceID());
    // The 32 bits packed before the exception stay in the stream; nothing is rolled back.
    EXPECT_EQ(stream.GetNumberOfBitsUsed(), 32u);
}
