#pragma once
// The desktop window: an SDL2 window with an OpenGL ES 1.1 context made
// through SDL's EGL path (RGB565 colour and a 16-bit depth buffer where the
// display offers them, else its default format), 480 x 320 points times the
// player's scale (960 x 640 at 2, the game's HD layout), never larger than
// the display's usable area. The user cannot resize it: the engine's screen,
// the GUI laid out for it and the touches all keep the size it was made with.
// While the window's drawable has the picture's size, the player draws
// straight into it and a present is a swap. Whatever other size a window
// manager gives it (maximised, full screen, resized from outside, smaller
// than the picture), the player draws into renderbuffers of its own, copies
// each frame as it presents it into a texture, and a second context that
// shares the texture (made when first needed) draws it into the window:
// centred and scaled to fit with black margins. The player's surface
// switches at the present where the size changes. The window's size is the
// X server's word (its ConfigureNotify events, and a scaled present asks it
// again), never the size SDL asked for. Touches and the mouse are mapped onto
// the picture. F11 asks the window manager to make the window fill the
// screen that way, and back to the state it had (maximised, or its size and
// place); where no window manager runs, the window moves and sizes itself to
// the screen; where one offers no full screen, F11 says so once and leaves
// the window as it is. Its events become the shell's: the left mouse button
// is one finger, touch screens give real touches, close is a terminate, the
// window seen or not (minimised, on another desktop, unmapped, wholly
// covered) and its focus are the life cycle (WindowLifeCycle), and the arrow
// keys (or WASD), a game controller's left stick or the mouse in tilt mode
// (T) tilt the device: the keys go to the shell as they go down and up
// (which raises and lowers their tilt, KeyTilt), the stick and the mouse as
// the window's tilt each time the events are handed over.
// A window uncovered or resized while the player draws no frames
// (paused) shows the last frame again (PresentLastFrame). The window is made
// (hidden) with the backend, before the engine starts: from then on the
// display's closing (the X server ended, the connection broke) or the
// window's destruction by another program ends neither the process nor the
// run at once, but is the window's loss (IsWindowGone), which the run takes
// as a quit; after it nothing is said to the display any more (no events
// read, no present, no context destroyed). Any other error the X server
// reports is said once and the player plays on. While it lives, the
// audio kit plays through SDL's audio device and the plugins' dialogs are
// message boxes over the window. While a box is up the window takes no input
// (what was held is let go as the box comes up), and its life-cycle changes
// wait until the box has gone: the box's pause holds.

#include "PlatformDependent/Linux/DesktopDeviceServices.h"
#include "PlatformDependent/Linux/LinuxApplication.h"
#include "PlatformDependent/Linux/SDLAudioDevice.h"
#include "PlatformDependent/Linux/SDLDialogPresenter.h"
#include "PlatformDependent/iPhonePlayer/WindowSurface.h"
#include "PlatformDependent/iPhonePlayer/iPhoneKeyboard.h"
#include "Runtime/GfxDevice/opengles/FrameFencesGLES.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

struct SDL_Window;
union SDL_Event;

class SDLWindowBackend : public WindowBackend, public SurfaceHost, public KeyboardHost
{
public:
    // Starts SDL's video and prints which video driver it uses. Without a
    // display, or when SDL could only draw off the screen (unless
    // SDL_VIDEODRIVER asked for "offscreen"), the backend is not ready and
    // reports why.
    // scale: the window's size in units of 480 x 320 (1 or 2); 0 chooses:
    // 2 where the display has room for that window with its frame
    // (WindowScaleForDisplay), else 1. A scale the display has no room for
    // gives the largest that fits, with a warning.
    explicit SDLWindowBackend(float scale = 1.0f);
    // The window's scale for a display whose usable area (without panels)
    // is width x height pixels: 2 when 960 x 640 and a frame of kFrameWidth
    // x kFrameHeight fit, else 1 (also for a display that tells nothing).
    static constexpr int kFrameWidth = 16;  // the borders of a window manager's frame
    static constexpr int kFrameHeight = 48; // its title bar and borders
    static int WindowScaleForDisplay(int width, int height);
    ~SDLWindowBackend() override;
    bool IsReady() const { return m_VideoReady; }
    SDL_Window* GetWindow() const { return m_Window; }

    // WindowBackend
    SurfaceHost& GetSurfaceHost() override { return *this; }
    KeyboardHost& GetKeyboardHost() override { return *this; }
    DeviceServices& GetDeviceServices() override { return *m_Services; }
    void PumpEvents(ShellEventSink& sink) override;
    int GetPresentCount() override { return m_Presents; }
    void SetPresentObserver(std::function<void()> observer) override
    {
        m_PresentObserver = std::move(observer);
    }
    // The player presents a frame at the start of the next, so as it pauses
    // the last frame drawn has not been shown: each call shows it (again) as
    // a present does (PresentSurfaceLastFrame). Nothing before the first
    // present.
    void PresentLastFrame() override;
    void CloseDialogs() override { m_Dialogs.CloseBoxes(); }
    bool IsWindowGone() override;
    // The window's dialogs (tests).
    SDLDialogPresenter& GetDialogs() { return m_Dialogs; }

