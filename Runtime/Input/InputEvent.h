#pragma once
// One input event handed to the immediate-mode GUI (mouse, keys, commands).
// Copied by value; it owns its command name.

#include "Runtime/Math/Vector2.h"

#include <cstdint>

struct InputEvent
{
    enum Type
    {
        kMouseDown = 0,
        kMouseUp = 1,
        kMouseMove = 2,
        kMouseDrag = 3,
        kNoEvent = 11, // what a default-made event is
    };

    InputEvent() = default;
    InputEvent(const InputEvent& other);
    InputEvent& operator=(const InputEvent& other);
    ~InputEvent();

    // Copies the name (nullptr: none).
    void SetCommandName(const char* name);
    const char* GetCommandName() const { return m_CommandName; }

    int type = kNoEvent;
    Vector2f mousePosition; // pixels, origin at the top left
    Vector2f delta;
    int button = 0;
    int modifiers = 0;
    float pressure = 0.0f;
    int clickCount = 0;
    uint16_t character = 0;
    uint16_t keycode = 0;

private:
    char* m_CommandName = nullptr; // owned, zero-terminated, or none
};
