#pragma once
// GUILayerScene: cameras with GUI layers drawing into a 96 x 64 software ES 1.1 context
// without a window: the engine's classes, a render manager with a 96 x 64
// window, the test bitmap font with a material over the built-in
// "Font.shader", and optionally the built-in "Arial.ttf" font (with or
// without its material) in a built-in resources file. Every test ends with
// its objects gone and the GUI element registry emptied. GUILayerTest.h has
// the GoogleTest fixture over it.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderLayers/GUILayer.h"
#include "Runtime/Camera/RenderLayers/GUIText.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GraphicsServices.h"
#include "Runtime/GfxDevice/opengles/HeadlessContextGLES.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/BuiltinResourceManager.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Serialize/PathNamePersistentManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/HeadlessScreen.h"
#include "Tests/TestSupport/LoadedObjectsScope.h"
#include "Tests/TestSupport/PngImage.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/TestSupport/TestBitmapFont.h"
#include "Tests/TestSupport/TestPaths.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

#include <memory>
#include <optional>
#include <string>

class GUILayerScene
{
public:
    static constexpr int kWidth = 96, kHeight = 64;

    virtual ~GUILayerScene() = default;

    // False when no headless context can be made.
    bool SetUp()
    {
        m_Registry.emplace();
        {
            ConsoleCapture quiet;
            RegisterAllClasses();
            RegisterTestClasses();
            Object::InitializeAllClasses();
            MessageHandler::InitializeMessageIdentifiers();
            ManagerTable::InitializeClassIDs();
            Object::PostInitializeAllClasses();
            GameObject::InitializeMessageHandlers();
        }
        m_Objects.emplace();
        manager = CreateObjectFromCode<RenderManager>();
        SetManagerPtrInTable(kManagerRenderManager, manager);
        manager->SetWindowRect(Rectf(0.0f, 0.0f, kWidth, kHeight));
        if (!UseHeadlessContext(Context(), kWidth, kHeight))
            return false;
        device = InstallHeadlessDevice(Context());
        if (device == nullptr)
            return false;
        BuiltinTextures::InitializeDefaultTextures();

        font = TestBitmapFont::MakeFont();
        fontShader = MakeFontShader();
        if (fontShader == nullptr)
            return false;
        fontMaterial = MakeFontMaterial(*font, ColorRGBAf(1, 1, 1, 1));
        return true;
    }

    void TearDown()
    {
        m_Objects.reset();
        GUILayer::ApplyPendingChanges();
        ServiceSlot<GraphicsServices>::Get().CleanupShaders();
        ServiceSlot<GraphicsServices>::Install(nullptr);
        GetBuiltinResourceManager().Clear();
        m_Manager.reset();
        SetGfxDevice(nullptr);
        SetManagerPtrInTable(kManagerRenderManager, nullptr);
        m_Registry.reset();
    }

    // Classes a test program adds to the engine's.
    virtual void RegisterTestClasses() {}

    // The shader text of the built-in font material.
    static Shader* MakeFontShader()
    {
        std::string text;
        if (!ReadStringFromFile(&text, TestSourcePath("Game/Builtin/Font.shader")))
            return nullptr;
        Shader* shader = CreateObjectFromCode<Shader>();
        shader->SetScriptAndApply(text);
        shader->SetName("Font.shader");
        return shader;
    }

    Material* MakeFontMaterial(Font& over, const ColorRGBAf& color) const
    {
        Material* material = Material::CreateMaterial(*fontShader, 0);
        material->SetTexture(FastPropertyName("_MainTex"), over.m_Texture.Get());
        material->SetColor(FastPropertyName("_Color"), color);
        return material;
    }

    // A camera clearing to dark grey, drawing its GUI layer, with the mask.
    Camera* MakeCamera(std::uint32_t mask = 0xFFFFFFFFu, float depth = 0.0f)
    {
        GameObject* go = CreateGameObject("Camera", {ClassID_Transform, ClassID_Camera, ClassID_GUILayer});
        Camera* camera = go->QueryComponent<Camera>();
        camera->SetClearFlags(Camera::kSolidColor);
        camera->SetBackgroundColor(ColorRGBAf(0.2f, 0.2f, 0.2f, 1.0f));
        camera->SetCullingMask(mask);
        camera->SetDepth(depth);
        camera->Awaken(kAwakenFromCode);
        return camera;
    }

