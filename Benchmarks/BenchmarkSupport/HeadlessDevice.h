#pragma once
// The engine's classes and an OpenGL ES 1.1 device drawing headless into an
// offscreen framebuffer: the set-up of the rendering benchmarks.
//
//   struct Frame
//   {
//       HeadlessDevice headless;
//       bool Init() { return headless.Init(256, 256); }
//   };

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/HeadlessContextGLES.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

#include <string>

struct HeadlessDevice
{
    HeadlessContextGLES context;
    GfxDeviceGLES* device = nullptr;

    // Registers and initialises the engine's classes (registerMore adds
    // classes of its own first), then makes the device over a context of
    // that size, drawing into its framebuffer. False without a context or
    // device.
    bool Init(int width, int height, void (*registerMore)() = nullptr)
    {
        RegisterAllClasses();
        if (registerMore != nullptr)
            registerMore();
        Object::InitializeAllClasses();
        MessageHandler::InitializeMessageIdentifiers();
        ManagerTable::InitializeClassIDs();
        Object::PostInitializeAllClasses();
        GameObject::InitializeMessageHandlers();
        if (!context.Create(width, height))
            return false;
        SetGfxDevice(CreateGfxDeviceGLES());
        device = GetGfxDeviceGLES();
        if (device == nullptr)
            return false;
        device->SetScreenFramebuffer(context.GetFramebuffer());
        return true;
    }

    // A material of a new shader made from ShaderLab text; null when the
    // device cannot run the shader.
    static Material* MakeMaterial(const std::string& shaderText)
    {
        Shader* shader = CreateObjectFromCode<Shader>();
        if (!shader->SetScriptAndApply(shaderText))
            return nullptr;
        return Material::CreateMaterial(*shader, 0);
    }
};
