#pragma once
// The device glue of a desktop session: URLs go to the desktop's opener
// (xdg-open), started directly with the URL as its one argument (no shell).
// A link that cannot be opened is reported with the link and the reason.
// xdg-open hands a link whose scheme has no program of its own to the web
// browser, which loads a mailto: link as a web address: such a link opens
// only when xdg-mime names the desktop's program for its scheme.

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
    // True for http and https links (the desktop's browser takes them);
    // for any other scheme, whether `xdg-mime query default
    // x-scheme-handler/<scheme>` (from PATH, no shell) names a program. A
    // query that cannot be run or does not answer within kQuerySeconds is
    // reported and answers false.
    bool CanOpenURL(const std::string& url) override;
    static constexpr double kQuerySeconds = 5.0;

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
