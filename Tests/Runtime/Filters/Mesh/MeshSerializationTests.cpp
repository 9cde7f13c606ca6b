// The mesh's stream form: plain and packed, written and read back, a packed
// record laid out by hand, and damaged records refused.

#include "Runtime/Filters/Mesh/CompressedMesh.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/FuzzCorpus.h"
#include "Tools/Fuzz/MeshFuzzInput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Builds stream bytes field by field, little-endian.
struct MeshBytes
{
    // Align counts from the start of this buffer, so a record has to be built here from its first
    // byte.
    std::vector<uint8_t> data;

    MeshBytes& U8(uint8_t v)
    {
        data.push_back(v);
        return *this;
    }
    MeshBytes& U32(uint32_t v)
    {
        // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    MeshBytes& F(float v)
    {
        uint32_t u;
        // Copies the bits of the float and does not convert its value, so 1.0 is written as 00 00
        // 80 3F.
        std::memcpy(&u, &v, 4);
        return U32(u);
    }
    MeshBytes& Align()
    {
        // Adds zeros up to the next multiple of four: 5 bytes grow to 8, while 8 stay as they are.
        while (data.size() % 4 != 0)
            data.push_back(0);
        return *this;
    }
    MeshBytes& String(const std::string& s)
    {
        // The length counts only the characters, not the padding: "Hand" is a length of 4 and four
        // bytes, with no padding.
        U32(static_cast<uint32_t>(s.size()));
        data.insert(data.end(), s.begin(), s.end());
        return Align();
    }
    MeshBytes& ByteArray(const std::vector<uint8_t>& b)
    {
        U32(static_cast<uint32_t>(b.size()));
        data.insert(data.end(), b.begin(), b.end());
        return Align();
    }
    MeshBytes& FloatVector(uint32_t items, float range, float start, const std::vector<uint8_t>& bits,
                           uint8_t bitSize)
    {
        // A packed float is start plus its integer times range / (2^bitSize - 1). The bit size is
        // a single byte padded to four, so an empty vector takes 4 + 4 + 4 + 4 + 4 = 20 bytes.
        U32(items).F(range).F(start).ByteArray(bits);
        return U8(bitSize).Align();
    }
    MeshBytes& IntVector(uint32_t items, const std::vector<uint8_t>& bits, uint8_t bitSize)
    {
        // Like the float vector but without range and start, so an empty one takes 12 bytes.
        U32(items).ByteArray(bits);
        return U8(bitSize).Align();
    }
    MeshBytes& EmptyCompressedMesh()
    {
        // The stream has no tags, so the order counts: five float vectors, then five integer ones,
        // in all 5 x 20 + 5 x 12 = 160 bytes when empty.
        for (int i = 0; i < 5; ++i)
            FloatVector(0, 0, 0, {}, 0);
        for (int i = 0; i < 5; ++i)
            IntVector(0, {}, 0);
        return *this;
    }
};

// The fixture owns every mesh made through New or Read and deletes them after the test, so tests
// can return early from an ASSERT without freeing anything.
class MeshStreamTest : public ::testing::Test
{
protected:
    void SetUp() override { RegisterAllClassesOnce(); }
    void TearDown() override
    {
        for (Mesh* m : meshes)
            DeleteObject(m);
    }

    Mesh* New()
    {
        Mesh* m = static_cast<Mesh*>(Object::CreateByClassID(ClassID_Mesh, 0, nullptr, kCreateObjectDefault));
        meshes.push_back(m);
        return m;
    }

    // The bytes read into a new mesh; clean is whether the read had no error
    // and ended at the end.
    Mesh* Read(const std::vector<uint8_t>& bytes, bool* clean = nullptr)
    {
        Mesh* m = nullptr;
        bool ok = meshfuzz::Read(bytes.data(), static_cast<int>(bytes.size()), m);
        // Kept whatever the result was, since a refused record still gives a mesh that the tests
        // inspect and that has to be deleted.
        meshes.push_back(m);
        if (clean != nullptr)
            *clean = ok;
        return m;
    }

