#pragma once
// Textures made from code, optionally over a device on the recording GL
// table. Everything a test changes comes back at its end: the textures are
// deleted (while the device still exists), the device is uninstalled, and
// the capabilities and the global texture quality controls are restored.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/RecordingGLES.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

class TextureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterAllClasses();
        Object::InitializeAllClasses();
        m_SavedCaps = gGraphicsCaps;
    }

    void TearDown() override
    {
        for (Object* object : m_Made)
            DeleteObject(object);
        m_Made.clear();
        SetGfxDevice(nullptr);
        gGraphicsCaps = m_SavedCaps;
        Texture::SetMasterTextureLimit(0);
        Texture::SetAnisotropicFiltering(kAnisoPerTexture);
        Texture::SetAnisoLimits(1, 16);
    }

    // A device over the recording table that lists the extensions and takes
    // textures up to sizeLimit.
    void InstallDevice(const std::string& extensions = "", int sizeLimit = 2048)
    {
        gl.integers[GL_MAX_TEXTURE_UNITS] = 2;
        gl.integers[GL_MAX_TEXTURE_SIZE] = sizeLimit;
        gl.extensions = extensions;
        gGraphicsCaps = GfxCapabilities();
        SetGfxDevice(CreateGfxDeviceGLES(gl.Table()));
        gl.Clear();
        gl.uploads.clear();
    }

    template <class T = Texture2D> T* Make()
    {
        T* texture = static_cast<T*>(CreateObjectFromCode(T::GetClassIDStatic()));
        m_Made.push_back(texture);
        return texture;
    }

    // A texture of the size and format whose bytes count up from seed.
    Texture2D* MakeFilled(int width, int height, int format, int flags = 0, int seed = 0)
    {
        Texture2D* texture = Make();
        EXPECT_TRUE(texture->InitTexture(width, height, format, flags));
        std::uint8_t* data = texture->GetRawImageData();
        for (int i = 0; i < texture->GetCompleteImageSize(); ++i)
            data[i] = static_cast<std::uint8_t>(seed + i * 7);
        return texture;
    }

    // Forgets an object a test deleted itself.
    void Forget(Object* object)
    {
        m_Made.erase(std::remove(m_Made.begin(), m_Made.end(), object), m_Made.end());
    }

    // The recorded calls whose text starts with prefix.
    std::vector<std::string> CallsStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& call : gl.calls)
        {
            if (call.rfind(prefix, 0) == 0)
                out.push_back(call);
        }
        return out;
    }

    // The upload calls, with their bytes, made while the name was bound
    // (other loaded textures, the built-in ones, may upload too).
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> UploadsOf(int textureName) const
    {
        const std::string bind = "glBindTexture(GL_TEXTURE_2D, ";
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
        int bound = -1;
        size_t upload = 0;
        for (const std::string& call : gl.calls)
        {
            if (call.rfind(bind, 0) == 0)
                bound = std::stoi(call.substr(bind.size()));
            const bool isUpload = call.rfind("glTexImage2D", 0) == 0 ||
                                  call.rfind("glTexSubImage2D", 0) == 0 ||
                                  call.rfind("glCompressedTexImage2D", 0) == 0;
            if (!isUpload)
                continue;
            if (bound == textureName && upload < gl.uploads.size())
                out.emplace_back(call, gl.uploads[upload]);
            ++upload;
        }
        return out;
    }

    RecordingGLES gl;
    ConsoleCapture console;
    LogEntryCapture log;

private:
    GfxCapabilities m_SavedCaps;
    std::vector<Object*> m_Made;
};
