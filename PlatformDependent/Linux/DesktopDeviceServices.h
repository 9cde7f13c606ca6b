#pragma once
// The device glue of a desktop session: URLs go to the desktop's opener
// (xdg-open), started directly with the URL as its one argument (no shell).
// A link that cannot be opened is reported with the link and the reason.
// xdg-open hands a link whose scheme has no program of its own to the web
// browser, which loads a mailto: link as a web address: such a link opens
// only when xdg-mime (of the opener's xdg-utils) names the desktop's program
// for its scheme. That question is asked once a run, in the background from
// the start, and has a bound; no frame waits for it: a link that comes
// before the answer is handed on (or reported) when the answer comes. The
// question runs in a group of its own that ends when the player ends,
// however it ends.

#include "PlatformDependent/Linux/ChildProcesses.h"
#include "PlatformDependent/iPhonePlayer/DeviceGlue.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class DesktopDeviceServices : public DeviceServices
{
public:
    // opener: the program (looked up in PATH when it names no folder,
    // "xdg-open"); its folder's xdg-mime answers which program opens a kind
    // of link (xdg-mime from PATH for an opener from PATH). A question not
    // answered within querySeconds of its start is ended (its program and
    // what that started are killed) and answers false. The question for
    // mailto: links starts here.
    explicit DesktopDeviceServices(std::string opener = "xdg-open", double querySeconds = kQuerySeconds);
    // Ends the questions still asked; links waiting for them are dropped.
    ~DesktopDeviceServices() override;
    DesktopDeviceServices(const DesktopDeviceServices&) = delete;
    DesktopDeviceServices& operator=(const DesktopDeviceServices&) = delete;

    void OpenURL(const std::string& url) override;
    // kPresent for http and https links (the desktop's browser takes them);
    // for any other scheme, whether `<query> query default
    // x-scheme-handler/<scheme>` named a program. Each scheme is asked once,
    // from its first use. A question that could not be asked or answered
    // is reported each time and answers kAbsent.
    LinkProgram FindLinkProgram(const std::string& scheme) override;
    void WhenLinkProgramKnown(const std::string& scheme, std::function<void()> known) override;
    static constexpr double kQuerySeconds = 5.0;

    // Collects openers that have finished (they are not waited for); one
    // that failed is reported with its link and why. Collects the
    // questions' answers that have come, ends those past their bound, and
    // runs what waited for them.
    void ReapFinished();

    // The program the questions go to.
    const std::string& GetQueryProgram() const { return m_QueryProgram; }

private:
    struct Opener
    {
        SpawnedChild process;
        std::string url;
    };
    struct Query
    {
        SpawnedChild process; // pid 0 once it has ended
        int output = -1;      // the read end of its output, until it closes
        double deadline = 0.0;
        std::string answer;
        std::string why; // when not empty, the question failed
        std::vector<std::function<void()>> waiting;
    };
    // The question for the scheme, started on first use; none for the web's.
    Query* QueryFor(const std::string& scheme);
    // Reads what has come and collects the program once it has ended; past
    // the deadline ends it. Never waits.
    void Advance(Query& query);
    void ReapOpeners();

    std::string m_Opener;
    std::string m_QueryProgram;
    double m_QuerySeconds;
    std::vector<Opener> m_Openers;
    std::map<std::string, Query> m_Queries;
};
