// CPU skinning: the blend of one, two and four bones, the data kinds, the
// bounds, and each skinning routine against the portable loops.

#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshSkinning.h"
#include "Runtime/Filters/Mesh/SkinVertices.h"
#include "Runtime/Math/Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
Matrix4x4f Translation(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetTranslate(Vector3f(x, y, z));
    return m;
}

Matrix4x4f Identity()
{
    Matrix4x4f m;
    m.SetIdentity();
    return m;
}

// Vertices of floats: position, normal, then `words` words.
struct PackedFixture
{
    // Builds everything a skinning routine reads from one seeded generator, so two fixtures made
    // with the same arguments in one build hold the same numbers. The stride is counted in floats:
    // with normals and 2 words it is 6 + 2 = 8.
    PackedFixture(int count, bool normals, int words, int bones, int boneCount)
        : stride((normals ? 6 : 3) + words), vertexCount(count)
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> value(-2.0f, 2.0f);
        std::uniform_real_distribution<float> weight(0.0f, 1.0f);
        input.resize(static_cast<size_t>(count * stride));
        for (float& f : input)
            f = value(random);
        for (int i = 0; i < boneCount; ++i)
        {
            Matrix4x4f m;
            // The x scale lies between 1 and 2 while y and z stay at 1, so the bones stretch as
            // well as turn and normals change length under them.
            m.SetTRS(Vector3f(value(random), value(random), value(random)),
                     QuaternionNormalizeSafe(
                         Quaternionf(value(random), value(random), value(random), value(random))),
                     Vector3f(1.0f + weight(random), 1.0f, 1.0f));
            palette.push_back(m);
        }
        std::uniform_int_distribution<int> bone(0, boneCount - 1);
        // Runs up to and including count, so each influence array has one entry more than there
        // are vertices. Mesh::GetBoneInfluences gives its one-bone and two-bone arrays the same
        // extra entry.
        for (int i = 0; i <= count; ++i)
        {
            ones.push_back(bone(random));
            const float w = weight(random);
            twos.push_back(BoneInfluence2{{w, 1.0f - w}, {bone(random), bone(random)}});
            BoneInfluence four;
            for (int k = 0; k < 4; ++k)
            {
                // Four quarters add up to exactly 1 in floating point.
                four.weight[k] = 0.25f;
                four.boneIndex[k] = bone(random);
            }
            fours.push_back(four);
        }
        (void)bones;
    }

    // Picks the array whose element type fits the bone count; a count other than 1 or 2 gets the
    // four-bone array. The pointer belongs to the fixture and must not outlive it.
    const void* Influences(int bones) const
    {
        return bones == 1   ? static_cast<const void*>(ones.data())
               : bones == 2 ? static_cast<const void*>(twos.data())
                            : static_cast<const void*>(fours.data());
    }

    // A job through the portable loop (bounds asked for).
    std::vector<float> Portable(int bones, bool normals, int words) const
    {
        // The inputs stay within -2 to 2, so -99 marks a float that was not written. The direct
        // routine's output starts with the same value, and a float written by just one side shows
        // up as a mismatch.
        std::vector<float> out(input.size(), -99.0f);
        SkinMeshInfo job;
        job.baseMatrix = Identity();
        job.boneMatrices = palette.data();
        job.bonesPerVertex = bones;
        job.influences = Influences(bones);
        job.boneCount = static_cast<int>(palette.size());
        job.inVertices = input.data();
        job.outVertices = out.data();
        // The job counts in bytes and the fixture in floats: 8 floats give a stride of 32.
        job.inStride = job.outStride = stride * 4;
        job.skinNormals = normals;
        job.normalOffset = 12;
        // The copied words follow the normal if there is one, else the position. With normals and
        // 2 words that is offset 24 and size 8, which ends at the stride of 32.
        job.copyOffset = normals ? 24 : 12;
        job.copySize = words * 4;
        AABB bounds;
        job.boundsOutput = &bounds;
        job.vertexCount = vertexCount;
        SkinMesh(job);
        return out;
    }

    // In floats, not bytes.
    int stride;
    int vertexCount;
    std::vector<float> input;
    std::vector<Matrix4x4f> palette;
    std::vector<int> ones;
    std::vector<BoneInfluence2> twos;
    std::vector<BoneInfluence> fours;
};

