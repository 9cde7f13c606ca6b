// Vertex buffers, dynamic chunks and immediate mode over the recording GL table.

#include "FakeDeviceFixture.h"
#include "Runtime/GfxDevice/opengles/VBOGLES.h"

#include <algorithm>
#include <cstring>

namespace
{
// Four vertices with positions, normals, colours and both coordinate sets,
// and two triangles of 16-bit indices.
struct QuadData
{
    float positions[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    float normals[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    uint8_t colors[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    float uv0[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    float uv1[8] = {0, 0, 2, 0, 2, 2, 0, 2};
    float tangents[16] = {};
    uint16_t indices[6] = {0, 1, 2, 0, 2, 3};

    // Bit c of the mask selects channel c, so the order of this array has to match the shader
    // channel numbers. Channels left out keep the record's default pointer. The record points into
    // this object and owns nothing, so the object must outlive its use.
    VertexStreamRecord Stream(uint32_t mask)
    {
        void* channels[kShaderChannelCount] = {positions, normals, colors, uv0, uv1, tangents};
        VertexStreamRecord s;
        for (int c = 0; c < kShaderChannelCount; ++c)
        {
            if (mask & (1u << c))
                s.channel[c] = channels[c];
        }
        s.vertexCount = 4;
        s.indices = indices;
        s.indexSize = 2;
        s.indexCount = 6;
        return s;
    }
};

// The pass bindings a fixed-function pass gets by default.
VertexChannelBindings DefaultBindings(bool withColor = true)
{
    // Without colour the bindings differ from the default set in exactly one array, which is what
    // the switching test relies on.
    VertexChannelBindings b;
    b.Bind(kShaderChannelVertex, kVertexCompVertex);
    b.Bind(kShaderChannelNormal, kVertexCompNormal);
    if (withColor)
        b.Bind(kShaderChannelColor, kVertexCompColor);
    b.Bind(kShaderChannelTexCoord0, kVertexCompTexCoord0);
    return b;
}

// Matches by prefix: a bare function name finds a call with any arguments, and a longer prefix
// narrows it to one array or format.
bool HasCall(const Calls& calls, const std::string& prefix)
{
    return !CallsStartingWith(calls, prefix).empty();
}

class VBOTest : public FakeDeviceTest
{
protected:
    // A buffer of the kind holding the quad's channels of mask and its indices.
    std::unique_ptr<VBO> MakeBuffer(int kind, uint32_t mask)
    {
        // The caller owns the buffer. Vertices and indices are stored from the same record, with
        // the indices in a separate call because a buffer can be given new ones later.
        std::unique_ptr<VBO> vbo(device->CreateVBO(kind));
        VertexStreamRecord s = quad.Stream(mask);
        vbo->UpdateVertexData(s);
        vbo->StoreIndexData(s);
        return vbo;
    }

    // Makes the device anew with the extensions given.
    void RecreateDevice(const std::string& extensions)
    {
        // The old device goes first, while the state it was made with is still in place.
        // Extensions and capabilities are set before the new device is created, since creation is
        // when it looks at them, and the recordings are cleared last so that calls made during
        // creation do not show up in a test.
        device.reset();
        gl.extensions = extensions;
        gGraphicsCaps = GfxCapabilities();
        device.reset(CreateGfxDeviceGLES(gl.Table()));
        gl.Clear();
        console.Clear();
    }

    QuadData quad;
};
} // namespace

// The stream has 12 bytes of position, 12 of normal, 4 of colour and 8 for each of two coordinate
// sets: 44 bytes a vertex, 176 for four. The frame statistics must show the same size and a single
// upload.
TEST_F(VBOTest, KindZeroUploadsIntoABufferObjectAndCountsIt)
{
    std::unique_ptr<VBO> vbo;
    Calls calls = Record(
        [&] { vbo = MakeBuffer(VBO::kKindBufferObject, kVertexChannelsAll & ~kVertexChannelTangent); });
    const Calls expected = {"glGenBuffers(1)", "glBindBuffer(GL_ARRAY_BUFFER, 1)",
                            "glBufferData(GL_ARRAY_BUFFER, 176, GL_STATIC_DRAW)",
                            "glBindBuffer(GL_ARRAY_BUFFER, 0)"};
    // Buffer names count up across tests: compare without them.
    ASSERT_EQ(calls.size(), expected.size());
    EXPECT_EQ(calls[0], expected[0]);
    EXPECT_EQ(calls[2], expected[2]);
    EXPECT_EQ(calls[3], expected[3]);
    EXPECT_EQ(device->GetFrameStats().changes[kGfxStatVBOUpload], 1);
    EXPECT_EQ(device->GetFrameStats().changes[kGfxStatVBOBytes], 176);
    EXPECT_FALSE(vbo->IsBufferGone());
    // Kept before the buffer is deleted, so that its GL name can still be looked up afterwards.
    GLuint name = static_cast<GLESVBO*>(vbo.get())->GetBufferName();
    EXPECT_EQ(gl.liveBuffers.count(name), 1u);
    vbo.reset();
    EXPECT_EQ(gl.liveBuffers.count(name), 0u) << "deleting the buffer deletes its GL buffer";
}

// Client-array buffers make no GL call while they are filled. Both ways of getting at the stream
// must return the same addresses, which shows that they reach one stored copy.
TEST_F(VBOTest, KindOneKeepsItsDataOnTheCPUAndPointsIntoIt)
{
    std::unique_ptr<VBO> vbo;
    Calls calls = Record(
        [&] { vbo = MakeBuffer(VBO::kKindClientArrays, kVertexChannelPosition | kVertexChannelColor); });
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(vbo->IsBufferGone());

    VertexStreamRecord own, mapped;
    ASSERT_TRUE(vbo->CopyVertexStream(own));
    ASSERT_TRUE(vbo->OpenVertexStreamForRead(mapped));
    vbo->CloseVertexStream();
    EXPECT_EQ(own.channel[kShaderChannelVertex], mapped.channel[kShaderChannelVertex]);
    // Position takes 12 bytes, so colour starts at offset 12 and the next vertex follows after 16.
    EXPECT_EQ(static_cast<uint8_t*>(own.channel[kShaderChannelColor]) - static_cast<uint8_t*>(own.channel[0]),
              12);
    EXPECT_EQ(own.stride[kShaderChannelColor], 16);
    // One stride past the first colour lies the second vertex's colour, which is bytes 4 to 7 of
    // the tightly packed source.
    EXPECT_EQ(0,
              std::memcmp(static_cast<uint8_t*>(own.channel[kShaderChannelColor]) + 16, quad.colors + 4, 4));
}

// Position, colour and one coordinate set give 12 + 4 + 8 = 24 bytes, or 96 for four vertices.
// Stored tangents would add 16 bytes to each vertex, so equal strides prove that they were
// dropped.
TEST_F(VBOTest, TangentsNeverEnterTheBuffer)
{
    const uint32_t mask = kVertexChannelPosition | kVertexChannelColor | kVertexChannelTexCoord1;
    std::unique_ptr<VBO> plain = MakeBuffer(VBO::kKindClientArrays, mask);
    std::unique_ptr<VBO> withTangents = MakeBuffer(VBO::kKindClientArrays, mask | kVertexChannelTangent);
    auto* a = static_cast<GLESVBO*>(plain.get());
    auto* b = static_cast<GLESVBO*>(withTangents.get());
    EXPECT_EQ(a->GetStride(), 24);
    EXPECT_EQ(b->GetStride(), 24);
    EXPECT_EQ(b->GetDataSize(), 96u);
    EXPECT_EQ(b->GetStream().channel[kShaderChannelTangent], nullptr);
}

// A strip of 10 indices has 10 - 2 = 8 primitives and a list of 12 has 12 / 3 = 4. The triangle
// count is passed in as 7, which fits neither, to show that the statistics take the caller's
// number as it is and work out primitives on their own.
TEST_F(VBOTest, DrawCountsPrimitivesByListOrStrip)
{
    std::unique_ptr<VBO> vbo = MakeBuffer(VBO::kKindBufferObject, kVertexChannelPosition);
    std::vector<uint16_t> indices = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
    const struct
    {
        int count;
        bool strip;
        int primitives;
    } cases[] = {{10, true, 8}, {12, false, 4}};
    VertexChannelBindings b = DefaultBindings();
    for (const auto& c : cases)
    {
        // Statistics add up over a frame, so each case starts from zero.
        device->ResetFrameStats();
        Calls calls =
            Record([&] { vbo->DrawCustomIndexed(b, indices.data(), c.count, c.strip, 7, 0, 4, 0); });
        const GfxDrawStats& d = device->GetFrameStats().draws;
        EXPECT_EQ(d.primitives, c.primitives);
        EXPECT_EQ(d.triangles, 7);
        EXPECT_EQ(d.vertices, 4);
        EXPECT_EQ(d.calls, 1);
        std::string mode = c.strip ? "GL_TRIANGLE_STRIP" : "GL_TRIANGLES";
        EXPECT_EQ(CallsStartingWith(calls, "glDrawElements"),
                  Calls{"glDrawElements(" + mode + ", " + std::to_string(c.count) + ", GL_UNSIGNED_SHORT)"});
        // The GL buffer is bound for the draw only.
        EXPECT_EQ(calls.back(), "glBindBuffer(GL_ARRAY_BUFFER, 0)");
    }
}

// The set of enabled arrays is remembered between draws, and a draw touches just those that
// differ: four on at first, none for the same bindings, colour off when the bindings drop it.
TEST_F(VBOTest, ArraysAreSwitchedOnlyByDifference)
{
    std::unique_ptr<VBO> vbo =
        MakeBuffer(VBO::kKindBufferObject, kVertexChannelsAll & ~kVertexChannelTangent);
    VertexChannelBindings full = DefaultBindings();
    VertexChannelBindings noColor = DefaultBindings(false);

    Calls first = Record([&] { vbo->DrawVBO(full, 0, 6, false, 2, 0, 4, 0); });
    EXPECT_EQ(CallsStartingWith(first, "glEnableClientState").size(), 4u);
    Calls second = Record([&] { vbo->DrawVBO(full, 0, 6, false, 2, 0, 4, 0); });
    EXPECT_FALSE(HasCall(second, "glEnableClientState"));
    EXPECT_FALSE(HasCall(second, "glDisableClientState"));
    Calls third = Record([&] { vbo->DrawVBO(noColor, 0, 6, false, 2, 0, 4, 0); });
    EXPECT_EQ(CallsStartingWith(third, "glDisableClientState"),
              Calls{"glDisableClientState(GL_COLOR_ARRAY)"});
    EXPECT_FALSE(HasCall(third, "glEnableClientState"));
    EXPECT_FALSE(HasCall(third, "glColorPointer"));
    // Three bits remain, for position, normal and the first coordinate set; the colour bit has
    // gone.
    EXPECT_EQ(GfxDeviceGLES::GetEnabledVertexArrays(), (1u << 1) | (1u << 3) | (1u << 5));

    // This has to clear the record along with the GL state. If the bits stayed set, the next draw
    // would take its arrays for enabled and draw without them.
    device->DisableClientArrays();
    EXPECT_EQ(GfxDeviceGLES::GetEnabledVertexArrays(), 0u);
    Calls fourth = Record([&] { vbo->DrawVBO(noColor, 0, 6, false, 2, 0, 4, 0); });
    EXPECT_EQ(CallsStartingWith(fourth, "glEnableClientState").size(), 3u);
}

TEST_F(VBOTest, MissingAndAbsentChannelsFeedNoArray)
{
    // The pass asks for colour and feeds the second unit from tangents; the
    // buffer has colours but the caller says they are missing, and tangents
    // never enter a buffer.
    std::unique_ptr<VBO> vbo = MakeBuffer(VBO::kKindClientArrays, kVertexChannelsAll);
    VertexChannelBindings b = DefaultBindings();
    // Points the second unit's coordinates at a channel the buffer never stores, so that unit must
    // stay without an array.
    b.Bind(kShaderChannelTangent, kVertexCompTexCoord0 + 1);
    Calls calls = Record([&] { vbo->DrawVBO(b, 0, 6, false, 2, 0, 4, kVertexChannelColor); });
    EXPECT_FALSE(HasCall(calls, "glColorPointer"));
    EXPECT_FALSE(HasCall(calls, "glEnableClientState(GL_COLOR_ARRAY)"));
    // A single entry, for the first unit. The stride is still 44 because colour stays in the
    // buffer; calling it missing affects what is bound, not the layout.
    const Calls texCoords = {"glTexCoordPointer(2, GL_FLOAT, 44)"};
    EXPECT_EQ(CallsStartingWith(calls, "glTexCoordPointer"), texCoords);
    EXPECT_TRUE(HasCall(calls, "glVertexPointer(3, GL_FLOAT, 44)"));
    EXPECT_TRUE(HasCall(calls, "glNormalPointer(GL_FLOAT, 44)"));
    EXPECT_TRUE(HasCall(calls, "glDrawElements"));
}

// Indices stored as 32 bits go to GL unchanged when the extension is there and are narrowed to 16
// bits when it is not. The value 70000 is above 65535 and cannot be narrowed, so that draw is
// dropped with a message.
TEST_F(VBOTest, IndexWidthDecidesHowIndicesReachGL)
{
    uint32_t small[6] = {0, 1, 2, 0, 2, 3};
    uint32_t large[6] = {0, 1, 2, 0, 2, 70000};
    const struct
    {
        const char* extensions;
        const uint32_t* indices;
        const char* draw; // empty: nothing drawn
        const char* error;
    } cases[] = {
        {"GL_OES_element_index_uint", small, "glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT)", ""},
        {"", small, "glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT)", ""},
        {"", large, "", "does not fit 16 bits"},
    };
    for (const auto& c : cases)
    {
        // The index format depends on the extensions a device is created with, so each case needs
        // a new device, and a new buffer from it.
        RecreateDevice(c.extensions);
        std::unique_ptr<VBO> vbo(device->CreateVBO(VBO::kKindClientArrays));
        VertexStreamRecord s = quad.Stream(kVertexChannelPosition);
        s.vertexCount = 4;
        s.indices = c.indices;
        s.indexSize = 4;
        vbo->UpdateVertexData(s);
        vbo->StoreIndexData(s);
        // Cleared so that the comparison below cannot pass on indices left from the previous case.
        gl.lastDrawIndices.clear();
        // The second triangle: bytes 12 on.
        Calls calls = Record([&] { vbo->DrawVBO(DefaultBindings(), 0, 6, false, 2, 0, 4, 0); });
        if (*c.draw == 0)
        {
            EXPECT_FALSE(HasCall(calls, "glDrawElements")) << c.extensions;
            EXPECT_TRUE(console.Contains(c.error)) << console.Text();
            continue;
        }
        EXPECT_EQ(CallsStartingWith(calls, "glDrawElements"), Calls{c.draw});
        // The recorder widens the indices it sees, so one comparison serves both the 32-bit and
        // the 16-bit draw.
        EXPECT_EQ(gl.lastDrawIndices, std::vector<unsigned>(c.indices, c.indices + 6));
        // The offset counts bytes of the indices as they were given: 12 / 4 = 3, so the draw
        // starts at the fourth index and reads 0, 2, 3. This must hold for narrowed indices too,
        // where the same position lies at byte 6.
        Record([&] { vbo->DrawVBO(DefaultBindings(), 12, 3, false, 1, 0, 4, 0); });
        EXPECT_EQ(gl.lastDrawIndices, (std::vector<unsigned>{0, 2, 3}));
        EXPECT_EQ(console.Text(), "");
    }
}

// A range is drawn when it starts on a whole index, ends within the stored indices and refers to
// no vertex past the last. Byte 6 is index 3, so 6 indices from there reach the 9 at the end,
// while 5 stop just before it.
TEST_F(VBOTest, UnsafeRangesDrawNothingAndAreReportedOnce)
{
    uint16_t indices[9] = {0, 1, 2, 0, 2, 3, 1, 2, 9};
    std::unique_ptr<VBO> vbo(device->CreateVBO(VBO::kKindClientArrays));
    VertexStreamRecord s = quad.Stream(kVertexChannelPosition);
    s.indices = indices;
    s.indexCount = 9;
    vbo->UpdateVertexData(s);
    vbo->StoreIndexData(s);
    const struct
    {
        size_t firstByte;
        int count;
        bool drawn;
        const char* message;
    } cases[] = {
        {0, 6, true, ""},
        {6, 6, false, "passes the 4 vertices"}, // reaches index 9
        {6, 5, true, ""},                       // 0, 2, 3, 1, 2 stays below 4
        {12, 9, false, "leave the 9 indices"},  // past the end
        {1, 3, false, "leave the 9 indices"},   // not on an index
    };
    for (const auto& c : cases)
    {
        // The second round repeats the same bad draw and must stay silent. The last two cases
        // share a message and are still both reported, so reporting once applies to a range and
        // not to a kind of message.
        for (int repeat = 0; repeat < 2; ++repeat)
        {
            console.Clear();
            Calls calls =
                Record([&] { vbo->DrawVBO(DefaultBindings(), c.firstByte, c.count, false, 1, 0, 4, 0); });
            EXPECT_EQ(HasCall(calls, "glDrawElements"), c.drawn) << c.firstByte << " " << c.count;
            if (repeat == 0 && !c.drawn)
                EXPECT_TRUE(console.Contains(c.message)) << console.Text();
            else
                EXPECT_EQ(console.Text(), "") << "reported once";
        }
    }
    // New indices are checked anew.
    indices[8] = 3;
    // Replaces the 9 with a valid index. The range refused above is now drawn, so results kept for
    // the old indices must not outlive them.
    vbo->StoreIndexData(s);
    Calls calls = Record([&] { vbo->DrawVBO(DefaultBindings(), 6, 6, false, 2, 0, 4, 0); });
    EXPECT_TRUE(HasCall(calls, "glDrawElements"));
}

TEST_F(VBOTest, ABufferWithoutItsGLBufferIsGoneAndDrawsFromItsCopy)
{
    // Creation fails for this one buffer and works again afterwards, so that CreateBuffer can
    // succeed below.
    gl.failBufferCreation = true;
    std::unique_ptr<VBO> vbo = MakeBuffer(VBO::kKindBufferObject, kVertexChannelPosition);
    gl.failBufferCreation = false;
    EXPECT_TRUE(vbo->IsBufferGone());
    Calls calls = Record([&] { vbo->DrawVBO(DefaultBindings(), 0, 6, false, 2, 0, 4, 0); });
    // With no GL buffer, the arrays point into the CPU copy. The draw still happens, and nothing
    // is bound for it.
    EXPECT_FALSE(HasCall(calls, "glBindBuffer"));
    EXPECT_TRUE(HasCall(calls, "glDrawElements"));

    vbo->CreateBuffer();
    EXPECT_FALSE(vbo->IsBufferGone());
    // Releasing drops the CPU copy together with the GL buffer, hence the size of 0. That differs
    // from a failed creation, where the copy remains and can still be drawn.
    vbo->ReleaseBuffer();
    EXPECT_TRUE(vbo->IsBufferGone());
    EXPECT_EQ(static_cast<GLESVBO*>(vbo.get())->GetDataSize(), 0u);
    calls = Record([&] { vbo->DrawVBO(DefaultBindings(), 0, 6, false, 2, 0, 4, 0); });
    EXPECT_FALSE(HasCall(calls, "glDrawElements")) << "a released buffer has nothing to draw";
}

// A write mapping hands out pointers into the CPU copy, and closing it uploads the whole buffer
// again: 4 vertices of 24 bytes are 96. Changes made through the pointers reach GL at the close
// and not before.
TEST_F(VBOTest, MappedStreamsWriteIntoTheCopyAndUploadOnClose)
{
    std::unique_ptr<VBO> vbo =
        MakeBuffer(VBO::kKindBufferObject, kVertexChannelPosition | kVertexChannelNormal);
    VertexStreamRecord out;
    ASSERT_TRUE(vbo->OpenVertexStream(out));
    EXPECT_TRUE(vbo->IsMapped());
    static_cast<float*>(out.channel[kShaderChannelNormal])[0] = 5.0f;
    Calls calls = Record([&] { vbo->CloseVertexStream(); });
    EXPECT_FALSE(vbo->IsMapped());
    EXPECT_EQ(CallsStartingWith(calls, "glBufferData"),
              Calls{"glBufferData(GL_ARRAY_BUFFER, 96, GL_STATIC_DRAW)"});

    ASSERT_TRUE(vbo->OpenVertexStreamForRead(out));
    // Read back through a second mapping, the value shows that the write landed in the copy the
    // buffer keeps.
    EXPECT_EQ(static_cast<float*>(out.channel[kShaderChannelNormal])[0], 5.0f);
    calls = Record([&] { vbo->CloseVertexStream(); });
    EXPECT_TRUE(calls.empty()) << "a read mapping uploads nothing";
}

// When the device goes it deletes the GL buffers still alive and detaches their owners. A detached
// buffer must make no GL call from then on, neither to draw nor when it is deleted itself.
TEST_F(VBOTest, BuffersOutlivingTheDeviceAreDetached)
{
    std::unique_ptr<VBO> vbo = MakeBuffer(VBO::kKindBufferObject, kVertexChannelPosition);
    GLuint name = static_cast<GLESVBO*>(vbo.get())->GetBufferName();
    device.reset();
    EXPECT_TRUE(vbo->IsDetached());
    gl.Clear();
    EXPECT_EQ(gl.liveBuffers.count(name), 0u);
    Calls calls = Record([&] { vbo->DrawVBO(DefaultBindings(), 0, 6, false, 2, 0, 4, 0); });
    EXPECT_TRUE(calls.empty());
    vbo.reset();
    // The GL buffer has already gone with the device, so deleting the owner must not try to delete
    // it a second time.
    EXPECT_TRUE(gl.calls.empty());
}

// --- Dynamic chunks

TEST_F(VBOTest, ChunkAreasGrowToTheRequest)
{
    auto* dyn = static_cast<DynamicGLESVBO*>(device->GetDynamicVBO());
    // The starting sizes, in bytes. Both areas are there before the first request.
    EXPECT_EQ(dyn->GetVertexCapacity(), 32768u);
    EXPECT_EQ(dyn->GetIndexCapacity(), 8096u);
    void* vertices = nullptr;
    uint16_t* indices = nullptr;
    const uint32_t mask = kVertexChannelsAll; // 60 bytes a vertex, tangents count
    ASSERT_TRUE(dyn->GetChunk(mask, 0, 0, kDynamicTriangles, &vertices, &indices));
    EXPECT_EQ(dyn->GetStride(), 60);
    EXPECT_NE(vertices, nullptr);
    // With no indices requested the pointer stays null, even for an indexed primitive.
    EXPECT_EQ(indices, nullptr);
    EXPECT_TRUE(dyn->IsLocked());
    dyn->ReleaseChunk(0, 0);
    EXPECT_FALSE(dyn->IsLocked());

    ASSERT_TRUE(dyn->GetChunk(mask, 1000, 5000, kDynamicTriangles, &vertices, &indices));
    // 1000 vertices of 60 bytes need 60000 bytes and 5000 indices of 2 bytes need 10000. Both
    // exceed the starting sizes, and the areas grow to exactly what was asked for.
    EXPECT_EQ(dyn->GetVertexCapacity(), 60000u);
    EXPECT_EQ(dyn->GetIndexCapacity(), 10000u);
    EXPECT_NE(indices, nullptr);
    dyn->ReleaseChunk(0, 0);
    // Areas never shrink.
    ASSERT_TRUE(dyn->GetChunk(kVertexChannelPosition, 8, 0, kDynamicTriangles, &vertices, &indices));
    EXPECT_EQ(dyn->GetVertexCapacity(), 60000u);
    EXPECT_EQ(device->GetDynamicVBO(), dyn) << "one dynamic buffer";

    // Max vertices 0 lends room for eight.
    ASSERT_TRUE(dyn->GetChunk(kVertexChannelPosition, 0, 0, kDynamicTriangleStrip, &vertices, &indices));
    // Releasing states how many vertices were really written. Eight is all that a request for 0
    // lends, so 8 are drawn here, while the 9 released further down make the chunk draw nothing.
    dyn->ReleaseChunk(8, 0);
    EXPECT_EQ(CallsStartingWith(Record([&] { dyn->DrawChunk(DefaultBindings()); }), "glDraw"),
              Calls{"glDrawArrays(GL_TRIANGLE_STRIP, 0, 8)"});
    ASSERT_TRUE(dyn->GetChunk(kVertexChannelPosition, 0, 0, kDynamicTriangleStrip, &vertices, &indices));
    dyn->ReleaseChunk(9, 0);
    EXPECT_TRUE(Record([&] { dyn->DrawChunk(DefaultBindings()); }).empty());
}

// Each primitive type has its own way to GL: quads through the shared index table, plain strips
// without indices, and the other two with the indices written into the chunk.
TEST_F(VBOTest, ChunksDrawByPrimitive)
{
    DynamicVBO* dyn = device->GetDynamicVBO();
    VertexChannelBindings b = DefaultBindings();
    const struct
    {
        int primitive;
        int vertices, indices;
        const char* draw; // empty: nothing drawn
        int triangles;
        std::vector<unsigned> drawnIndices;
    } cases[] = {
        {kDynamicQuads,
         8,
         0,
         "glDrawElements(GL_TRIANGLES, 12, GL_UNSIGNED_SHORT)",
         4,
         {1, 2, 0, 2, 3, 0, 5, 6, 4, 6, 7, 4}},
        {kDynamicTriangleStrip, 5, 0, "glDrawArrays(GL_TRIANGLE_STRIP, 0, 5)", 3, {}},
        {kDynamicTriangles,
         4,
         6,
         "glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT)",
         2,
         {0, 1, 2, 3, 2, 1}},
        {kDynamicIndexedStrip,
         4,
         6,
         "glDrawElements(GL_TRIANGLE_STRIP, 6, GL_UNSIGNED_SHORT)",
         4,
         {0, 1, 2, 3, 2, 1}},
        {kDynamicTriangles, 3, 0, "", 0, {}}, // an indexed chunk without indices
        {kDynamicQuads, 0, 0, "", 0, {}},     // no vertices
        {kDynamicQuads,
         6,
         0,
         "glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT)",
         2,
         {1, 2, 0, 2, 3, 0}}, // whole quads only
    };
    for (const auto& c : cases)
    {
        void* vertices = nullptr;
        uint16_t* indices = nullptr;
        // Every case asks for the same 8 vertices and 6 indices, the most that any of them uses,
        // and gives the real counts on release.
        ASSERT_TRUE(dyn->GetChunk(kVertexChannelPosition | kVertexChannelColor, 8, 6, c.primitive, &vertices,
                                  &indices));
        // Quads and plain strips get no index pointer although 6 indices were requested.
        bool indexed = c.primitive == kDynamicTriangles || c.primitive == kDynamicIndexedStrip;
        EXPECT_EQ(indices != nullptr, indexed) << c.primitive;
        if (indices != nullptr)
        {
            const uint16_t written[6] = {0, 1, 2, 3, 2, 1};
            std::memcpy(indices, written, sizeof(written));
        }
        dyn->ReleaseChunk(c.vertices, c.indices);
        device->ResetFrameStats();
        // A draw without indices leaves this list as it was, so it has to be empty beforehand for
        // the strip case to compare equal.
        gl.lastDrawIndices.clear();
        Calls calls = Record([&] { dyn->DrawChunk(b); });
        if (*c.draw == 0)
        {
            EXPECT_FALSE(HasCall(calls, "glDraw")) << c.primitive << " " << c.vertices;
            continue;
        }
        Calls draws = CallsStartingWith(calls, "glDraw");
        EXPECT_EQ(draws, Calls{c.draw});
        EXPECT_EQ(gl.lastDrawIndices, c.drawnIndices);
        EXPECT_EQ(device->GetFrameStats().draws.triangles, c.triangles);
        EXPECT_EQ(device->GetFrameStats().draws.primitives, c.triangles);
        // The pass's normals and first coordinates are not in the chunk.
        EXPECT_FALSE(HasCall(calls, "glNormalPointer"));
        EXPECT_FALSE(HasCall(calls, "glTexCoordPointer"));
        // The stride covers the chunk's own channels, 12 bytes of position and 4 of colour,
        // whatever else the pass asks for.
        EXPECT_TRUE(HasCall(calls, "glColorPointer(4, GL_UNSIGNED_BYTE, 16)"));
    }
}

// A refused request must return false, null both pointers, say why, and leave nothing that a later
// release or draw could use.
TEST_F(VBOTest, ChunkRequestsThatCannotBeServedAreRefused)
{
    DynamicVBO* dyn = device->GetDynamicVBO();
    const struct
    {
        int vertices, indices, primitive;
        const char* why;
    } cases[] = {
        {65524, 0, kDynamicQuads, "more quads than the quad table holds"},
        {0x7FFFFFFF, 0, kDynamicTriangleStrip, "size overflows"},
        {8, 0x7FFFFFFF, kDynamicTriangles, "size overflows"},
        {-1, 0, kDynamicTriangles, "negative size"},
    };
    for (const auto& c : cases)
    {
        console.Clear();
        // Set to something other than null so that the checks below can tell whether GetChunk
        // really cleared them.
        void* vertices = reinterpret_cast<void*>(1);
        uint16_t* indices = reinterpret_cast<uint16_t*>(1);
        EXPECT_FALSE(
            dyn->GetChunk(kVertexChannelsAll, c.vertices, c.indices, c.primitive, &vertices, &indices));
        EXPECT_EQ(vertices, nullptr);
        EXPECT_EQ(indices, nullptr);
        EXPECT_TRUE(console.Contains(c.why)) << console.Text();
        // A caller that ignores the refusal and carries on must cause no draw.
        dyn->ReleaseChunk(3, 3);
        Calls calls = Record([&] { dyn->DrawChunk(DefaultBindings()); });
        EXPECT_TRUE(calls.empty());
    }
    void* vertices = nullptr;
    uint16_t* indices = nullptr;
    EXPECT_TRUE(dyn->GetChunk(kVertexChannelPosition, 65520, 0, kDynamicQuads, &vertices, &indices));
    // More than was lent is not drawn.
    console.Clear();
    // The chunk before was never released, and lending anew is still accepted. Four vertices are
    // lent here and five released, so the whole chunk is dropped instead of being cut down to
    // four.
    ASSERT_TRUE(dyn->GetChunk(kVertexChannelPosition, 4, 6, kDynamicTriangles, &vertices, &indices));
    dyn->ReleaseChunk(5, 6);
    EXPECT_TRUE(console.Contains("not drawn"));
    EXPECT_TRUE(Record([&] { dyn->DrawChunk(DefaultBindings()); }).empty());
}

// 4000 vertices of 12 bytes take 48000, so the area grows beyond its starting size. Finding 32768
// afterwards proves a new buffer, which comparing pointers would not, as the new one may lie at
// the old address. The pointer obtained before the reset must not be used after it.
TEST_F(VBOTest, AStateResetReplacesTheDynamicBuffer)
{
    void* vertices = nullptr;
    uint16_t* indices = nullptr;
    DynamicVBO* dyn = device->GetDynamicVBO();
    ASSERT_TRUE(dyn->GetChunk(kVertexChannelPosition, 4000, 0, kDynamicQuads, &vertices, &indices));
    device->InvalidateState();
    auto* fresh = static_cast<DynamicGLESVBO*>(device->GetDynamicVBO());
    EXPECT_EQ(fresh->GetVertexCapacity(), 32768u);
}

// --- Immediate mode

TEST_F(VBOTest, ImmediateStripsDrawInBatchesOf252)
{
    // 300 vertices are split into 252 and 2 + 48 = 50. The two repeated vertices keep the
    // triangles across the split: 250 + 48 = 298, as in one unbroken strip. The vertex count
    // includes them and comes to 302.
    device->ImmediateBegin(kImmediateTriangleStrip);
    Calls calls = Record(
        [&]
        {
            for (int i = 0; i < 300; ++i)
                device->ImmediateVertex(static_cast<float>(i), 0, 0);
            device->ImmediateEnd();
        });
    // The second batch starts again from the first one's last two vertices.
    const Calls draws = {"glDrawArrays(GL_TRIANGLE_STRIP, 0, 252)", "glDrawArrays(GL_TRIANGLE_STRIP, 0, 50)"};
    EXPECT_EQ(CallsStartingWith(calls, "glDraw"), draws);
    // The stride is the size of a whole immediate vertex, so it is the same for position and
    // colour.
    EXPECT_TRUE(HasCall(calls, "glVertexPointer(3, GL_FLOAT, 92)"));
    EXPECT_TRUE(HasCall(calls, "glColorPointer(4, GL_UNSIGNED_BYTE, 92)"));
    EXPECT_EQ(CallsStartingWith(calls, "glTexCoordPointer").size(), 4u) << "two units, two batches";
    EXPECT_EQ(device->GetFrameStats().draws.triangles, 298);
    EXPECT_EQ(device->GetFrameStats().draws.vertices, 302);
    EXPECT_TRUE(device->GetImmediateVertices().empty());
    // Immediate drawing switches its arrays off when it is done, so a later buffer draw starts
    // from none.
    EXPECT_EQ(GfxDeviceGLES::GetEnabledVertexArrays(), 0u);
    EXPECT_TRUE(Record([&] { device->ImmediateEnd(); }).empty()) << "nothing collected, nothing drawn";
}

TEST_F(VBOTest, ImmediateColourIsClampedAndTruncated)
{
    const uint8_t white[4] = {255, 255, 255, 255};
    EXPECT_EQ(0, std::memcmp(device->GetImmediateCurrentVertex().color, white, 4)) << "until a colour is set";
    const struct
    {
        float rgba[4];
        uint8_t bytes[4];
    } cases[] = {
        {{1.5f, -1.0f, 0.5f, 1.0f}, {255, 0, 127, 255}},
        {{0.999f, 0.0f, 0.2f, 0.0f}, {254, 0, 51, 0}},
    };
    for (const auto& c : cases)
    {
        device->ImmediateColor(c.rgba[0], c.rgba[1], c.rgba[2], c.rgba[3]);
        EXPECT_EQ(0, std::memcmp(device->GetImmediateCurrentVertex().color, c.bytes, 4));
    }
    const float color[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    // The device's colour and the current immediate colour are one setting, so a colour applied
    // here is what the next vertex carries.
    device->ApplyColor(color);
    const uint8_t green[4] = {0, 255, 0, 255};
    EXPECT_EQ(0, std::memcmp(device->GetImmediateCurrentVertex().color, green, 4));

    device->ImmediateBegin(kImmediateQuads);
    device->ImmediateTexCoordEveryUnit(0.25f, 0.75f);
    device->ImmediateVertex(1, 2, 3);
    // A reference into the device's list of collected vertices, valid until that list changes;
    // ImmediateEnd empties it, so the checks come first.
    const ImmediateVertexGLES& v = device->GetImmediateVertices().back();
    // Index 7 stands for units beyond the first two, to show that the coordinates really went to
    // each set.
    EXPECT_EQ(v.texCoords[7][1], 0.75f);
    EXPECT_EQ(v.position[2], 3.0f);
    EXPECT_EQ(0, std::memcmp(v.color, green, 4));
    device->ImmediateEnd();
}
