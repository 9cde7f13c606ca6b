/*
 * Builds the backend that has no window and runs the player on it; RunPlayerWithSteps drives the
 * frames and consults the caller's step function.
 */
#include "PlatformDependent/Linux/HeadlessBackend.h"

#include "PlatformDependent/Linux/InputScript.h"
#include "PlatformDependent/Linux/PlayerOptions.h"
#include "PlatformDependent/iPhonePlayer/PluginEntryPoints.h"

namespace
{
ViewRect KeyboardFrame()
{
    ViewRect frame;
    frame.x = 0.0f;
    // y counts down from the top: 320 - 162 = 158, so the keyboard covers 158 to 320 and meets the
    // bottom edge.
    frame.y = HeadlessBackend::kScreenHeight - HeadlessBackend::kKeyboardHeight;
    frame.width = HeadlessBackend::kScreenWidth;
    frame.height = HeadlessBackend::kKeyboardHeight;
    return frame;
}
} // namespace

HeadlessBackend::HeadlessBackend(float scale)
    : m_Surface(kScreenWidth, kScreenHeight, scale), m_Keyboard(KeyboardFrame())
{
}

int RunHeadlessPlayer(const PlayerOptions& options, const std::function<bool(LinuxApplication&)>& step,
                      bool* stepEnded)
{
    RegisterMonoAOTModules();
    HeadlessBackend backend(static_cast<float>(options.headlessScale));
    return RunPlayerWithSteps(options, backend, step, stepEnded);
}