// Calls each routine directly and runs the same data through SkinMesh with a bounds request. The
// odd count of 37 vertices leaves a remainder for a loop that takes them in pairs or fours.
TEST(SkinVerticesTest, EachRoutineMatchesThePortableLoop)
{
    struct Case
    {
        // The fields after the routine must describe the vertex layout it expects; the Copy4Ints
        // variants are paired with 4 words, the others with 2.
        SkinVerticesRoutine routine;
        int bones;
        bool normals;
        int words;
        const char* name;
    };
    const Case cases[] = {
        {&s_SkinVertices, 1, true, 2, "s_SkinVertices"},
        {&s_SkinVertices2Bones, 2, true, 2, "s_SkinVertices2Bones"},
        {&s_SkinVertices2Bones_Copy4Ints, 2, true, 4, "s_SkinVertices2Bones_Copy4Ints"},
        {&s_SkinVertices2Bones_NoNormals, 2, false, 2, "s_SkinVertices2Bones_NoNormals"},
        {&s_SkinVertices2Bones_NoNormals_Copy4Ints, 2, false, 4, "s_SkinVertices2Bones_NoNormals_Copy4Ints"},
        {&s_SkinVertices4Bones, 4, true, 2, "s_SkinVertices4Bones"},
        {&s_SkinVertices4Bones_Copy4Ints, 4, true, 4, "s_SkinVertices4Bones_Copy4Ints"},
    };
    for (const Case& c : cases)
    {
        const PackedFixture f(37, c.normals, c.words, c.bones, 5);
        std::vector<float> routine(f.input.size(), -99.0f);
        // The input is given as a begin and an end pointer instead of a vertex count, and the last
        // argument counts 4-byte words.
        c.routine(f.palette.data(), f.input.data(), f.input.data() + f.input.size(), f.Influences(c.bones),
                  routine.data(), c.words);
        const std::vector<float> portable = f.Portable(c.bones, c.normals, c.words);
        // The tolerance grows with the value: 1e-5 near 0 and 4e-5 near 3. The first mismatch ends
        // the whole test, so later routines are not tried.
        for (size_t i = 0; i < routine.size(); ++i)
            ASSERT_NEAR(routine[i], portable[i], 1e-5f * (1.0f + std::fabs(portable[i])))
                << c.name << " " << i;
    }
}

// One vertex: position, normal, uv (2 words), tangent: stride 48.
struct OneVertexJob
{
    // Points the job at this object's own arrays, so a copy would still refer to the original.
    // Each test must still set bonesPerVertex and influences. The uv sits at 24 to 32 and the
    // tangent at 32 to 48.
    OneVertexJob()
    {
        job.baseMatrix = Identity();
        job.boneMatrices = bones;
        job.boneCount = 2;
        job.inVertices = in;
        job.outVertices = out;
        job.inStride = job.outStride = 48;
        job.normalOffset = 12;
        job.tangentOffset = 32;
        job.copyOffset = 24;
        job.copySize = 8;
        job.skinNormals = true;
        job.vertexCount = 1;
        for (float& f : out)
            f = -99.0f;
    }
    Matrix4x4f bones[2] = {Identity(), Identity()};
    // Position (1, 0, 0), normal (0, 1, 0), uv (0.25, 0.5), then the tangent (1, 0, 0) with its
    // sign -1 in the fourth float.
    float in[12] = {1, 0, 0, 0, 1, 0, 0.25f, 0.5f, 1, 0, 0, -1};
    float out[12];
    SkinMeshInfo job;
};