    // SurfaceHost
    const GLESFunctions& GetGL() override;
    const MultisampleFunctionsGLES& GetMultisampleGL() override;
    void GetScreenBounds(float& width, float& height) override;
    float GetScreenScale() override;
    void* CreateWindowWithView(float width, float height) override;
    void ShowWindow() override;
    bool HasContext() override { return m_Context != nullptr; }
    bool CreateContext(int api) override;
    void DestroyContext() override;
    bool MakeContextCurrent() override;
    void* GetCurrentContext() override;
    void* GetShellContext() override { return m_Context; }
    void RestoreContext(void* context) override;
    void GetLayerBounds(void* view, float& width, float& height) override;
    bool CanScaleContent(void* view) override { return true; }
    void SetContentScaleFactor(void* view, float scale) override {}
    // The window's own framebuffer while its drawable is width x height
    // pixels, or always where it cannot show a picture scaled.
    bool HasOwnFramebuffer(int width, int height) override;
    bool AllocateLayerStorage(GLuint renderbuffer, GLenum colorFormat, int width, int height) override;
    // False, with nothing shown and no present counted, where a frame drawn
    // into a renderbuffer cannot be shown (no second context).
    bool PresentRenderbuffer(GLuint renderbuffer) override;
    // A frame drawn into the window itself stays only until the swap: the
    // first call keeps a copy, shown at every later call and drawn back into
    // the window after each swap, where the player looks for it (a
    // screenshot, the present as it resumes).
    void PresentRenderbufferAgain(GLuint renderbuffer) override;
    void FenceFrame() override { m_FrameFences.EndFrame(); }
    // The repaint context, once made (tests).
    bool HasRepaintContext() const { return m_RepaintContext != nullptr; }
    // The player's context's frame fences and the repaint context's (tests).
    const FrameFencesGLES& GetFrameFences() const { return m_FrameFences; }
    const FrameFencesGLES& GetRepaintFences() const { return m_RepaintFences; }

    // KeyboardHost
    void BeginTextInput(const KeyboardInputView& input) override;
    void EndTextInput() override;

private:
    class Services : public DesktopDeviceServices
    {
    public:
        void SetIdleTimerDisabled(bool disabled) override;
    };

    // Starts SDL's video on a window system that shows windows (said why
    // not when it cannot).
    bool StartVideo();
    bool MakeWindow(bool preferredFormat);
    // The window's drawable in pixels and the window in points: on X11 both
    // the X server's size of it, elsewhere SDL's.
    void GetWindowPixels(int& width, int& height) const;
    void GetWindowPoints(int& width, int& height) const;
    // Takes the window's size from the size events the connection has
    // received, not yet read (no round trip): the scaled present draws for
    // the size the driver gives the back buffer.
    void FollowWindowSizeEvents();
    // Where the picture shows in the window's drawable (pixels; its size
    // is put in drawableWidth x drawableHeight), and that in window points.
    PictureRect GetShownPicture(int& drawableWidth, int& drawableHeight) const;
    Rectf GetShownPictureInPoints() const;
    // The picture's point (points) that a window point shows; false outside
    // the picture (the point is then the nearest on its edge).
    bool ToPicture(float x, float y, Vector2f& point) const;
    // Does the window's drawable have the picture's size (the surface's)?
    bool WindowHasPictureSize() const;
    // Makes the repaint context current, made beside the player's (sharing
    // its objects) and set up the first time; false (said once) when it
    // cannot be: the player then draws into the window itself.
    bool MakeRepaintContextCurrent();
    void SetUpRepaintContext();
    // Ends the current context's frame with its fence, then shows the back
    // buffer: the driver's own wait in the swap finds the frame's fence,
    // which the context's FrameFencesGLES holds until a later frame is done.
    void SwapWindow(FrameFencesGLES& fences);
    // Shows the player's frame in `renderbuffer` (0: the window's back
    // buffer, where the player drew it at the lower left, or the copy kept
    // of it) centred and scaled in the window, and presents it. False when
    // nothing could be shown (no repaint context for a renderbuffer's frame).
    bool PresentScaled(GLuint renderbuffer);
    // With the player's context current: copies its picture from the
    // renderbuffer (0: the window's back buffer) into the picture's texture.
    void CopyPicture(GLuint renderbuffer);
    void SizeFrameTexture(GLenum type, int width, int height);
    // Draws the texture's picture at `shown` in the window's drawable (width
    // x height pixels; the rest black).
    void DrawFrameTexture(const PictureRect& shown, int width, int height);
    // Clears what lies around `picture` (pixels from the lower left) in the
    // drawable, width x height pixels.
    void ClearMargins(const PictureRect& picture, int width, int height);
    void HandleEvent(const SDL_Event& event, ShellEventSink& sink);
    // F11: the window fills the screen, or goes back to its size, in the
    // way the screen offers.
    void ToggleFullScreen();
    // Asks SDL (the window manager) for the window to fill the screen, or not.
    void SetFullScreen(bool full);
    // With no window manager: the window moves and sizes itself to fill its
    // display, or back to where it was.
    void FillScreen(bool full);
    // The window manager's state of the window changed. Made full screen,
    // or not, by the window manager itself (its own key), SDL is asked for
    // the same, which lets it size the window.
    void FollowWindowManagerState();
    // Whether the window can be seen may have changed: the sink is told of
    // what changed.
    void FollowWindowSight(ShellEventSink& sink);
    // Input while a box is up: dropped. True for an event taken so.
    bool HoldForBox(const SDL_Event& event);
    // Lets go of held keys, the mouse button and fingers (a box came up).
    void LetGoOfInput(ShellEventSink& sink);
    // Hands the sink the life-cycle changes it has not heard (the window
    // seen or not, its focus).
    void SendLifeCycle(ShellEventSink& sink);
    void SendTilt(ShellEventSink& sink);
    // Hands the sink each direction whose held state changed.
    void SendTiltKeys(ShellEventSink& sink);
    int FingerFor(long long touchFinger, bool create);

