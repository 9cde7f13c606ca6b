#pragma once
// One input event handed to the immediate-mode GUI (mouse, keys, commands).
// Copied by value; it owns its command name. The managed Event holds the same
// fields in the same order after its object header, so the record is copied
// into and out of it in one piece.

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
        kKeyDown = 4,
        kKeyUp = 5,
        kRepaint = 7,
        kLayout = 8,
        kNoEvent = 11, // ignore: what a default-made event is
        kUsed = 12,    // an OnGUI call consumed it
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
    int16_t keycode = 0; // the input manager's key numbering

    // Owned, zero-terminated, or none; set through SetCommandName. Public
    // only so that the record keeps a standard layout.
    char* m_CommandName = nullptr;
};
