// The window's frames end with fences of the player's own, made right before
// each swap so that the driver's wait inside the swap finds one the player
// holds; they go only once the context has gone. (The picture shown through
// the second context is played by tools/fence-probe.sh.)

#include "PlatformDependent/Linux/SDLWindowBackend.h"
#include "PlatformDependent/iPhonePlayer/WindowSurface.h"
#include "Runtime/GfxDevice/opengles/GLESFunctions.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "VirtualDisplay.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace
{
TEST(PlayerWindow, EachSwapEndsItsFrameWithAFenceHeldUntilTheContextGoes)
{
    VirtualDisplay display;
    if (!display.IsRunning())
        GTEST_SKIP() << "Xvfb is not installed (tools/setup.sh installs it)";
    ConsoleCapture console;
    const WindowSurface savedSurface = GetMainWindowSurface();
    GetMainWindowSurface().width = 480.0f;
    GetMainWindowSurface().height = 320.0f;
    {
        SDLWindowBackend backend(1.0f);
        ASSERT_TRUE(backend.IsReady()) << console.Text();
        ASSERT_NE(backend.CreateWindowWithView(480.0f, 320.0f), nullptr) << console.Text();
        backend.ShowWindow();
        ASSERT_TRUE(backend.CreateContext(1)) << console.Text();
        ASSERT_TRUE(backend.MakeContextCurrent());
        const GLESFunctions& gl = backend.GetGL();
        auto presentFrames = [&](int frames)
        {
            for (int frame = 0; frame < frames; ++frame)
            {
                gl.ClearColor(0.2f, 0.4f, 0.6f, 1.0f);
                gl.Clear(GL_COLOR_BUFFER_BIT);
                ASSERT_TRUE(backend.PresentRenderbuffer(0));
            }
        };

        presentFrames(3);
        EXPECT_GE(backend.GetFrameFences().GetFencesMade(), 3) << "a fence before each swap";
        EXPECT_TRUE(backend.GetFrameFences().HoldsFences());

        backend.DestroyContext();
        EXPECT_FALSE(backend.GetFrameFences().HoldsFences());
        EXPECT_FALSE(backend.GetRepaintFences().HoldsFences());
    }
    GetMainWindowSurface() = savedSurface;
    EXPECT_FALSE(console.Contains("rror")) << console.Text();
}
} // namespace