    // A quad in two sub-meshes with every channel, skin and collision data.
    Mesh* MakeFull()
    {
        // The second seed is the full mesh, so this depends on the order of the seeds. Tests also
        // count on its six vertices, two sub-meshes, two bind poses and the name Seed.
        std::vector<std::vector<uint8_t>> seeds = MakeMeshFuzzSeeds();
        bool clean = false;
        Mesh* m = Read(seeds[1], &clean);
        EXPECT_TRUE(clean);
        return m;
    }

    std::vector<Mesh*> meshes;
};
} // namespace

TEST_F(MeshStreamTest, AnEmptyMeshWrites292BytesAfterItsName)
{
    Mesh* mesh = New();
    mesh->SetName("");
    std::vector<uint8_t> bytes = meshfuzz::Write(*mesh);
    // The 292 bytes are 8 for the flag and the sub-mesh count, 48 for the sub-mesh, 4 for the
    // compression level, 32 for eight empty plain fields, 160 for the packed part, 24 for the box
    // and 16 for the last four words.
    EXPECT_EQ(bytes.size(), 4u + 292u);
    MeshBytes expected;
    expected.String("").U32(1).U32(1);
    // A sub-mesh is six integers and six floats, 48 bytes. A zero float has the same bytes as a
    // zero integer, so one loop does for both.
    for (int i = 0; i < 12; ++i)
        expected.U32(0); // the empty sub-mesh
    expected.U8(0).Align();
    for (int i = 0; i < 8; ++i)
        expected.U32(0);
    expected.EmptyCompressedMesh();
    for (int i = 0; i < 6; ++i)
        expected.F(0);
    // The first three words are the colour count, the collision index count and the collision
    // vertex count.
    expected.U32(0).U32(0).U32(0).U32(0);
    EXPECT_EQ(bytes, expected.data);
}

TEST_F(MeshStreamTest, PlainMeshesReadBackAsTheyWereWritten)
{
    Mesh* mesh = MakeFull();
    std::vector<uint8_t> first = meshfuzz::Write(*mesh);
    bool clean = false;
    Mesh* copy = Read(first, &clean);
    ASSERT_TRUE(clean);
    // Comparing the bytes of a second write covers every stored field at once, with no need for a
    // check on each.
    EXPECT_EQ(meshfuzz::Write(*copy), first);
    EXPECT_EQ(copy->GetSubMeshCount(), 2);
    // The field is kept as a number: 2 must not come back as a plain true.
    EXPECT_EQ(copy->GetSubMeshes()[1].isTriStrip, 2u);
    EXPECT_EQ(copy->GetCollisionTriangles(), mesh->GetCollisionTriangles());
    EXPECT_EQ(copy->GetCollisionVertexCount(), 6);
    // Sized exactly: no spare capacity.
    EXPECT_EQ(copy->GetVertices().capacity(), copy->GetVertices().size());
    EXPECT_EQ(copy->GetIndexBuffer().capacity(), copy->GetIndexBuffer().size());
    EXPECT_EQ(copy->GetSkin().capacity(), copy->GetSkin().size());
    EXPECT_EQ(copy->GetColors().capacity(), copy->GetColors().size());

    // Three index bytes: one byte of padding before the vertices.
    Mesh* odd = New();
    odd->SetName("");
    // Three bytes are not whole 16-bit indices, but this mesh is only written, never read back.
    odd->GetIndexBuffer() = {1, 2, 3};
    std::vector<uint8_t> bytes = meshfuzz::Write(*odd);
    // The count sits at byte 64 and the three index bytes at 68 to 70. Byte 71 is the padding,
    // which is the count's place plus 7, and the vertex count follows at 72.
    const size_t indexCountAt = 4 + 4 + 4 + 48 + 4; // empty name, flag, sub-meshes, compression
    uint32_t count;
    std::memcpy(&count, &bytes[indexCountAt], 4);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(bytes[indexCountAt + 7], 0);
    std::memcpy(&count, &bytes[indexCountAt + 8], 4);
    EXPECT_EQ(count, 0u) << "the vertex count follows the padding";
}

