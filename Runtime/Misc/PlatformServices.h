#pragma once
// What the engine asks of the platform layer. The engine libraries never
// include the platform's headers (the build refuses it); they reach the
// platform through this service, which the engine bridge installs at start-up:
//
//   ServiceSlot<PlatformServices>::Install(&GetPlayerPlatformServices());
//
// The base class is the inert implementation: no downloads, no plugin
// messages, no graphics device, no saved preferences (reads answer the caller's default, writes
// keep nothing), no touches, no on-screen keyboard and no screen to read, so
// the engine runs headless and in tests without a platform.

#include "Runtime/Input/Touch.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/ServiceSlot.h"

#include <cstdint>
#include <string>
#include <vector>

class GfxDevice;
class Object;
class WWW;
struct GfxPresentStats;
struct KeyboardRecord;

class PlatformServices
{
public:
    virtual ~PlatformServices() = default;

    // The player loop's platform steps.
    // Once per frame, before background loading: finished and failed
    // downloads are handed over.
    virtual void UpdateDownloads() {}
    // Once per frame, after the renderers' updates: the messages plugins
    // queued for scripts are delivered.
    virtual void DeliverPluginMessages() {}
    // Writes the saved preferences (quit).
    virtual void SyncPreferences() {}
    // Quit: the touch and accelerometer state is reset.
    virtual void ShutdownInput() {}
    // A level load hides an open on-screen keyboard and marks it done.
    virtual void HideOnScreenKeyboard() {}
    // Called with the level path before a level's objects are installed.
    virtual void BeforeLevelLoad(const std::string& path) {}
    // The engine cannot start: the first scene's request for the next level
    // was refused because its file cannot be read. The reason names the file
    // and why; the player quits (the frame goes on to its end), prints it
    // last and ends with status 1.
    virtual void StartFailed(const std::string& reason) {}

    // The graphics device. Makes the window or headless surface and the GL
    // context, and returns the device (null: none could be made).
    virtual GfxDevice* CreateGfxDevice() { return nullptr; }
    // Shows the frame the device presents, with its statistics.
    virtual void PresentFrame(const GfxPresentStats& stats) {}
    // Seconds since start-up on the platform's clock (the device's frame
    // timers). The default counts from its first call on the monotonic clock.
    virtual double GetTimeSinceStartup();

    // The application's own services for scripts. The engine has no edit
    // mode: without a platform the world counts as playing.
    virtual bool IsWorldPlaying() { return true; }
    // Hands the URL to the desktop's opener (checked by the platform).
    virtual void OpenURL(const std::string& url) {}
    // False keeps the screen from dimming and locking while the game runs.
    virtual void SetScreenCanDarken(bool canDarken) {}

    // Saved preferences. A read of a missing key, or of a key holding another
    // kind, answers the default; the setters answer whether the value was kept.
    virtual bool HasPreference(const std::string& key) { return false; }
    virtual int GetPreferenceInt(const std::string& key, int defaultValue) { return defaultValue; }
    virtual float GetPreferenceFloat(const std::string& key, float defaultValue) { return defaultValue; }
    virtual std::string GetPreferenceString(const std::string& key, const std::string& defaultValue)
    {
        return defaultValue;
    }
    virtual bool SetPreferenceInt(const std::string& key, int value) { return false; }
    virtual bool SetPreferenceFloat(const std::string& key, float value) { return false; }
    virtual bool SetPreferenceString(const std::string& key, const std::string& value) { return false; }

    // Touches and the accelerometer as scripts read them.
    virtual unsigned GetTouchCount() { return 0; }
    // nullptr with the touch filled, or the text of the managed exception to
    // raise.
    virtual const char* GetTouchForScript(int index, Touch& touch) { return "Index out of bounds."; }
    virtual Vector3f GetAcceleration() { return Vector3f(0.0f, 0.0f, 0.0f); }

    // The managed on-screen keyboard's records (null without a keyboard).
    virtual KeyboardRecord* CreateKeyboardRecord(const std::string& text, const std::string& placeholder,
                                                 int keyboardType, bool autocorrection, bool multiline,
                                                 bool secure, bool alert)
    {
        return nullptr;
    }
    virtual std::string GetKeyboardRecordText(const KeyboardRecord* record) { return std::string(); }
    virtual bool GetKeyboardRecordDone(const KeyboardRecord* record) { return false; }
    virtual void DestroyKeyboardRecord(KeyboardRecord* record) {}
    // Autorotation flags 1..4 (portrait, upside down, landscape left,
    // landscape right).
    virtual void SetKeyboardAutorotation(int orientation, bool value) {}

    // Downloads for scripts (WWW is the platform's; opaque here). A new
    // download starts at once and holds one reference for the caller; with a
    // body of length above 0 it is a POST carrying the headers (key, value,
    // key, value...). Null without a platform.
    virtual WWW* StartDownload(const char* url, const std::uint8_t* body, int bodyLength,
                               const std::vector<std::string>& headerKeysAndValues)
    {
        return nullptr;
    }
    // Cancels when asked, then drops the caller's reference.
    virtual void DestroyDownload(WWW* download, bool cancel) {}
    // Null when there is no error.
    virtual const char* GetDownloadError(WWW* download) { return nullptr; }
    // The body received so far; true once the download has finished.
    virtual bool GetDownloadBody(WWW* download, const std::uint8_t*& data, std::size_t& size)
    {
        data = nullptr;
        size = 0;
        return false;
    }

    // Script coroutines waiting for a download or the on-screen keyboard.
    // resume(behaviour, userData) goes on with the coroutine once the wait is
    // over; release(userData) runs when the wait ends or is dropped.
    // Without a platform nothing can wait (null, false).
    using WaitResume = void (*)(void* behaviour, void* userData);
    using WaitRelease = void (*)(void* userData);
    // A download wait (it holds a reference to the download); the engine
    // steps it once a frame until StepDownloadWait answers true (the
    // coroutine was resumed), then ends it with EndDownloadWait.
    virtual void* BeginDownloadWait(WWW* download, WaitResume resume, void* behaviour, void* userData,
                                    WaitRelease release)
    {
        return nullptr;
    }
    virtual bool StepDownloadWait(void* wait) { return true; }
    virtual void EndDownloadWait(void* wait) {}
    // Parks the coroutine until the keyboard of the record is up; false when
    // it cannot wait.
    virtual bool WaitForKeyboard(const KeyboardRecord* record,
                                 void (*resume)(Object* behaviour, void* userData), Object* behaviour,
                                 void* userData, WaitRelease release)
    {
        return false;
    }

    // Screenshots. The screen's pixels, 4 bytes each, bottom row first;
    // false when there is no screen to read.
    virtual bool ReadScreenPixels(std::vector<std::uint8_t>& rgba, int& width, int& height) { return false; }
    // The path of a file a script named in the documents folder; names that
    // would lead out of it are refused (reported), as is everything without
    // a platform.
    virtual bool ResolvePathInDocuments(const char* fileName, std::string& path);
};
