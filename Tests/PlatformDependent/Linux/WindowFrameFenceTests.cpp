// The window's frames end with fences of the player's own, made right before
// each swap so that the driver's wait inside the swap finds one the player
// holds; they go only once the context has gone. Both ways of showing the
// picture: as drawn, and centred and scaled in a window made larger.

#include "DisplayClient.h"
#include "PlatformDependent/Linux/SDLWindowBackend.h"
#include "PlatformDependent/iPhonePlayer/WindowSurface.h"
#include "Runtime/GfxDevice/opengles/GLESFunctions.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "VirtualDisplay.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
TEST(PlayerWindow, EachSwapEndsItsFrameWithAFenceHeldUntilTheContextGoes)
{
    VirtualDisplay display;
    if (!display.IsRunning())
        GTEST_SKIP() << "Xvfb is not installed (tools/setup.sh installs it)";
    CoveringClient manager;
    ASSERT_TRUE(manager.IsConnected());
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
        EXPECT_FALSE(backend.GetRepaintFences().HoldsFences()) << "the picture was shown as drawn";

        // Made larger: the repaint context shows the picture scaled, and its
        // swaps are fenced as the player's are.
        const xcb_window_t window = manager.FindWindow("Quelt");
        ASSERT_NE(window, 0u);
        manager.Configure(window, 0, 0, 960, 800);
        for (int i = 0; i < 500; ++i)
        {
            SDL_PumpEvents();
            int width = 0, height = 0;
            SDL_GL_GetDrawableSize(backend.GetWindow(), &width, &height);
            if (width == 960 && height == 800)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const int madeBefore = backend.GetFrameFences().GetFencesMade();
        presentFrames(3);
        EXPECT_GE(backend.GetFrameFences().GetFencesMade(), madeBefore + 3);
        EXPECT_GE(backend.GetRepaintFences().GetFencesMade(), 3);
        EXPECT_TRUE(backend.GetRepaintFences().HoldsFences());

        backend.DestroyContext();
        EXPECT_FALSE(backend.GetFrameFences().HoldsFences());
        EXPECT_FALSE(backend.GetRepaintFences().HoldsFences());
    }
    GetMainWindowSurface() = savedSurface;
    EXPECT_FALSE(console.Contains("rror")) << console.Text();
}
} // namespace
