#pragma once
// The device glue of a desktop session: URLs go to the desktop's opener
// (xdg-open), started directly with the URL as its one argument (no shell).

#include "PlatformDependent/iPhonePlayer/DeviceGlue.h"

#include <string>
#include <vector>

class DesktopDeviceServices : public DeviceServices
{
public:
    // opener: the program looked up in PATH ("xdg-open").
    explicit DesktopDeviceServices(std::string opener = "xdg-open");
    ~DesktopDeviceServices() override;

    void OpenURL(const std::string& url) override;

    // Collects openers that have finished (they are not waited for).
    void ReapFinished();

private:
    std::string m_Opener;
    std::vector<int> m_Children;
};
