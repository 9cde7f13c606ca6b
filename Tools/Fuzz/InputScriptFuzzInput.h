#pragma once
// What the input-script fuzz target does with one input, shared with the test
// that runs the committed corpus (Tests/PlatformDependent/Linux).
//
// Input: the bytes of an input script (--input). Reading never fails hard; it
// reports at most eleven lines (ten bad lines named, one counting the rest),
// none with a control character but its line feed or a byte that is no
// UTF-8; the events come sorted by frame, and every one is delivered.

#include "PlatformDependent/Linux/InputScript.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstdint>
#include <cstdlib>
#include <string>

struct InputScriptFuzzConsole
{
    std::string text;
    size_t lines = 0;
};

inline void CollectInputScriptFuzzConsole(const char* text, void* console)
{
    InputScriptFuzzConsole& out = *static_cast<InputScriptFuzzConsole*>(console);
    out.text += text;
    ++out.lines;
}

inline void DropInputScriptFuzzConsole(const char*, void*) {}

// True when text is UTF-8 without a control character but the line feed.
inline bool IsPrintableConsoleText(const std::string& text)
{
    for (size_t i = 0; i < text.size();)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || (c >= 0x20 && c < 0x7f))
        {
            ++i;
            continue;
        }
        const size_t length = c >= 0xc2 && c <= 0xdf   ? 2
                              : c >= 0xe0 && c <= 0xef ? 3
                              : c >= 0xf0 && c <= 0xf4 ? 4
                                                       : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80)
                return false;
        // No C1 control character (U+0080 to U+009F).
        if (c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0)
            return false;
        i += length;
    }
    return true;
}

// Counts what it is given.
class InputScriptFuzzSink : public ShellEventSink
{
public:
    void Touch(TouchPhase, int, float, float) override { ++events; }
    void Acceleration(float, float, float) override { ++events; }
    void LifeCycle(LifeCycleEvent) override { ++events; }
    void KeyboardText(const std::string&) override { ++events; }
    void KeyboardKeyPressed(KeyboardKey) override { ++events; }
    void BackKeyPressed() override { ++events; }
    void TiltKeyChanged(TiltKey, bool) override { ++events; }
    void ScriptTilt(float, float) override { ++events; }
    size_t events = 0;
};

inline int RunInputScriptFuzzInput(const std::uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    InputScriptFuzzConsole console;
    SetConsoleSink(&CollectInputScriptFuzzConsole, &console);
    InputScript script;
    script.Parse(std::string(reinterpret_cast<const char*>(data), size), "fuzz.txt");
    SetConsoleSink(&DropInputScriptFuzzConsole, nullptr);
    if (console.lines > 11 || !IsPrintableConsoleText(console.text))
        std::abort();
    const auto& events = script.GetEvents();
    for (size_t i = 1; i < events.size(); ++i)
        if (events[i - 1].frame > events[i].frame)
            std::abort();
    InputScriptFuzzSink sink;
    script.DeliverDue(events.empty() ? 0 : events.back().frame, sink);
    if (sink.events != events.size() || !script.IsFinished())
        std::abort();
    return 0;
}