TEST(SkinMeshTest, BlendsByTheWeightsWithoutRenormalising)
{
    OneVertexJob v;
    v.bones[1] = Translation(4, 0, 0);
    Matrix4x4f turn;
    // A quarter turn about z takes the position (1, 0, 0) to (0, 1, 0); the other bone moves it to
    // (5, 0, 0).
    turn.SetTRS(Vector3f(0, 0, 0), AxisAngleToQuaternion(Vector3f(0, 0, 1), 3.14159265f / 2.0f),
                Vector3f(1, 1, 1));
    v.bones[0] = turn;
    // The second entry is the extra one past the only vertex and has no weight.
    const BoneInfluence2 two[2] = {{{0.75f, 0.25f}, {0, 1}}, {{0, 0}, {0, 1}}};
    v.job.bonesPerVertex = 2;
    v.job.influences = two;
    v.job.skinTangents = true;
    SkinMesh(v.job);
    // 0.75 * (0, 1, 0) + 0.25 * (5, 0, 0)
    EXPECT_NEAR(v.out[0], 1.25f, 1e-5f);
    EXPECT_NEAR(v.out[1], 0.75f, 1e-5f);
    // The normal (0, 1, 0) turns to (-1, 0, 0) by 0.75 and stays by 0.25:
    // length below 1, kept as it is.
    EXPECT_NEAR(v.out[3], -0.75f, 1e-5f);
    // The length is sqrt(0.5625 + 0.0625), about 0.79. Renormalising would give about -0.95 and
    // 0.32 instead.
    EXPECT_NEAR(v.out[4], 0.25f, 1e-5f);
    EXPECT_EQ(v.out[6], 0.25f);
    EXPECT_EQ(v.out[7], 0.5f);
    // The tangent's sign comes through unchanged, not weighted or turned.
    EXPECT_EQ(v.out[11], -1.0f);
}

TEST(SkinMeshTest, TangentSignSurvivesAMirroringBone)
{
    OneVertexJob v;
    // Mirrors x, so position and tangent both flip from 1 to -1 in x, while the sign in out[11]
    // must stay as it was.
    v.bones[0].SetScale(Vector3f(-1, 1, 1));
    const int one[2] = {0, 0};
    v.job.bonesPerVertex = 1;
    v.job.influences = one;
    v.job.skinTangents = true;
    SkinMesh(v.job);
    EXPECT_EQ(v.out[0], -1.0f);
    EXPECT_EQ(v.out[8], -1.0f);
    EXPECT_EQ(v.out[11], -1.0f);
}

// Reaches the empty case in two ways: no vertices with a valid bone count, and one vertex with 3
// bones, a count that SkinMesh does not skin.
TEST(SkinMeshTest, NothingToSkinLeavesTheOutputAndGivesTheEmptyBox)
{
    for (const int bonesPerVertex : {1, 3})
    {
        OneVertexJob v;
        const int one[2] = {0, 0};
        v.job.bonesPerVertex = bonesPerVertex;
        v.job.influences = one;
        v.job.vertexCount = bonesPerVertex == 1 ? 0 : 1;
        // Starts as a real box, so the check below proves that SkinMesh overwrote it with the
        // inverted, empty one.
        AABB bounds(Vector3f(1, 1, 1), Vector3f(1, 1, 1));
        v.job.boundsOutput = &bounds;
        SkinMesh(v.job);
        EXPECT_EQ(v.out[0], -99.0f);
        EXPECT_EQ(bounds.GetExtent().x, -HUGE_VALF);
    }
}

TEST(SkinMeshTest, BoundsAndTheRoutineAgree)
{
    PackedFixture f(20, true, 2, 2, 4);
    std::vector<float> fast(f.input.size(), -99.0f);
    SkinMeshInfo job;
    // A base matrix other than the identity shows that both paths apply it on top of the bones.
    job.baseMatrix = Translation(1, 2, 3);
    job.boneMatrices = f.palette.data();
    job.bonesPerVertex = 2;
    job.influences = f.Influences(2);
    job.boneCount = 4;
    job.inVertices = f.input.data();
    job.outVertices = fast.data();
    job.inStride = job.outStride = 32;
    job.copyOffset = 24;
    job.copySize = 8;
    job.skinNormals = true;
    job.vertexCount = 20;
    SkinMesh(job);
    std::vector<float> slow(f.input.size(), -99.0f);
    job.outVertices = slow.data();
    AABB bounds;
    // The only changes for the second run are the output array and this request for bounds.
    job.boundsOutput = &bounds;
    SkinMesh(job);
    MinMaxAABB expected;
    for (size_t i = 0; i < fast.size(); ++i)
        ASSERT_NEAR(fast[i], slow[i], 1e-4f) << i;
    // The expected box is built from the second run's own positions, 8 floats apart, which is why
    // it can be compared exactly while the two outputs need a tolerance.
    for (int v = 0; v < 20; ++v)
        expected.Encapsulate(Vector3f(slow[v * 8], slow[v * 8 + 1], slow[v * 8 + 2]));
    EXPECT_EQ(bounds.GetCenter(), expected.GetCenter());
    EXPECT_EQ(bounds.GetExtent(), expected.GetExtent());
}
} // namespace
