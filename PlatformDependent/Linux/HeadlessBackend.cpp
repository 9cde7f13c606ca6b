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
    InputScript none;
    HeadlessBackend backend(static_cast<float>(options.headlessScale));
    LinuxApplication application(options, backend, none);
    bool ended = false;
    application.SetFrameObserver(
        [&](std::uint64_t)
        {
            if (!ended && !step(application))
            {
                ended = true;
                application.LifeCycle(LifeCycleEvent::kTerminate);
            }
        });
    const int status = application.Run();
    if (stepEnded != nullptr)
        *stepEnded = ended;
    return status;
}
