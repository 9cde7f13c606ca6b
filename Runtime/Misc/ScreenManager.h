#pragma once
// The process-wide record of the screen: its two side lengths in pixels, the
// interface orientation, and the full-screen and cursor flags. Scripts, input
// and GUI read the width and height for the current orientation from here;
// a change of orientation or resolution resets the render window rectangle
// and saves the settled size as the "Screenmanager ..." preferences.

#include "Runtime/Math/Rect.h"

enum ScreenOrientation
{
    kPortrait = 1,
    kPortraitUpsideDown = 2,
    kLandscapeLeft = 3,
    kLandscapeRight = 4,
};

struct ScreenResolution
{
    int width = 0;
    int height = 0;
    int refreshRate = 0;
};

// New window sizes go to rendering (RenderingServices::SetWindowRect), where
// the render manager sets its window rectangle and tells the cameras.
// Tells it a window rectangle that has no separate screen rectangle (the
// surface was made): the screen rectangle is the window's.
void SetRenderWindowRect(const Rectf& window);

class ScreenManager
{
public:
    // Width is the short side in the portrait orientations (1, 2), else the
    // long side; height the other one.
    int GetWidth() const;
    int GetHeight() const;
    // Short side by long side at 60 Hz, whatever the orientation.
    ScreenResolution GetCurrentResolution() const;

    // Applies a resolution request. Sides that match the screen's only turn
    // it (a wider request goes landscape, a narrower one portrait); other
    // sizes only leave the landscape or portrait orientation that disagrees
    // with them. Then the window rectangle is set, full-screen mode is
    // re-applied and the width, height and full-screen preferences are saved.
    // The device's full-screen mode cannot be switched: the stored request is
    // applied, not the argument. Returns true.
    bool SetResolution(int width, int height, bool fullscreen);

    // Called every frame by the player loop; the device has nothing to poll.
    void Update() {}

    int GetOrientation() const { return m_Orientation; }
    // Stores the orientation as it is; callers check the range (the platform
    // glue stores only 1..4).
    void SetOrientation(int orientation) { m_Orientation = orientation; }
    int GetLongSide() const { return m_LongSide; }
    int GetShortSide() const { return m_ShortSide; }
    // The larger of the two becomes the long side.
    void SetScreenSize(int width, int height);

    // Stores the request and makes it the current mode.
    void SetIsFullscreen(bool fullscreen);
    bool GetIsFullscreen() const { return m_IsFullscreen; }
    bool GetRequestedFullscreen() const { return m_RequestedFullscreen; }

    // Locks only while locking is allowed; otherwise the lock is released.
    void SetLockCursor(bool lock);
    bool GetLockCursor() const { return m_LockCursor; }
    void SetAllowCursorLock(bool allow) { m_AllowCursorLock = allow; }
    bool GetAllowCursorLock() const { return m_AllowCursorLock; }
    void SetCursorInsideWindow(bool inside) { m_CursorInsideWindow = inside; }
    bool GetCursorInsideWindow() const { return m_CursorInsideWindow; }

    // Back to the state at start-up (tests).
    void Reset();

private:
    bool IsPortrait() const { return m_Orientation == kPortrait || m_Orientation == kPortraitUpsideDown; }

    int m_Orientation = kPortrait;
    int m_LongSide = 480;
    int m_ShortSide = 320;
    bool m_RequestedFullscreen = true;
    bool m_IsFullscreen = true;
    bool m_LockCursor = false;
    bool m_AllowCursorLock = false;
    bool m_CursorInsideWindow = false;
};

// The one screen manager, made on first use.
ScreenManager& GetScreenManager();

// The saved-preference keys the screen manager writes.
extern const char* const kScreenWidthPreferenceKey;      // "Screenmanager Resolution Width"
extern const char* const kScreenHeightPreferenceKey;     // "Screenmanager Resolution Height"
extern const char* const kScreenFullscreenPreferenceKey; // "Screenmanager Is Fullscreen mode"
