/*
 * Turns desktop input into what a handheld device would report: points in the picture and in the
 * device's view, accelerations, life-cycle changes and touch events. The geometry functions keep
 * no state. The classes remember what was last held, sent or touched, so their calls must come in
 * the order things happened. For tilt, the keys are advanced to the present time first, then added
 * to the window's and the script's tilt and turned into one acceleration.
 */
#include "PlatformDependent/Linux/ShellEvents.h"

#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>
#include <utility>

// Orientation 2 is a half turn; 3 and the default are quarter turns, whose result lies in a view
// of screenHeight x screenWidth. On a 480 x 320 screen (100, 50) becomes (270, 100) for 3 and (50,
// 380) for the default.
Vector2f WindowPointToDeviceView(const Vector2f& p, int orientation, float screenWidth, float screenHeight)
{
    const float w = screenWidth;
    const float h = screenHeight;
    switch (orientation)
    {
    case 1:
        return p;
    case 2:
        return Vector2f(w - p.x, h - p.y);
    case 3:
        return Vector2f(h - p.y, p.x);
    default:
        return Vector2f(p.y, w - p.x);
    }
}

PictureRect FitPictureInWindow(int pictureWidth, int pictureHeight, int windowWidth, int windowHeight)
{
    PictureRect shown;
    shown.width = pictureWidth;
    shown.height = pictureHeight;
    if (pictureWidth <= 0 || pictureHeight <= 0 || windowWidth <= 0 || windowHeight <= 0 ||
        (pictureWidth == windowWidth && pictureHeight == windowHeight))
        return shown;
    // Scaled by the narrower of the two ratios, the other side rounded.
    const long long across = static_cast<long long>(windowWidth) * pictureHeight;
    // The ratios are compared by cross products, without division. A 960 x 640 picture in 1920 x
    // 1080 gives 1228800 across and 1036800 down, so the height is filled and the width becomes
    // 1620, with 150 pixels left on either side.
    const long long down = static_cast<long long>(windowHeight) * pictureWidth;
    if (across <= down)
    {
        shown.width = windowWidth;
        shown.height = static_cast<int>(
            (static_cast<long long>(pictureHeight) * windowWidth * 2 + pictureWidth) / (2LL * pictureWidth));
    }
    else
    {
        shown.height = windowHeight;
        shown.width =
            static_cast<int>((static_cast<long long>(pictureWidth) * windowHeight * 2 + pictureHeight) /
                             (2LL * pictureHeight));
    }
    shown.x = (windowWidth - shown.width) / 2;
    shown.y = (windowHeight - shown.height) / 2;
    return shown;
}

bool WindowPointToPicture(const Vector2f& windowPoint, const Rectf& shown, float pictureWidth,
                          float pictureHeight, Vector2f& picturePoint)
{
    // With no shown area there is nothing to scale by, so the point passes unchanged and counts as
    // inside.
    if (!(shown.width > 0.0f && shown.height > 0.0f))
    {
        picturePoint = windowPoint;
        return true;
    }
    const float x = (windowPoint.x - shown.x) * pictureWidth / shown.width;
    const float y = (windowPoint.y - shown.y) * pictureHeight / shown.height;
    picturePoint = Vector2f(std::clamp(x, 0.0f, pictureWidth), std::clamp(y, 0.0f, pictureHeight));
    // Clamping leaves a point inside the picture exactly as it was, so equality means inside, the
    // edges included.
    return x == picturePoint.x && y == picturePoint.y;
}

Vector3f ScreenTiltToAcceleration(float right, float up)
{
    const float x = -std::clamp(up, -1.0f, 1.0f);
    const float y = std::clamp(right, -1.0f, 1.0f);
    // Gravity has length 1, and z takes what x and y leave of it: a right tilt of 0.6 gives y 0.6
    // and z -0.8. With both tilts at 1 the remainder would be negative, hence the floor of 0
    // before the root.
    return Vector3f(x, y, -std::sqrt(std::max(0.0f, 1.0f - x * x - y * y)));
}

namespace
{
// One axis of the key tilt, moved on by seconds towards the direction its
// keys hold (-1, 0 or 1).
float MoveKeyTiltAxis(float tilt, int direction, double seconds)
{
    const float target = static_cast<float>(direction) * KeyTilt::kFullTilt;
    if (tilt == target)
        return tilt;
    // Back towards flat at the falling rate, away from it at the rising one.
    const bool towardsFlat = direction == 0 || (tilt > 0.0f) != (direction > 0);
    // From flat, direction 1 also makes towardsFlat true, so the test for a tilt other than 0 is
    // what picks the rising rate there.
    const double period = towardsFlat && tilt != 0.0f ? KeyTilt::kFallSeconds : KeyTilt::kRiseSeconds;
    const float step = static_cast<float>(seconds / period) * KeyTilt::kFullTilt;
    if (towardsFlat && tilt != 0.0f)
    {
        // Down to flat first; what is left of the step rises on the other side.
        const float magnitude = std::fabs(tilt);
        if (step < magnitude)
            return tilt > 0.0f ? tilt - step : tilt + step;
        // Only the time not spent falling is passed on, because the rise has its own rate. From
        // half tilt, a step of one whole fall period uses half of it to reach flat. The call nests
        // once at most, as it starts from 0.
        const double left = seconds - period * static_cast<double>(magnitude / KeyTilt::kFullTilt);
        return MoveKeyTiltAxis(0.0f, direction, left);
    }
    return tilt < target ? std::min(target, tilt + step) : std::max(target, tilt - step);
}
} // namespace

void KeyTilt::SetHeld(TiltKey key, bool held)
{
    m_Held[static_cast<int>(key)] = held;
}

