/*
 * Puts up everything a GUI style needs to draw, hands back the resulting pixels and takes it all
 * down again. SetUp builds in order of dependence: context, class registry, graphics device,
 * default textures, the shader file with its manager, and last the test font. A test then draws
 * through the global device and GUI state, and ReadScreen returns the screen with its top row
 * first. Device, capabilities and GUI colours belong to the whole process, so each SetUp needs its
 * TearDown before another scene is set up.
 */
#pragma once
// GUI drawing on a software ES 1.1 context without a window: a 96 x 64
// screen in GUI pixels (y down), the four built-in GUI shaders read from the
// game's built-in sources into a built-in resources file that a persistent
// manager of the fixture maps, the test bitmap font, and the GUI clip
// rectangle over the whole screen. The GUI drawing state is put back after
// each test.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/GfxDevice/GfxCapabilities.h"
#include "Runtime/GfxDevice/GraphicsServices.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/HeadlessContextGLES.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/BuiltinResourceManager.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Serialize/PathNamePersistentManager.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/HeadlessPixelSpace.h"
#include "Tests/TestSupport/HeadlessScreen.h"
#include "Tests/TestSupport/LoadedObjectsScope.h"
#include "Tests/TestSupport/PngImage.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/TestSupport/TestBitmapFont.h"
#include "Tests/TestSupport/TestPaths.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class GUIDrawingScene
{
public:
    static constexpr int kWidth = 96, kHeight = 64;

    // False when no headless context can be made.
    bool SetUp()
    {
        // The context has to be current first, since the device made below sends its GL calls to
        // it.
        if (!UseHeadlessContext(Context(), kWidth, kHeight))
            return false;
        m_Registry.emplace();
        {
            // Console output of the registration is captured only until this block ends, so later
            // messages are not swallowed.
            ConsoleCapture quiet;
            RegisterAllClasses();
            Object::InitializeAllClasses();
        }
        // The capabilities are a global. The old values are kept for TearDown, and the reset lets
        // the new device start from defaults instead of what an earlier device left.
        m_SavedCaps = gGraphicsCaps;
        gGraphicsCaps = GfxCapabilities();
        SetGfxDevice(CreateGfxDeviceGLES());
        device = GetGfxDeviceGLES();
        if (device == nullptr)
            return false;
        SetUpPixelSpaceDrawing(*device, Context().GetFramebuffer(), kWidth);
        SetUpGUIMatrices();
        BuiltinTextures::InitializeDefaultTextures();
        const float grey[4] = {0.25f, 0.25f, 0.25f, 1.0f};
        device->Clear(kGfxClearColor | kGfxClearDepth, grey, 1.0f, 0);

        if (!WriteBuiltinShaders())
            return false;
        // The scope opens after the temporary shader objects have been written and deleted, and
        // before the font is made.
        m_Objects.emplace();
        font = TestBitmapFont::MakeFont();
        SetGUIClipRect(Rectf(0.0f, 0.0f, kWidth, kHeight));
        return true;
    }

    // Runs largely against the order of SetUp. Objects and shaders go while the device still
    // exists, the built-in resources are cleared before the manager they are read through, and the
    // class registry goes last, when no object of the scene is left.
    void TearDown()
    {
        TextMeshGenerator2::ClearCache();
        SetGUIColor(ColorRGBAf(1, 1, 1, 1));
        SetGUIBackgroundColor(ColorRGBAf(1, 1, 1, 1));
        SetGUIContentColor(ColorRGBAf(1, 1, 1, 1));
        SetGUIEnabled(true);
        SetGUIClipRect(Rectf(0.0f, 0.0f, 0.0f, 0.0f));
        m_Objects.reset();
        ServiceSlot<GraphicsServices>::Get().CleanupShaders();
        ServiceSlot<GraphicsServices>::Install(nullptr);
        GetBuiltinResourceManager().Clear();
        GUIStyle::SetDefaultFont(nullptr); // none without built-ins
        m_Manager.reset();
        SetGfxDevice(nullptr);
        gGraphicsCaps = m_SavedCaps;
        m_Registry.reset();
    }

    // The whole screen's viewport and the GUI's pixel projection (y down),
    // as the GUI repaint sets them up.
    void SetUpGUIMatrices()
    {
        device->SetViewport(0, 0, kWidth, kHeight);
        // The matrix is column-major with the translation in elements 12 and 13, so x maps to x *
        // 2/96 - 1 and y to 1 - y * 2/64. The GUI point (48, 16) lands at (0, 0.5), and (0, 0) is
        // the top left corner (-1, 1).
        const float sx = 2.0f / kWidth, sy = -2.0f / kHeight;
        const float guiOrtho[16] = {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};
        device->SetProjectionMatrix(guiOrtho);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        device->SetViewMatrix(identity);
        device->SetWorldMatrix(identity);
    }

    RGBAImage ReadScreen()
    {
        std::vector<std::uint8_t> pixels(kWidth * kHeight * 4);
        device->ReadPixels(0, 0, kWidth, kHeight, pixels.data());
        // GL returns the bottom row first. The conversion turns the rows round, so that row 0 of
        // the image is GUI y = 0.
        return ImageFromBottomUp(kWidth, kHeight, pixels.data());
    }

    // An RGBA texture filled pixel by pixel from the top row.
    static Texture2D* MakeImage(int width, int height, const std::function<ColorRGBA32(int x, int y)>& pixel)
    {
        Texture2D* texture = CreateObjectFromCode<Texture2D>();
        texture->InitTexture(width, height, kTexFormatRGBA32, 0, 1);
        std::uint8_t* data = texture->GetRawImageData();
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                const ColorRGBA32 c = pixel(x, y);
                // For a 16 x 16 image the top left pixel (0, 0) goes to byte (15 * 16 + 0) * 4 =
                // 960, and pixel (2, 15) of the last row to byte 8.
                std::uint8_t* p = data + ((height - 1 - y) * width + x) * 4; // bottom row first
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
                p[3] = c.a;
            }
        }
        texture->SetFilterMode(0);
        texture->SetWrapMode(1);
        texture->Apply();
        return texture;
    }

    GfxDeviceGLES* device = nullptr;
    Font* font = nullptr;

