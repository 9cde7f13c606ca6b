#pragma once
// Small pieces between the engine and the desktop: opening a URL in another
// application, keeping the screen awake, handing the screen size and
// orientation to the screen manager, the main view handle and the documents
// folder. Main thread only. The web page view over the paused player is the
// window's WebViewController (PlatformDependent/Linux/WebViewController.h).

#include "Runtime/Utilities/ServiceSlot.h"

#include <functional>
#include <string>

// Whether a program on the desktop takes a kind of link.
enum class LinkProgram
{
    kPresent,
    kAbsent, // (a mailto: link without a mail program)
    kAsking, // the desktop has not answered yet
};

// What the window system does for the glue, installed by the shell in
// ServiceSlot<DeviceServices> (the object must outlive its installation).
// The base class is the headless one: a URL is printed ("Open URL: <url>"),
// the idle timer is only remembered.
class DeviceServices
{
public:
    virtual ~DeviceServices() = default;
    // Hands a checked URL to the desktop's opener.
    virtual void OpenURL(const std::string& url);
    // Whether a program on the desktop takes links of the scheme (in lower
    // case). Never waits: kAsking until the desktop has answered. The base
    // takes every kind.
    virtual LinkProgram FindLinkProgram(const std::string& scheme) { return LinkProgram::kPresent; }
    // Runs `known` once FindLinkProgram answers more than kAsking for the
    // scheme: at once, or between frames when the answer comes (never, when
    // the services go first).
    virtual void WhenLinkProgramKnown(const std::string& scheme, std::function<void()> known) { known(); }
    // True: the screen saver and power management may not blank the screen.
    virtual void SetIdleTimerDisabled(bool disabled) {}
};

// Opens the URL in the application that handles it. Only absolute http,
// https and mailto URLs without control characters or spaces are handed on;
// any other text opens nothing (with a warning). The link is handed on once
// the desktop has said which program takes it (no frame waits for that);
// when none does, nothing is opened and the console says so, ending with
// `unopened` (what becomes of what the link would have carried).
void OpenURL(const std::string& url, const std::string& unopened = "nothing opened");
// True when OpenURL would hand the text on.
bool IsOpenableURL(const std::string& url);
// The URL's scheme in lower case (the text before the first colon); empty
// without a colon.
std::string GetURLScheme(const std::string& url);

// The screen may dim and lock only while this is true (the default).
void SetScreenCanDarken(bool canDarken);
bool GetScreenCanDarken();

// The larger of the two becomes the screen manager's long side.
void SetScreenSize(int width, int height);
// Nothing when unchanged; otherwise stores 1..4 (other values are not stored)
// and applies the resolution again with the screen manager's width and
// height, which also saves the screen preferences.
void SetScreenOrientation(int orientation);

// The view the surface was made for; null until the graphics device exists.
void SetMainView(void* view);
void* GetMainView();

// The user's documents folder (screenshots, mail drafts, the web-data cache):
// "Documents" beside the saved preferences.
std::string GetDocumentsPath();

// Back to the state at process start (tests).
void ResetDeviceGlueForTests();
