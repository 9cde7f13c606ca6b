/*
 * Checks URLs before they go to the desktop and forwards screen and folder requests to the
 * services behind them. A URL passes a length and character test, then a scheme test, and is
 * opened from a callback once the program lookup has an answer. The darkening flag and the view
 * pointer are the only state kept here, in plain globals without a lock.
 */
#include "PlatformDependent/iPhonePlayer/DeviceGlue.h"

#include "PlatformDependent/NativePlugins/NativePluginHost.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cctype>

namespace
{
bool gScreenCanDarken = true;
void* gMainView = nullptr;

bool HasOpenableScheme(const std::string& url)
{
    const std::string scheme = GetURLScheme(url);
    const size_t colon = scheme.size();
    if (scheme.empty())
        return false;
    if (scheme == "http" || scheme == "https")
        return url.compare(colon, 3, "://") == 0 && url.size() > colon + 3;
    if (scheme == "mailto")
        return url.size() > colon + 1;
    return false;
}
} // namespace

std::string GetURLScheme(const std::string& url)
{
    const size_t colon = url.find(':');
    if (colon == std::string::npos)
        return std::string();
    std::string scheme;
    for (size_t i = 0; i < colon; ++i)
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(url[i])));
    return scheme;
}

void DeviceServices::OpenURL(const std::string& url)
{
    ConsolePrintf("Open URL: %s\n", url.c_str());
}

bool IsOpenableURL(const std::string& url)
{
    if (url.empty() || url.size() > 8192)
        return false;
    // Read as unsigned, bytes from 0x80 up pass; as negative chars they would fail the 0x20 test.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f)
            return false;
    return HasOpenableScheme(url);
}

void OpenURL(const std::string& url, const std::string& unopened)
{
    if (!IsOpenableURL(url))
    {
        WarningString(Format("OpenURL: not an http, https or mailto URL, nothing opened: %s", url.c_str()));
        return;
    }
    DeviceServices& services = ServiceSlot<DeviceServices>::Get();
    const std::string scheme = GetURLScheme(url);
    // The callback may run after this call has returned, so the strings are captured by value.
    // Only the services are held by reference, and they must still exist when it runs.
    services.WhenLinkProgramKnown(scheme,
                                  [&services, scheme, url, unopened]
                                  {
                                      if (services.FindLinkProgram(scheme) == LinkProgram::kPresent)
                                      {
                                          services.OpenURL(url);
                                          return;
                                      }
                                      ConsolePrintf("OpenURL: no %s to open %s: %s\n",
                                                    scheme == "mailto" ? "mail program" : "program",
                                                    url.c_str(), unopened.c_str());
                                  });
}

void SetScreenCanDarken(bool canDarken)
{
    gScreenCanDarken = canDarken;
    // The flag is inverted: allowing the screen to darken means leaving the idle timer enabled.
    ServiceSlot<DeviceServices>::Get().SetIdleTimerDisabled(!canDarken);
}

bool GetScreenCanDarken()
{
    return gScreenCanDarken;
}

void SetScreenSize(int width, int height)
{
    GetScreenManager().SetScreenSize(width, height);
}

void SetScreenOrientation(int orientation)
{
    ScreenManager& screen = GetScreenManager();
    if (orientation == screen.GetOrientation())
        return;
    if (orientation >= 1 && orientation <= 4)
        screen.SetOrientation(orientation);
    // Reached for a changed value outside 1 to 4 too: 0 stores nothing but still applies the
    // resolution again.
    screen.SetResolution(screen.GetWidth(), screen.GetHeight(), screen.GetIsFullscreen());
}

void SetMainView(void* view)
{
    gMainView = view;
}

void* GetMainView()
{
    return gMainView;
}

std::string GetDocumentsPath()
{
    return GetPluginDocumentsFolder();
}

void ResetDeviceGlueForTests()
{
    ServiceSlot<DeviceServices>::Install(nullptr);
    gScreenCanDarken = true;
    gMainView = nullptr;
}
