#pragma once
// The window system of a headless player: no window, a surfaceless GL
// context, the on-screen keyboard "up" at once at a fixed place, and URLs
// printed instead of opened. Input comes only from the input script.

#include "PlatformDependent/Linux/HeadlessSurfaceHost.h"
#include "PlatformDependent/Linux/LinuxApplication.h"
#include "PlatformDependent/iPhonePlayer/DeviceGlue.h"
#include "PlatformDependent/iPhonePlayer/iPhoneKeyboard.h"

#include <functional>
#include <utility>

struct PlayerOptions;

class HeadlessBackend : public WindowBackend
{
public:
    // The pretend screen: 480 x 320 points, landscape, scale pixels per point.
    static constexpr float kScreenWidth = 480.0f;
    static constexpr float kScreenHeight = 320.0f;
    // Where the keyboard is taken to be: the lower 162 points.
    static constexpr float kKeyboardHeight = 162.0f;

    explicit HeadlessBackend(float scale = 1.0f);

    SurfaceHost& GetSurfaceHost() override { return m_Surface; }
    KeyboardHost& GetKeyboardHost() override { return m_Keyboard; }
    DeviceServices& GetDeviceServices() override { return m_Services; }
    int GetPresentCount() override { return m_Surface.GetPresentCount(); }
    void SetPresentObserver(std::function<void()> observer) override
    {
        m_Surface.SetPresentObserver(std::move(observer));
    }

private:
    HeadlessSurfaceHost m_Surface;
    FixedFrameKeyboardHost m_Keyboard;
    DeviceServices m_Services;
};

// Runs the player headless in this process (the plugins' entry points
// registered as the player's entry does) with the options at their screen
// scale; after each frame step is called until it answers false, which ends
// the run as a terminate request does. The run's exit status; stepEnded
// (may be null) tells whether step ended it. Once a process: the scripting
// runtime does not start twice.
int RunHeadlessPlayer(const PlayerOptions& options, const std::function<bool(LinuxApplication&)>& step,
                      bool* stepEnded);