TEST_F(MeshStreamTest, PackedMeshesReadBackWithinTheirQuantisation)
{
    for (int level : {1, 2, 3})
    {
        Mesh* mesh = MakeFull();
        // Any level above zero makes the write use the packed form.
        mesh->SetMeshCompression(level);
        std::vector<uint8_t> bytes = meshfuzz::Write(*mesh);
        bool clean = false;
        Mesh* copy = Read(bytes, &clean);
        ASSERT_TRUE(clean) << level;
        ASSERT_EQ(copy->GetVertexCount(), mesh->GetVertexCount());
        // Indices are packed as whole numbers, so they come back exactly, unlike the vertex
        // channels.
        EXPECT_EQ(copy->GetIndexBuffer(), mesh->GetIndexBuffer());
        EXPECT_EQ(copy->GetColors().size(), 6u);
        EXPECT_EQ(copy->GetBindPose().size(), 2u);
        for (int i = 0; i < mesh->GetVertexCount(); ++i)
        {
            // One step is 2 / 1048575, about 0.000002.
            const float positionStep = 2.0f / ((1 << 20) - 1); // range 2 in 20 bits
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(copy->GetVertices()[i][c], mesh->GetVertices()[i][c], positionStep);
            EXPECT_NEAR(copy->GetUV()[i].x, mesh->GetUV()[i].x, 2.0f / 65535 * 2);
            EXPECT_NEAR(copy->GetUV1()[i].y, mesh->GetUV1()[i].y, 2.0f / 65535 * 2);
            // Only x and y of a normal are packed and z is worked out from them and a sign, so the
            // error may be much larger than for positions.
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(copy->GetNormals()[i][c], mesh->GetNormals()[i][c], 0.02f);
            // The w of a tangent is stored as a sign, so it is compared exactly.
            EXPECT_EQ(copy->GetTangents()[i].w, mesh->GetTangents()[i].w);
            // Weights are kept in steps of 1/31, and the two quanta add up to 31.
            EXPECT_FLOAT_EQ(copy->GetSkin()[i].weight[0], 18.0f / 31.0f);
            EXPECT_FLOAT_EQ(copy->GetSkin()[i].weight[1], 13.0f / 31.0f);
            EXPECT_EQ(copy->GetSkin()[i].boneIndex[1], mesh->GetSkin()[i].boneIndex[1]);
        }
        // The plain fields of a packed mesh are empty in the stream.
        EXPECT_EQ(bytes[8 + 4 + 4 + 2 * 48 + 4], 0) << "no index bytes";
    }
}

