/*
 * Gives the input event deep copies, so each event owns and frees its own command name. Copying,
 * assigning and SetCommandName all go through DuplicateName, which passes nullptr on as no name.
 */
#include "Runtime/Input/InputEvent.h"

#include <cstring>

namespace
{
char* DuplicateName(const char* name)
{
    if (name == nullptr)
        return nullptr;
    size_t length = std::strlen(name) + 1;
    char* copy = new char[length];
    std::memcpy(copy, name, length);
    return copy;
}
} // namespace

InputEvent::InputEvent(const InputEvent& other)
    : type(other.type), mousePosition(other.mousePosition), delta(other.delta), button(other.button),
      modifiers(other.modifiers), pressure(other.pressure), clickCount(other.clickCount),
      character(other.character), keycode(other.keycode), m_CommandName(DuplicateName(other.m_CommandName))
{
}

InputEvent& InputEvent::operator=(const InputEvent& other)
{
    if (this == &other)
        return *this;
    // Allocate before freeing: if new throws, this event keeps its old name and fields.
    char* name = DuplicateName(other.m_CommandName);
    delete[] m_CommandName;
    m_CommandName = name;
    type = other.type;
    mousePosition = other.mousePosition;
    delta = other.delta;
    button = other.button;
    modifiers = other.modifiers;
    pressure = other.pressure;
    clickCount = other.clickCount;
    character = other.character;
    keycode = other.keycode;
    return *this;
}

InputEvent::~InputEvent()
{
    delete[] m_CommandName;
}

void InputEvent::SetCommandName(const char* name)
{
    // Copy first, since name may be the pointer GetCommandName returned for this very event.
    char* copy = DuplicateName(name);
    delete[] m_CommandName;
    m_CommandName = copy;
}
