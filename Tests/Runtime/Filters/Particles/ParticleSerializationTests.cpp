// The particle classes' stored layout: field names in order after the base
// class's, the type-tree versions, and values surviving a write and a read.

#include "Runtime/Serialize/BinaryReadTransfer.h"
#include "Runtime/Serialize/BinaryWriteTransfer.h"
#include "Runtime/Serialize/BlockMemoryCacher.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Tests/Runtime/Filters/Particles/ParticleFixture.h"

#include <string>
#include <vector>

namespace
{
// Adds nothing to the particle fixture but a suite name of its own. One test compares generated
// type trees with fixed lists, the other sends settings through a binary write and read in memory.
class ParticleSerializationTest : public ParticleTest
{
};

// Returns the names of the last count direct children, in order, so that a test can leave out what
// the base classes store first. With 25 children and a count of 20 the first 5 are dropped.
std::vector<std::string> LastChildNames(const TypeTree& tree, std::size_t count)
{
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(child.m_Name);
    // With fewer children than asked for, all names are returned. Without this check the end of
    // the erased range would lie before the start of the vector.
    if (names.size() > count)
        names.erase(names.begin(), names.end() - static_cast<std::ptrdiff_t>(count));
    return names;
}

// The part both emitter classes share. Names are compared letter by letter and in this order,
// including those with spaces or a question mark, so renaming or moving a stored field has to show
// up here.
const std::vector<std::string> kEmitterFields = {"m_Enabled",
                                                 "m_Emit",
                                                 "minSize",
                                                 "maxSize",
                                                 "minEnergy",
                                                 "maxEnergy",
                                                 "minEmission",
                                                 "maxEmission",
                                                 "worldVelocity",
                                                 "localVelocity",
                                                 "rndVelocity",
                                                 "emitterVelocityScale",
                                                 "tangentVelocity",
                                                 "angularVelocity",
                                                 "rndAngularVelocity",
                                                 "rndRotation",
                                                 "Simulate in Worldspace?",
                                                 "m_OneShot"};

// Takes the first list by value, so appending to it leaves the shared kEmitterFields as it was.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(ParticleSerializationTest, FieldsAreStoredInOrderUnderTheirNames)
{
    struct Case
    {
        int classID;
        int version;
        std::vector<std::string> fields;
    };
    // Each entry gives the type-tree version and the closing run of field names. A change to a
    // class's stored layout needs its entry changed as well.
    const Case cases[] = {
        {ClassID_EllipsoidParticleEmitter, 2, Concat(kEmitterFields, {"m_Ellipsoid", "m_MinEmitterRange"})},
        {ClassID_MeshParticleEmitter, 2,
         Concat(kEmitterFields, {"m_InterpolateTriangles", "m_Systematic", "m_MinNormalVelocity",
                                 "m_MaxNormalVelocity", "m_Mesh"})},
        {ClassID_ParticleAnimator,
         1,
         {"Does Animate Color?", "colorAnimation[0]", "colorAnimation[1]", "colorAnimation[2]",
          "colorAnimation[3]", "colorAnimation[4]", "worldRotationAxis", "localRotationAxis", "sizeGrow",
          "rndForce", "force", "damping", "stopSimulation", "autodestruct"}},
        {ClassID_ParticleRenderer,
         2,
         {"m_CameraVelocityScale", "m_StretchParticles", "m_LengthScale", "m_VelocityScale",
          "m_MaxParticleSize", "UV Animation"}},
        {ClassID_WorldParticleCollider,
         1,
         {"m_BounceFactor", "m_CollisionEnergyLoss", "m_CollidesWith", "m_SendCollisionMessage",
          "m_MinKillVelocity"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Object::ClassIDToString(c.classID));
        Object* object = Object::CreateByClassID(c.classID, 0, nullptr, kCreateObjectDefault);
        ASSERT_NE(object, nullptr);
        object->SetDefaultValues();
        TypeTree tree;
        GenerateTypeTree(*object, tree, 0);
        EXPECT_EQ(tree.m_Version, c.version);
        // The expected list's length decides how much of the tree is compared. A field added at
        // the end or inside this run shifts the names and fails; one added ahead of it goes
        // unnoticed.
        EXPECT_EQ(LastChildNames(tree, c.fields.size()), c.fields);
        DeleteObject(object);
    }
    Object* renderer = Object::CreateByClassID(ClassID_ParticleRenderer, 0, nullptr, kCreateObjectDefault);
    TypeTree tree;
    GenerateTypeTree(*renderer, tree, 0);
    // The name lists above cover direct children only. The UV settings are a nested struct, so its
    // type and a field inside it are looked up by a dotted path.
    const TypeTree* uv = FindTypeTreeNodeByPath(tree, "UV Animation");
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(uv->m_Type, "UVAnimation");
    EXPECT_NE(FindTypeTreeNodeByPath(tree, "UV Animation.x Tile"), nullptr);
    DeleteObject(renderer);
}

TEST_F(ParticleSerializationTest, SettingsSurviveAWriteAndARead)
{
    GameObject* go = MakeSystem(ClassID_EllipsoidParticleEmitter, {ClassID_ParticleAnimator});
    auto& emitter = *Get<EllipsoidParticleEmitter>(*go);
    emitter.minSize = 0.3f;
    emitter.maxEmission = 77.0f;
    emitter.useWorldSpace = false;
    emitter.oneShot = true;
    emitter.m_Ellipsoid = Vector3f(1, 2, 3);
    emitter.m_MinEmitterRange = 0.5f;
    BlockMemoryCacher memory(&GetQueltDefaultAllocator());
    BinaryWriteTransfer writer;
    writer.SetupWrite(memory, 0);
    emitter.TransferWrite(writer);
    // Gives the number of bytes written, which the reader needs as the end of its range. It has to
    // be called before the memory is read.
    const int size = writer.CompleteWriting();

    // A second, newly made system does the reading, so the writer's values can reach it only
    // through the stored bytes.
    GameObject* other = MakeSystem(ClassID_EllipsoidParticleEmitter);
    auto& reader = *Get<EllipsoidParticleEmitter>(*other);
    BinaryReadTransfer read;
    read.SetupRead(memory, 0, size, 0);
    reader.TransferRead(read);
    EXPECT_FALSE(read.HasError());
    // The game object link is part of the stored data, so the read left this component pointing at
    // the writer's object. Its real owner is set again here.
    reader.SetGameObjectInternal(other);
    // Exact comparison is right even for 0.3, which has no exact binary form: the float is stored
    // and loaded without any conversion.
    EXPECT_EQ(reader.minSize, 0.3f);
    EXPECT_EQ(reader.maxEmission, 77.0f);
    EXPECT_FALSE(reader.useWorldSpace);
    EXPECT_TRUE(reader.oneShot);
    EXPECT_EQ(reader.m_Ellipsoid, Vector3f(1, 2, 3));
    EXPECT_EQ(reader.m_MinEmitterRange, 0.5f);

    // The animator's autodestruct is stored as a bool.
    auto* animator = Get<ParticleAnimator>(*go);
    animator->SetAutodestruct(true);
    BinaryWriteTransfer animatorWriter;
    // A block of its own, so the animator's data starts at offset 0 and does not mix with the
    // emitter's.
    BlockMemoryCacher animatorMemory(&GetQueltDefaultAllocator());
    animatorWriter.SetupWrite(animatorMemory, 0);
    animator->TransferWrite(animatorWriter);
    const int animatorSize = animatorWriter.CompleteWriting();
    // The second system was made without an animator, so one is added to do the reading.
    auto* loaded = AddComponent<ParticleAnimator>(*other);
    BinaryReadTransfer animatorRead;
    animatorRead.SetupRead(animatorMemory, 0, animatorSize, 0);
    loaded->TransferRead(animatorRead);
    loaded->SetGameObjectInternal(other);
    // The bool tells only on from off. A stored true comes back as the armed state in an animator
    // that had not been switched on before.
    EXPECT_EQ(loaded->GetAutodestruct(), kParticleAutodestructArmed);
}
} // namespace
