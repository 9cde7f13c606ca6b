/*
 * Joins the engine's PlatformServices interface to the platform layer's own functions. The one
 * object holds no data: each override passes its arguments on to a free function, PlayerPrefs or a
 * download, and the state lives behind those. A few overrides do a little more, such as shaping a
 * failure line or reading a download's fields. The engine gets the object through
 * GetPlayerPlatformServices.
 */
#include "PlatformDependent/iPhonePlayer/PlayerPlatformServices.h"

#include "PlatformDependent/NativePlugins/NativePluginHost.h"
#include "PlatformDependent/iPhonePlayer/DeviceGlue.h"
#include "PlatformDependent/iPhonePlayer/EngineBridge.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"
#include "PlatformDependent/iPhonePlayer/SendMessageQueue.h"
#include "PlatformDependent/iPhonePlayer/WindowSurface.h"
#include "PlatformDependent/iPhonePlayer/iPhoneInput.h"
#include "PlatformDependent/iPhonePlayer/iPhoneKeyboard.h"
#include "PlatformDependent/iPhonePlayer/iPhoneWWW.h"

namespace
{
// Lies in the unnamed namespace, so other sources can reach it only as a PlatformServices.
class PlayerPlatformServices final : public PlatformServices
{
public:
    void UpdateDownloads() override { PumpWWWConnections(0); }
    void DeliverPluginMessages() override { SendMessage(); }
    // Only the quit asks: what is not saved is named in its one line.
    void SyncPreferences() override { PlayerPrefs::SyncAtQuit(); }
    void ShutdownInput() override { InputShutdown(); }
    // The leading :: picks the free function. Without it the name would find this member first and
    // the call would recurse without end; the same holds for the other overrides that share a name
    // with their target.
    void HideOnScreenKeyboard() override { ::HideOnScreenKeyboard(); }
    // Gives the reason the form of the other start failure lines, three spaces before and a
    // newline after. The engine start is not stopped here: the line is kept for the shell, which
    // quits on it.
    void StartFailed(const std::string& reason) override { iPhoneStartFailed("   " + reason + "\n"); }

    GfxDevice* CreateGfxDevice() override { return InitIPhoneGfxDevice(); }
    // The statistics are left unused; presenting needs no argument.
    void PresentFrame(const GfxPresentStats&) override { iPhonePresentFrame(); }
    double GetTimeSinceStartup() override { return ::GetTimeSinceStartup(); }
    bool IsWorldPlaying() override { return ::IsWorldPlaying(); }
    void OpenURL(const std::string& url) override { ::OpenURL(url); }
    void SetScreenCanDarken(bool canDarken) override { ::SetScreenCanDarken(canDarken); }

    bool HasPreference(const std::string& key) override { return PlayerPrefs::HasKey(key); }
    // The default stands in for a missing key only. A key that is present has its stored text
    // parsed, whatever that yields.
    int GetPreferenceInt(const std::string& key, int defaultValue) override
    {
        return PlayerPrefs::GetInt(key, defaultValue);
    }
    // Stored text that is no number, such as "abc", reads as 0 and not as defaultValue; "0x10"
    // reads as 0 too.
    float GetPreferenceFloat(const std::string& key, float defaultValue) override
    {
        return PlayerPrefs::GetFloat(key, defaultValue);
    }
    // The stored text comes back unparsed, even when it is empty, as long as the store finds the
    // key.
    std::string GetPreferenceString(const std::string& key, const std::string& defaultValue) override
    {
        return PlayerPrefs::GetString(key, defaultValue);
    }
    // The setters change the store and return its answer. Writing out is a separate step:
    // PlayerPrefs::SyncChanges compares the store's change count and synchronizes only when it has
    // moved.
    bool SetPreferenceInt(const std::string& key, int value) override
    {
        return PlayerPrefs::SetInt(key, value);
    }
    bool SetPreferenceFloat(const std::string& key, float value) override
    {
        return PlayerPrefs::SetFloat(key, value);
    }
    bool SetPreferenceString(const std::string& key, const std::string& value) override
    {
        return PlayerPrefs::SetString(key, value);
    }