private:
    // Makes each shader from its source text, writes them all into one resources file and maps
    // that file as the built-in resources. Returns false when a source cannot be read or the file
    // cannot be written.
    bool WriteBuiltinShaders()
    {
        const struct
        {
            int pathID;
            const char* name;
        } shaders[] = {
            {9000, "Internal-GUITextureClip.shader"},
            {9001, "Internal-GUITextureClipText.shader"},
            {9002, "Internal-GUITexture.shader"},
            {9003, "Internal-GUITextureBlit.shader"},
        };
        SerializedFileWriter writer;
        std::vector<Object*> made;
        for (const auto& s : shaders)
        {
            std::string text;
            if (!ReadStringFromFile(&text, TestSourcePath(std::string("Game/Builtin/") + s.name)))
                return false;
            Shader* shader = CreateObjectFromCode<Shader>();
            shader->SetScriptAndApply(text);
            shader->SetName(s.name);
            // The file name must match the one in the path remap below, or the manager would look
            // for a file that was never written.
            writer.AddObject("quelt default resources", shader, s.pathID);
            made.push_back(shader);
        }
        const bool written = writer.WriteDataFolder(m_Folder / "Data");
        // The writer was given pointers to these shaders, so they may go only after the folder is
        // written. They go whether or not the writing succeeded.
        for (Object* object : made)
            DeleteObject(object);
        if (!written)
            return false;
        m_Manager = std::make_unique<PathNamePersistentManager>(2);
        // The remap has to be in place before InitializeResources, which works with the built-in
        // resources path.
        m_Manager->SetPathRemap(PersistentManager::kBuiltinResourcesPath,
                                m_Folder / "Data/quelt default resources");
        GetBuiltinResourceManager().InitializeResources();
        return true;
    }

    // One context for the program: the built-in textures are made once and
    // keep their names in it.
    static HeadlessContextGLES& Context()
    {
        // Made on first use and never deleted, so it lives until the program ends.
        static auto* s_Context = new HeadlessContextGLES();
        return *s_Context;
    }

    // Optional, so that SetUp and TearDown choose when the registry begins and ends, not the
    // lifetime of the scene.
    std::optional<ScopedClassRegistry> m_Registry;
    GfxCapabilities m_SavedCaps;
    // Declared before the manager and so destroyed after it: the folder outlasts the manager that
    // maps a file in it.
    TemporaryFolder m_Folder;
    std::unique_ptr<PathNamePersistentManager> m_Manager;
    std::optional<LoadedObjectsScope> m_Objects;
};
