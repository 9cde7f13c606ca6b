// Meshes drawn through their shared buffer into a software ES 1.1 context.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/HeadlessContextGLES.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/HeadlessPixelSpace.h"
#include "Tests/TestSupport/PngImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
const int kScreenSize = 48;

// Fixture that owns the context, the device and the meshes drawn. MakeGrid fills a mesh by hand,
// Draw renders it and returns the pixels, and the test compares the images of two index widths.
class MeshHeadlessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterAllClasses();
        Object::InitializeAllClasses();
        MessageHandler::InitializeMessageIdentifiers();
        GameObject::InitializeMessageHandlers();
        ASSERT_TRUE(context.Create(kScreenSize, kScreenSize))
            << "a headless ES 1.1 context is needed for these tests";
        // The capabilities are global and the test below changes them, so each test starts from
        // defaults and TearDown restores them.
        gGraphicsCaps = GfxCapabilities();
        {
            // Keeps the messages of device creation out of the test output; the scope ends the
            // capture right after.
            ConsoleCapture quiet;
            SetGfxDevice(CreateGfxDeviceGLES());
        }
        device = GetGfxDeviceGLES();
        ASSERT_NE(device, nullptr);
        SetUpPixelSpaceDrawing(*device, context.GetFramebuffer(), kScreenSize);
        device->ApplyBlendState(device->MakeBlendState(GfxBlendStateDesc()), 0.0f);
    }

    void TearDown() override
    {
        // Order matters: meshes go first because their shared buffers belong to the device, then
        // the device, while the context still exists. The context is a member and outlives
        // TearDown.
        for (Mesh* m : meshes)
            DeleteObject(m);
        DestroyGfxDevice();
        gGraphicsCaps = GfxCapabilities();
    }

    // A 4 x 4 grid of coloured vertices over the target, two sub-meshes (a
    // list for the lower half, a strip for the upper), with indices of the
    // width given.
    Mesh* MakeGrid(int indexWidth)
    {
        Mesh* mesh = CreateObjectFromCode<Mesh>();
        meshes.push_back(mesh);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
            {
                // Positions run from 4 to 4 + 3 * 13 = 43, inside the 48-pixel target with a
                // margin. Blue is 200 at every vertex, so any covered pixel has it.
                mesh->GetVertices().push_back(Vector3f(4.0f + x * 13.0f, 4.0f + y * 13.0f, 0.0f));
                mesh->GetColors().push_back(
                    ColorRGBA32(static_cast<uint8_t>(x * 80), static_cast<uint8_t>(y * 80), 200, 255));
            }
        std::vector<uint32_t> list, strip;
        // Two triangles per cell between the rows starting at vertices 0 and 4; for x = 0 they are
        // (0, 1, 5) and (0, 5, 4).
        for (int x = 0; x < 3; ++x)
            list.insert(list.end(), {uint32_t(x), uint32_t(x + 1), uint32_t(x + 5), uint32_t(x),
                                     uint32_t(x + 5), uint32_t(x + 4)});
        // Gives 8, 12, 9, 13, 10, 14, 11, 15: eight indices, six triangles. The row of cells
        // between the two sub-meshes stays empty.
        for (int x = 0; x < 4; ++x)
            strip.insert(strip.end(), {uint32_t(8 + x), uint32_t(12 + x)});
        mesh->SetUse16BitIndices(indexWidth == 2);
        // Writing bytes directly bypasses SetSubMeshIndices, so the counts, offsets and vertex
        // ranges below must be filled in by hand and agree with the data.
        std::vector<uint8_t>& bytes = mesh->GetIndexBuffer();
        auto append = [&](const std::vector<uint32_t>& indices)
        {
            for (uint32_t i : indices)
            {
                uint8_t raw[4];
                std::memcpy(raw, &i, 4);
                if (indexWidth == 2)
                {
                    uint16_t narrow = static_cast<uint16_t>(i);
                    std::memcpy(raw, &narrow, 2);
                }
                bytes.insert(bytes.end(), raw, raw + indexWidth);
            }
        };
        mesh->GetSubMeshes().resize(2);
        SubMesh& lower = mesh->GetSubMeshes()[0];
        lower.firstByte = 0;
        lower.indexCount = static_cast<uint32_t>(list.size());
        lower.triangleCount = 6;
        lower.vertexCount = 8;
        append(list);
        SubMesh& upper = mesh->GetSubMeshes()[1];
        // Read before the strip is appended, so it is where the strip starts: 18 list indices,
        // byte 36 at 16 bits or 72 at 32.
        upper.firstByte = static_cast<uint32_t>(bytes.size());
        upper.indexCount = static_cast<uint32_t>(strip.size());
        upper.isTriStrip = 1;
        upper.triangleCount = 6;
        upper.firstVertex = 8;
        upper.vertexCount = 8;
        append(strip);
        // The channels and indices were filled through references, so the mesh has to be told that
        // they changed.
        mesh->SetChannelsDirty(true, true);
        return mesh;
    }

    RGBAImage Draw(Mesh* mesh)
    {
        const float black[4] = {0, 0, 0, 1};
        device->Clear(kGfxClearColor, black, 1.0f, 0);
        VertexChannelBindings b;
        b.Bind(kShaderChannelVertex, kVertexCompVertex);
        b.Bind(kShaderChannelColor, kVertexCompColor);
        // Filled in by GetSharedVBO and handed on to each DrawVBO call.
        uint32_t missing = 0;
        VBO* vbo = mesh->GetSharedVBO(b.GetSourceMask(), missing);
        EXPECT_NE(vbo, nullptr);
        if (vbo != nullptr)
        {
            for (const SubMesh& s : mesh->GetSubMeshes())
                vbo->DrawVBO(b, s.firstByte, static_cast<int>(s.indexCount), s.isTriStrip != 0,
                             static_cast<int>(s.triangleCount), static_cast<int>(s.firstVertex),
                             static_cast<int>(s.vertexCount), missing);
        }
        EXPECT_TRUE(device->CheckGLErrors("drawing a mesh"));
        std::vector<uint8_t> pixels(kScreenSize * kScreenSize * 4);
        EXPECT_TRUE(device->ReadPixels(0, 0, kScreenSize, kScreenSize, pixels.data()));
        // OpenGL returns the bottom row first; the image is turned so that row 0 is the top.
        return ImageFromBottomUp(kScreenSize, kScreenSize, pixels.data());
    }

    HeadlessContextGLES context;
    GfxDeviceGLES* device = nullptr;
    std::vector<Mesh*> meshes;
};
} // namespace