    unsigned GetTouchCount() override { return ::GetTouchCount(); }
    const char* GetTouchForScript(int index, Touch& touch) override
    {
        return ::GetTouchForScript(index, touch);
    }
    Vector3f GetAcceleration() override { return ::GetAcceleration(); }

    // The engine holds the record as a bare pointer, hands it back for the text and done queries,
    // and gives it up through DestroyKeyboardRecord.
    KeyboardRecord* CreateKeyboardRecord(const std::string& text, const std::string& placeholder,
                                         int keyboardType, bool autocorrection, bool multiline, bool secure,
                                         bool alert) override
    {
        return ::CreateKeyboardRecord(text, placeholder, keyboardType, autocorrection, multiline, secure,
                                      alert);
    }
    std::string GetKeyboardRecordText(const KeyboardRecord* record) override
    {
        return ::GetKeyboardRecordText(record);
    }
    bool GetKeyboardRecordDone(const KeyboardRecord* record) override
    {
        return ::GetKeyboardRecordDone(record);
    }
    void DestroyKeyboardRecord(KeyboardRecord* record) override { ::DestroyKeyboardRecord(record); }
    void SetKeyboardAutorotation(int orientation, bool value) override
    {
        ::SetKeyboardAutorotation(orientation, value);
    }

    WWW* StartDownload(const char* url, const std::uint8_t* body, int bodyLength,
                       const std::vector<std::string>& headerKeysAndValues) override
    {
        return WWWInitForScript(url, body, bodyLength, headerKeysAndValues);
    }
    void DestroyDownload(WWW* download, bool cancel) override { WWWDestroyForScript(download, cancel); }
    const char* GetDownloadError(WWW* download) override { return WWWErrorForScript(download); }
    // Data and size are filled in whether or not the download has finished, so the caller has to
    // look at the result before taking the body as complete. The download is dereferenced here and
    // must not be null.
    bool GetDownloadBody(WWW* download, const std::uint8_t*& data, std::size_t& size) override
    {
        data = download->GetData();
        size = download->GetSize();
        return download->IsFinished();
    }

    // The returned pointer is opaque to the engine and serves as the handle for StepDownloadWait
    // and EndDownloadWait.
    void* BeginDownloadWait(WWW* download, WaitResume resume, void* behaviour, void* userData,
                            WaitRelease release) override
    {
        return CreateWWWWait(download, resume, behaviour, userData, release);
    }
    // The cast has no check, so wait must be a pointer that BeginDownloadWait returned.
    bool StepDownloadWait(void* wait) override { return CheckWWWWait(static_cast<WWWWaitRecord*>(wait)); }
    void EndDownloadWait(void* wait) override { CleanupWWWWait(wait); }
    // Unlike a download wait this gives back no handle, only a bool, so the caller has nothing to
    // step or end.
    bool WaitForKeyboard(const KeyboardRecord* record, void (*resume)(Object* behaviour, void* userData),
                         Object* behaviour, void* userData, WaitRelease release) override
    {
        return WaitForAsyncRequest(record, resume, behaviour, userData, release);
    }

    bool ReadScreenPixels(std::vector<std::uint8_t>& rgba, int& width, int& height) override
    {
        // The window surface resolves a multisampled screen before reading.
        return ReadSurfacePixels(GetMainWindowSurface(), rgba, width, height);
    }
    bool ResolvePathInDocuments(const char* fileName, std::string& path) override
    {
        return ::ResolvePathInDocuments(fileName, path);
    }
};
} // namespace

PlatformServices& GetPlayerPlatformServices()
{
    // Built on the first call and the same object from then on, so the reference may be kept while
    // the program runs.
    static PlayerPlatformServices s_Services;
    return s_Services;
}