TEST_F(MeshStreamTest, PackedChannelsFollowTheirRules)
{
    // Fill sets the channels of a fresh mesh. Check then sees both sides: the packed form, for bit
    // sizes and stored numbers, and the mesh unpacked from it.
    struct Case
    {
        const char* what;
        std::function<void(Mesh&)> fill;
        std::function<void(const CompressedMesh&, Mesh&)> check;
    };
    const Case cases[] = {
        {"UVs spanning 4 units take 18 bits",
         [](Mesh& m) {
             // Four units in 18 bits and a quarter in 14 give about the same step: 4 / 2^18 and
             // 0.25 / 2^14 are both 1/65536.
             m.GetUV() = {{0, 0}, {4, 1}};
         },
         [](const CompressedMesh& c, Mesh&) { EXPECT_EQ(c.m_UV.m_BitSize, 18); }},
        {"UVs spanning a quarter take 14 bits",
         [](Mesh& m) {
             m.GetUV() = {{0, 0}, {0.25f, 0.1f}};
         },
         [](const CompressedMesh& c, Mesh&) { EXPECT_EQ(c.m_UV.m_BitSize, 14); }},
        {"equal UVs take no bits and come back equal",
         [](Mesh& m) {
             // With a range of zero the start value alone gives every item back, so no bits are
             // needed.
             m.GetUV() = {{0.5f, 0.5f}, {0.5f, 0.5f}};
         },
         [](const CompressedMesh& c, Mesh& m)
         {
             EXPECT_EQ(c.m_UV.m_BitSize, 0);
             EXPECT_EQ(m.GetUV()[1].y, 0.5f);
         }},
        {"a normal down the negative z",
         [](Mesh& m) {
             // Both normals have x and y of zero, so only the sign bit tells them apart.
             m.GetNormals() = {{0, 0, -1}, {0, 0, 1}};
         },
         [](const CompressedMesh& c, Mesh& m)
         {
             EXPECT_EQ(c.m_NormalSigns.m_NumItems, 2u);
             EXPECT_EQ(m.GetNormals()[0].z, -1.0f);
             EXPECT_EQ(m.GetNormals()[1].z, 1.0f);
         }},
        {"skin weights in quanta of 31",
         [](Mesh& m)
         {
             BoneInfluence one, two, three, four;
             one.weight[0] = 1;
             one.boneIndex[0] = 5;
             two.weight[0] = 0.6f, two.weight[1] = 0.4f;
             three.weight[0] = 0.5f, three.weight[1] = 0.3f, three.weight[2] = 0.2f;
             // The fourth weight is zero here, but unpacking gives it the leftover 1/31, so its
             // bone index has to survive as well.
             three.boneIndex[3] = 7;
             four.weight[0] = 0.4f, four.weight[1] = 0.3f, four.weight[2] = 0.2f, four.weight[3] = 0.1f;
             four.boneIndex[3] = 3;
             m.GetVertices().resize(4);
             m.GetSkin() = {one, two, three, four};
             // Eight bind poses, so that the highest bone index used, 7, is still in range.
             m.GetBindPose().resize(8);
         },
         [](const CompressedMesh& c, Mesh& m)
         {
             std::vector<uint32_t> quanta;
             c.m_Weights.UnpackInts(quanta);
             // A vertex stores quanta until they add up to 31, and at most three of them. The
             // weight 0.6 gives 18 (18.6 cut down) and its partner takes the remaining 13. For the
             // last vertex 12 + 9 + 6 = 27 are stored, and the fourth weight is the missing 4.
             EXPECT_EQ(quanta, (std::vector<uint32_t>{31, 18, 13, 15, 9, 6, 12, 9, 6}));
             const float expected[4][4] = {{31, 0, 0, 0}, {18, 13, 0, 0}, {15, 9, 6, 1}, {12, 9, 6, 4}};
             for (int v = 0; v < 4; ++v)
                 for (int k = 0; k < 4; ++k)
                     EXPECT_FLOAT_EQ(m.GetSkin()[v].weight[k], expected[v][k] / 31.0f) << v << " " << k;
             EXPECT_EQ(m.GetSkin()[0].boneIndex[0], 5);
             EXPECT_EQ(m.GetSkin()[2].boneIndex[3], 7);
             EXPECT_EQ(m.GetSkin()[3].boneIndex[3], 3);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Mesh* mesh = New();
        // Two vertices match the two entries the other cases fill in; the skin case resizes to
        // four itself.
        mesh->GetVertices().resize(2);
        c.fill(*mesh);
        CompressedMesh packed;
        // Packs and unpacks directly without a stream, so the packed fields can be looked at.
        packed.Compress(*mesh, 1);
        Mesh* out = New();
        std::string why;
        ASSERT_TRUE(packed.Decompress(*out, why)) << why;
        c.check(packed, *out);
    }

    // UV1 without UV0 packs no UVs and says so.
    Mesh* mesh = New();
    mesh->GetVertices().resize(1);
    mesh->GetUV1() = {{1, 1}};
    ConsoleCapture console;
    CompressedMesh packed;
    packed.Compress(*mesh, 1);
    EXPECT_EQ(packed.m_UV.m_NumItems, 0u);
    EXPECT_TRUE(console.Contains("only have a UV1 channel")) << console.Text();
}

TEST_F(MeshStreamTest, APackedMeshLaidOutByHandReads)
{
    // Two vertices (0, 0, 0) and (8, 8, 8) in 1 bit each, one triangle of
    // indices 0, 1, 1 in 1 bit each, normals (0, 0, -1) and (0, 0, 1).
    MeshBytes b;
    // After the name come the flag and a sub-mesh count of one.
    b.String("Hand").U32(1).U32(1);
    b.U32(0).U32(3).U32(0).U32(1).U32(0).U32(2); // sub-mesh: 3 indices, 1 triangle, vertices 0..1
    for (int i = 0; i < 6; ++i)
        b.F(0);
    b.U8(1).Align(); // level 1
    for (int i = 0; i < 8; ++i)
        b.U32(0);                      // plain fields empty
    b.FloatVector(6, 8, 0, {0x38}, 1); // 0 0 0 1 1 1
    b.FloatVector(0, 0, 0, {}, 0);     // UV
    b.FloatVector(0, 0, 0, {}, 0);     // bind poses
    // Two numbers for each of the two normals. With x and y at 0 the length of z must be 1, and
    // the signs further down choose -1 or 1.
    b.FloatVector(4, 0, 0, {}, 0);     // normal x, y all 0
    b.FloatVector(0, 0, 0, {}, 0);     // tangents
    b.IntVector(0, {}, 0);             // weights
    b.IntVector(2, {0x02}, 1);         // normal signs 0, 1
    b.IntVector(0, {}, 0);             // tangent signs
    b.IntVector(0, {}, 0);             // bone indices
    b.IntVector(3, {0x06}, 1);         // triangles 0, 1, 1
    for (int i = 0; i < 6; ++i)
        b.F(1); // local box
    b.U32(0).U32(0).U32(0).U32(0);
    bool clean = false;
    Mesh* mesh = Read(b.data, &clean);
    ASSERT_TRUE(clean);
    ASSERT_EQ(mesh->GetVertexCount(), 2);
    // One bit over a range of 8 has a step of 8 / (2 - 1) = 8, so a bit is either 0 or 8. The bits
    // are taken from the lowest up: 0x38 is 0 0 0 1 1 1.
    EXPECT_EQ(mesh->GetVertices()[0], Vector3f(0, 0, 0));
    EXPECT_EQ(mesh->GetVertices()[1], Vector3f(8, 8, 8));
    // The one-bit indices 0 1 1 (0x06 from the lowest bit) are widened to 16 bits each, low byte
    // first.
    EXPECT_EQ(mesh->GetIndexBuffer(), (std::vector<uint8_t>{0, 0, 1, 0, 1, 0}));
    EXPECT_EQ(mesh->GetNormals()[0], Vector3f(0, 0, -1));
    EXPECT_EQ(mesh->GetNormals()[1], Vector3f(0, 0, 1));
    // The box is the stored one and is not worked out from the vertices, whose middle would be (4,
    // 4, 4).
    EXPECT_EQ(mesh->GetLocalAABB().m_Center, Vector3f(1, 1, 1));
}

TEST_F(MeshStreamTest, DamagedRecordsLoadEmptyWithTheirReason)
{
    struct Case
    {
        const char* reason;
        std::function<void(Mesh&)> damage;
        // Above zero, the mesh is written packed at this level, and zero writes it plain. The
        // negative values each select a patch made to the bytes after writing.
        int level;
    };
    // The start byte 0xFFFFFFF0 lies so near the top of 32 bits that adding the length of the
    // indices can wrap round to a small number, so that case shows the range check is not fooled
    // by the wrap.
    const Case cases[] = {
        {"per-vertex array", [](Mesh& m) { m.GetNormals().pop_back(); }, 0},
        {"leaves the index buffer", [](Mesh& m) { m.GetSubMeshes()[1].indexCount = 40; }, 0},
        {"leaves the index buffer", [](Mesh& m) { m.GetSubMeshes()[1].firstByte = 0xFFFFFFF0u; }, 0},
        {"an index passes the vertices", [](Mesh& m) { m.GetIndexBuffer()[0] = 6; }, 0},
        {"whole indices", [](Mesh& m) { m.GetIndexBuffer().push_back(0); }, 0},
        {"collision indices are not in threes", [](Mesh& m) { m.RebuildCollisionTriangles(); }, -1},
        {"collision vertex count", [](Mesh& m) { m.GetBindPose().resize(2); }, -2},
        {"a bone index passes the bind poses", [](Mesh& m) { m.GetBindPose().resize(1); }, 0},
        {"packed data", [](Mesh& m) { m.GetVertices().pop_back(); }, 1}, // UVs no longer one a vertex
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.reason);
        Mesh* mesh = MakeFull();
        c.damage(*mesh);
        if (c.level > 0)
            mesh->SetMeshCompression(c.level);
        std::vector<uint8_t> bytes = meshfuzz::Write(*mesh);
        if (c.level == -1)
        {
            // Patch the collision index count (after the box and colours) down by one.
            size_t at = bytes.size() - 4 - 4 - 4 * mesh->GetCollisionTriangles().size() - 4;
            // One less than a multiple of three, so the indices no longer form whole triangles.
            uint32_t n = static_cast<uint32_t>(mesh->GetCollisionTriangles().size()) - 1;
            std::memcpy(&bytes[at], &n, 4);
            // Takes out the last collision index, just before the two closing words. The record
            // stays as long as its new count says, and the only thing wrong is the count itself.
            bytes.erase(bytes.end() - 12, bytes.end() - 8);
        }
        if (c.level == -2)
        {
            // One more than the mesh's six vertices, written over the collision vertex count, the
            // word before the last.
            int32_t tooMany = 7;
            std::memcpy(&bytes[bytes.size() - 8], &tooMany, 4);
        }
        // Starts after the write, so only messages from the read are caught.
        ConsoleCapture console;
        Mesh* read = Read(bytes);
        EXPECT_TRUE(console.Contains("Mesh 'Seed': ")) << console.Text();
        EXPECT_TRUE(console.Contains(c.reason)) << console.Text();
        EXPECT_TRUE(console.Contains("it loads empty"));
        EXPECT_EQ(read->GetVertexCount(), 0);
        // One sub-mesh is also what a new mesh has, so a refused record ends up like an untouched
        // mesh, with nothing left from the fields read before the damage was found.
        EXPECT_EQ(read->GetSubMeshCount(), 1);
        EXPECT_TRUE(read->GetIndexBuffer().empty());
        EXPECT_TRUE(read->GetCollisionTriangles().empty());
    }
}

TEST(MeshCorpus, EveryCorpusFileIsReadSafely)
{
    ConsoleCapture quiet;
    // There is no result to compare: a corpus file passes when its run returns without a crash or
    // a failed check.
    RunFuzzCorpus("MeshFuzzer",
                  [](const std::uint8_t* bytes, size_t size) { RunMeshFuzzInput(bytes, size); });
}

TEST(MeshCorpus, SeedsReadCleanlyAndEveryTruncationIsSafe)
{
    for (const std::vector<std::uint8_t>& seed : MakeMeshFuzzSeeds())
    {
        Mesh* mesh = nullptr;
        EXPECT_TRUE(meshfuzz::Read(seed.data(), static_cast<int>(seed.size()), mesh));
        // There is no fixture here to own the meshes, so each one is deleted by hand, including
        // the partial ones from failed reads.
        DeleteObject(mesh);
        ConsoleCapture quiet;
        // Runs from no bytes at all up to one byte short of the whole seed. Each of these reads
        // must report failure, because a record has no optional end.
        for (size_t cut = 0; cut < seed.size(); ++cut)
        {
            Mesh* partial = nullptr;
            EXPECT_FALSE(meshfuzz::Read(seed.data(), static_cast<int>(cut), partial)) << cut;
            DeleteObject(partial);
            // The same shortened bytes also go through the fuzzer's entry point, the one used for
            // the corpus files.
            RunMeshFuzzInput(seed.data(), cut);
        }
    }
}