TEST_F(MeshHeadlessTest, ThirtyTwoBitIndicesDrawAsTheir16BitTwin)
{
    RGBAImage narrow = Draw(MakeGrid(2));
    // Both sub-meshes drew: the lowest and the highest row of cells.
    ASSERT_EQ(narrow.At(10, kScreenSize - 10)[2], 200);
    // Row 10 from the top lies in the strip's cells, y 30..43 from the bottom, and row 38 in the
    // list's, y 4..17. The cleared background has blue 0.
    ASSERT_EQ(narrow.At(10, 10)[2], 200);
    // GL_UNSIGNED_INT where the driver offers it; a 16-bit copy always.
    std::vector<bool> modes = {false};
    if (gGraphicsCaps.uint32Indices)
        modes.push_back(true);
    for (bool deviceHasWideIndices : modes)
    {
        // Set before the mesh is made, so that its shared buffer is built under this setting. Each
        // pass uses a new mesh, so no buffer is carried over from the last.
        gGraphicsCaps.uint32Indices = deviceHasWideIndices;
        RGBAImage wide = Draw(MakeGrid(4));
        // Tolerance 0: the same geometry has to give identical pixels whatever the index width.
        ImageDifference d = CompareImages(narrow, wide, 0);
        EXPECT_TRUE(d.sameSize);
        EXPECT_EQ(d.pixelsOverTolerance, 0) << "wide indices on the device: " << deviceHasWideIndices;
    }
}
