#pragma once
// A sink for the desktop shell's events that keeps none, for tests and
// benchmarks that pump a window's events only to let it take its size.

#include "PlatformDependent/Linux/ShellEvents.h"

#include <string>

class IgnoredShellEvents : public ShellEventSink
{
public:
    void Touch(TouchPhase, int, float, float) override {}
    void Acceleration(float, float, float) override {}
    void LifeCycle(LifeCycleEvent) override {}
    void KeyboardText(const std::string&) override {}
    void KeyboardKeyPressed(KeyboardKey) override {}
};