    bool m_VideoReady = false;
    bool m_Gone = false; // the window went away from outside (said once)
    SDL_Window* m_Window = nullptr;
    void* m_Context = nullptr;
    bool m_PreferredFormat = true;
    float m_Width = 480.0f;
    float m_Height = 320.0f;
    // The window's size in pixels as the X server said it last (its events
    // are taken in the order of the input's), where it says it.
    int m_WindowPixels[2] = {0, 0};
    bool m_SizeFromServer = false;
    MultisampleFunctionsGLES m_Multisample;
    bool m_MultisampleLoaded = false;
    std::optional<Services> m_Services; // made once the video has started
    SDLAudioKitServices m_Audio;
    bool m_AudioInstalled = false;
    SDLDialogPresenter m_Dialogs;
    bool m_DialogsInstalled = false;
    int m_Presents = 0;
    FrameFencesGLES m_FrameFences;   // the player's context's frames
    FrameFencesGLES m_RepaintFences; // the repaint context's
    // The context that shows the picture in the window, and the texture the
    // player's context copies the picture into for it (the picture's part of
    // it: m_FrameSize, at its lower left).
    void* m_RepaintContext = nullptr;
    bool m_RepaintFailed = false; // the context could not be made or made current
    GLuint m_PictureTexture = 0;
    GLenum m_TextureType = 0;                           // of the texture's RGB texels (0: not specified yet)
    GLenum m_WindowTexelType = GL_UNSIGNED_SHORT_5_6_5; // the window's own colours
    int m_TextureSize[2] = {0, 0};
    int m_FrameSize[2] = {0, 0};
    // The state the repaint context's drawing last set: the texture's
    // filter, the quad's texels (their array is the texture coordinate
    // array) and its viewport.
    GLint m_Filter = 0;
    GLfloat m_Texels[8] = {};
    PictureRect m_Viewport;
    // The player drew into the window itself, paused, and the texture holds
    // a copy of that frame (no present since).
    bool m_LastFrameKept = false;

    std::function<void()> m_PresentObserver;
    bool m_TextInput = false;
    bool m_BoxUp = false;             // a dialog box was up at the last events
    bool m_Focused = true;            // the window has the focus, as its events said
    bool m_Shown = true;              // the window can be seen, as its events said
    bool m_SightWatched = false;      // the X server tells how much of the window shows
    bool m_OutOfSight = false;        // unmapped or wholly covered, as the X server's events said last
    bool m_ManagerFullScreen = false; // the window manager's full screen state, as last read
    // The window manager's maximise as last read outside full screen: SDL's
    // own record of it is lost while full screen, where the window manager
    // may not list it, and leaving full screen asks for SDL's.
    bool m_MaximisedOutsideFullScreen = false;
    bool m_FillsScreen = false; // moved and sized itself to fill the screen (no window manager)
    int m_PlaceBeforeFilling[4] = {0, 0, 0, 0}; // x, y, width, height
    bool m_NoFullScreenSaid = false;            // that the window manager offers no full screen
    WindowLifeCycle m_LifeCycle;                // as the sink last heard
    bool m_MouseDown = false;
    bool m_MouseTilt = false;
    // Tilt input as the events left it: the held arrow and WASD keys (SDL
    // scancodes), the mouse pointer (window points) and a controller's left
    // stick (-1 to 1, y down).
    std::set<int> m_TiltKeys;
    bool m_TiltKeysSent[4] = {false, false, false, false}; // by TiltKey, as the sink has them
    Vector2f m_MousePoint;
    Vector2f m_Stick;
    std::map<long long, int> m_Fingers; // SDL finger -> shell finger (1 and up; 0 is the mouse)
    int m_NextFinger = 1;
    void* m_Controller = nullptr; // SDL_GameController
};
