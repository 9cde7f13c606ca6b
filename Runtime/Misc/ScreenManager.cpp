/*
 * Holds the screen as a long side, a short side and an orientation, and derives width and height
 * from them on request. A resolution request never changes the side lengths: it can only change
 * the orientation, after which the resulting window goes to rendering and the settled size to the
 * preferences. SetScreenSize is what replaces the lengths, and it does not notify rendering
 * itself.
 */
#include "Runtime/Misc/ScreenManager.h"

#include "Runtime/Camera/RenderingServices.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Utilities/ServiceSlot.h"

#include <algorithm>

const char* const kScreenWidthPreferenceKey = "Screenmanager Resolution Width";
const char* const kScreenHeightPreferenceKey = "Screenmanager Resolution Height";
const char* const kScreenFullscreenPreferenceKey = "Screenmanager Is Fullscreen mode";

void SetRenderWindowRect(const Rectf& window)
{
    ServiceSlot<RenderingServices>::Get().SetWindowRect(window, window);
}

ScreenManager& GetScreenManager()
{
    static ScreenManager manager;
    return manager;
}

int ScreenManager::GetWidth() const
{
    return IsPortrait() ? m_ShortSide : m_LongSide;
}

int ScreenManager::GetHeight() const
{
    return IsPortrait() ? m_LongSide : m_ShortSide;
}

ScreenResolution ScreenManager::GetCurrentResolution() const
{
    ScreenResolution resolution;
    resolution.width = m_ShortSide;
    resolution.height = m_LongSide;
    resolution.refreshRate = 60;
    return resolution;
}

bool ScreenManager::SetResolution(int width, int height, bool /*fullscreen*/)
{
    auto isSide = [this](int length) { return length == m_LongSide || length == m_ShortSide; };
    if (isSide(width) && isSide(height))
    {
        // On a 320 by 480 portrait screen, a request for 480 by 320 finds 320 < 480 and turns to
        // landscape left; the width then reads 480, so the next test fails. An equal width keeps
        // the orientation, upside-down ones included.
        if (GetWidth() < width)
            m_Orientation = kLandscapeLeft;
        if (GetWidth() > width)
            m_Orientation = kPortrait;
    }
    else if (width > height && m_Orientation == kLandscapeRight)
    {
        // A request for 800 by 600 gets here on a 480 by 320 screen, while in portrait it would
        // change nothing.
        m_Orientation = kLandscapeLeft;
    }
    else if (width < height && m_Orientation == kPortraitUpsideDown)
    {
        m_Orientation = kPortrait;
    }

    {
        // Built after the orientation is settled, since GetWidth and GetHeight depend on it. The
        // screen rectangle stays short side by long side in every orientation.
        Rectf window(0.0f, 0.0f, static_cast<float>(GetWidth()), static_cast<float>(GetHeight()));
        Rectf screen(0.0f, 0.0f, static_cast<float>(m_ShortSide), static_cast<float>(m_LongSide));
        ServiceSlot<RenderingServices>::Get().SetWindowRect(window, screen);
    }
    SetIsFullscreen(m_RequestedFullscreen);

    PlatformServices& platform = ServiceSlot<PlatformServices>::Get();
    platform.SetPreferenceInt(kScreenWidthPreferenceKey, GetWidth());
    platform.SetPreferenceInt(kScreenHeightPreferenceKey, GetHeight());
    platform.SetPreferenceInt(kScreenFullscreenPreferenceKey, 1);
    return true;
}

void ScreenManager::SetScreenSize(int width, int height)
{
    m_LongSide = std::max(width, height);
    m_ShortSide = std::min(width, height);
}

void ScreenManager::SetIsFullscreen(bool fullscreen)
{
    m_RequestedFullscreen = fullscreen;
    m_IsFullscreen = fullscreen;
}

void ScreenManager::SetLockCursor(bool lock)
{
    m_LockCursor = lock && m_AllowCursorLock;
}

void ScreenManager::Reset()
{
    *this = ScreenManager();
}
