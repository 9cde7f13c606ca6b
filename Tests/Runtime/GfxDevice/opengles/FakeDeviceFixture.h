#pragma once
// A device over the recording GL table, with the capabilities a two-unit
// ES 1.1 device reports. Console output (errors) is captured.

#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/RecordingGLES.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using Calls = std::vector<std::string>;

class FakeDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gl.integers[GL_MAX_TEXTURE_UNITS] = 2;
        gl.integers[GL_MAX_TEXTURE_SIZE] = 2048;
        gl.extensions = "GL_EXT_texture_filter_anisotropic GL_EXT_texture_lod_bias";
        gGraphicsCaps = GfxCapabilities();
        device.reset(CreateGfxDeviceGLES(gl.Table()));
        ASSERT_NE(device, nullptr);
        gl.Clear();
        console.Clear();
    }

    // Calls issued by f.
    template <typename F> Calls Record(F&& f)
    {
        size_t mark = gl.Mark();
        f();
        return gl.Since(mark);
    }

    RecordingGLES gl;
    ConsoleCapture console;
    std::unique_ptr<GfxDeviceGLES> device;
};