    // A GUI text over the test font at viewport (x, y), on the layer.
    GUIText* MakeText(const std::string& text, float x, float y, int layer = 0)
    {
        GameObject* go = CreateGameObject("Text", {ClassID_Transform, ClassID_GUIText});
        go->SetLayer(layer);
        go->QueryComponent<Transform>()->SetLocalPosition(Vector3f(x, y, 0.0f));
        GUIText* gui = go->QueryComponent<GUIText>();
        gui->SetText(text);
        gui->m_Font = PPtr<Font>(font);
        gui->m_Material = PPtr<Material>(fontMaterial);
        return gui;
    }

    // Built-in resources with "Arial.ttf" (the test font) and, when asked,
    // its default material over "Font.shader".
    bool WriteBuiltinFont(bool withMaterial)
    {
        // Built-ins loaded from an earlier file go first: the font would be
        // kept otherwise.
        for (const BuiltinResourceManager::Entry& entry : GetBuiltinResourceManager().GetEntries())
            if (Object* loaded = Object::FindByInstanceID(entry.instanceID))
                DeleteObject(loaded);
        GetBuiltinResourceManager().Clear();
        Font* builtin = TestBitmapFont::MakeFont();
        builtin->SetName("Arial.ttf");
        Texture* texture = builtin->m_Texture.Get();
        texture->SetName("Arial.ttf");
        SerializedFileWriter writer;
        const char* file = "quelt default resources";
        Material* material = nullptr;
        Shader* shader = nullptr;
        if (withMaterial)
        {
            shader = MakeFontShader();
            material = Material::CreateMaterial(*shader, 0);
            material->SetTexture(FastPropertyName("_MainTex"), texture);
            material->SetColor(FastPropertyName("_Color"), ColorRGBAf(1, 1, 0, 1));
            material->SetName("Arial.ttf");
            builtin->m_DefaultMaterial = PPtr<Material>(material);
            writer.AddObject(file, material, 10100);
            writer.AddObject(file, shader, 10101);
        }
        writer.AddObject(file, builtin, 10102);
        writer.AddObject(file, texture, 10103);
        const bool written = writer.WriteDataFolder(m_Folder / "Data");
        for (Object* object : {static_cast<Object*>(material), static_cast<Object*>(shader),
                               static_cast<Object*>(builtin), static_cast<Object*>(texture)})
            if (object != nullptr)
                DeleteObject(object);
        if (!written)
            return false;
        m_Manager = std::make_unique<PathNamePersistentManager>(2);
        m_Manager->SetPathRemap(PersistentManager::kBuiltinResourcesPath, m_Folder / "Data/" + file);
        GetBuiltinResourceManager().InitializeResources();
        return true;
    }

    RGBAImage ReadScreen()
    {
        std::vector<std::uint8_t> pixels(kWidth * kHeight * 4);
        device->ReadPixels(0, 0, kWidth, kHeight, pixels.data());
        return ImageFromBottomUp(kWidth, kHeight, pixels.data());
    }

    // Draws every camera as the player loop does.
    void RenderCameras() { manager->RenderCameras(); }

    GfxDeviceGLES* device = nullptr;
    RenderManager* manager = nullptr;
    Font* font = nullptr;
    Shader* fontShader = nullptr;
    Material* fontMaterial = nullptr;

private:
    static HeadlessContextGLES& Context()
    {
        static auto* s_Context = new HeadlessContextGLES();
        return *s_Context;
    }

    std::optional<ScopedClassRegistry> m_Registry;
    TemporaryFolder m_Folder;
    std::unique_ptr<PathNamePersistentManager> m_Manager;
    std::optional<LoadedObjectsScope> m_Objects;
};