void KeyTilt::Advance(double now)
{
    // The first finite time only starts the clock, since there is no earlier one to measure from.
    if (!m_Started)
    {
        m_Time = now;
        m_Started = std::isfinite(now);
        return;
    }
    // Written as a negation so that NaN is turned away too. A time that runs backwards leaves the
    // tilt and the clock as they are.
    if (!(now > m_Time) || !std::isfinite(now))
        return;
    const double seconds = now - m_Time;
    m_Time = now;
    // Opposite keys held together cancel to 0, which lets the tilt fall back to flat.
    const int right = (IsHeld(TiltKey::kRight) ? 1 : 0) - (IsHeld(TiltKey::kLeft) ? 1 : 0);
    const int up = (IsHeld(TiltKey::kUp) ? 1 : 0) - (IsHeld(TiltKey::kDown) ? 1 : 0);
    m_Right = MoveKeyTiltAxis(m_Right, right, seconds);
    m_Up = MoveKeyTiltAxis(m_Up, up, seconds);
}

bool KeyTilt::IsActive() const
{
    for (bool held : m_Held)
        if (held)
            return true;
    // After the last key is let go the tilt stays active until it has fallen to flat.
    return m_Right != 0.0f || m_Up != 0.0f;
}

void TiltSources::SetWindowTilt(float right, float up)
{
    m_WindowTilts = true;
    m_Window = Vector2f(right, up);
}

void TiltSources::SetScriptTilt(float right, float up)
{
    m_ScriptChanged = true;
    m_Script = Vector2f(right, up);
}

bool TiltSources::TakeSample(double now, Vector3f& sample)
{
    m_Keys.Advance(now);
    // Both flags are cleared on every call, even one that yields no sample, so each counts for one
    // call only.
    const bool given = std::exchange(m_SampleGiven, false);
    const bool scriptChanged = std::exchange(m_ScriptChanged, false);
    if (m_Keys.IsActive())
        m_KeysTilted = true;
    else
    {
        // m_KeysTilted is still set from the previous call here, which gives one last sample once
        // the keys' tilt is flat; without it the last reading would stay tilted. A sample already
        // given holds back that one and the window's, but not a script's change.
        const bool due = scriptChanged || (!given && (m_WindowTilts || m_KeysTilted));
        m_KeysTilted = false;
        if (!due)
            return false;
    }
    sample = ScreenTiltToAcceleration(m_Keys.GetRight() + m_Window.x + m_Script.x,
                                      m_Keys.GetUp() + m_Window.y + m_Script.y);
    return true;
}

// Sends only differences, in a fixed order: resign comes before background, and foreground before
// active. Hiding an active window sends both of the first pair; showing it without focus sends
// foreground alone.
void WindowLifeCycle::Follow(bool shown, bool focused, ShellEventSink& sink)
{
    const bool active = shown && focused;
    if (m_Active && !active)
    {
        m_Active = false;
        sink.LifeCycle(LifeCycleEvent::kResignActive);
    }
    if (m_Foreground != shown)
    {
        m_Foreground = shown;
        sink.LifeCycle(shown ? LifeCycleEvent::kEnterForeground : LifeCycleEvent::kEnterBackground);
    }
    if (!m_Active && active)
    {
        m_Active = true;
        sink.LifeCycle(LifeCycleEvent::kBecomeActive);
    }
}

// Checks the touch against the fingers that are down, then fills out with the changed touch and
// all the others as stationary. On false, out is left alone.
bool TouchTracker::Apply(TouchPhase phase, int finger, float x, float y, double timestamp, Event& out)
{
    if (finger < 0 || !std::isfinite(x) || !std::isfinite(y))
    {
        ErrorString(Format("Touch of finger %d at (%g, %g) is not valid", finger, x, y));
        return false;
    }
    auto it = m_Fingers.find(finger);
    if (phase == kTouchBegan)
    {
        if (it != m_Fingers.end())
        {
            ErrorString(Format("Touch began for finger %d, which is already down", finger));
            return false;
        }
        if (m_Fingers.size() >= kMaxFingersDown)
        {
            if (!m_FullReported)
                ErrorString(Format("Touch began for finger %d with %zu fingers down: a device reports no "
                                   "more; fingers are dropped until one lifts",
                                   finger, kMaxFingersDown));
            m_FullReported = true;
            return false;
        }
        Finger f;
        // Each touch that begins takes a new identity, so a finger put down again is not mistaken
        // for its earlier touch.
        f.identity = m_NextIdentity++;
        f.location = Vector2f(x, y);
        it = m_Fingers.emplace(finger, f).first;
    }
    else if (it == m_Fingers.end())
    {
        ErrorString(Format("Touch of finger %d, which is not down", finger));
        return false;
    }

    PlatformTouch touch;
    touch.identity = it->second.identity;
    touch.phase = phase;
    touch.previousLocation = phase == kTouchBegan ? Vector2f(x, y) : it->second.location;
    touch.location = Vector2f(x, y);
    touch.tapCount = 1;
    touch.timestamp = timestamp;
    it->second.location = touch.location;

    out.phase = phase;
    out.changed = touch;
    out.all.clear();
    for (const auto& [id, f] : m_Fingers)
    {
        if (id == finger)
        {
            out.all.push_back(touch);
            continue;
        }
        PlatformTouch other;
        other.identity = f.identity;
        other.phase = kTouchStationary;
        other.location = other.previousLocation = f.location;
        other.tapCount = 1;
        other.timestamp = timestamp;
        out.all.push_back(other);
    }
    // The finger is removed only after the list is built, so its ending touch is still in out.all.
    // The lift also lets a full set of fingers be reported anew.
    if (phase == kTouchEnded || phase == kTouchCanceled)
    {
        m_Fingers.erase(it);
        m_FullReported = false;
    }
    return true;
}
