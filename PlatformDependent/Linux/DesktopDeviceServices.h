#pragma once
// The device glue of a desktop session: URLs go to the desktop's opener
// (xdg-open), started directly with the URL as its one argument (no shell).
// A link that cannot be opened is reported with the link and the reason.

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

    // Collects openers that have finished (they are not waited for); one
    // that failed is reported with its link and why.
    void ReapFinished();

private:
    struct Child
    {
        int pid = 0;
        std::string url;
    };
    std::string m_Opener;
    std::vector<Child> m_Children;
};
