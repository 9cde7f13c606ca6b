#pragma once
// Native bodies of the QueltEngine.iPhoneKeyboard internal calls. A managed
// keyboard holds its engine record in its first field (m_KeyboardWrapper).

#include "Runtime/Mono/MonoTypes.h"

#include <cstdint>

struct KeyboardRecord;

// The managed constructor's argument record, passed by value: seven words.
struct iPhoneKeyboard_InternalConstructorHelperArguments
{
    MonoString* text;
    MonoString* textPlaceholder;
    std::uint32_t keyboardType;
    std::uint32_t autocorrection;
    std::uint32_t multiline;
    std::uint32_t secure;
    std::uint32_t alert;
};

// Frees the record (the keyboard on screen is left alone) and clears the field.
void iPhoneKeyboard_Destroy(MonoObject* self);
// Makes the record, stores it in the object and opens the keyboard.
void iPhoneKeyboard_iPhoneKeyboard_InternalConstructorHelper(
    MonoObject* self, iPhoneKeyboard_InternalConstructorHelperArguments arguments);
// The current text; "" without a record.
MonoString* iPhoneKeyboard_get_text(MonoObject* self);
// Whether editing has finished; false without a record.
MonoBoolean iPhoneKeyboard_get_done(MonoObject* self);
void iPhoneKeyboard_set_autorotateToPortrait(MonoBoolean value);
void iPhoneKeyboard_set_autorotateToPortraitUpsideDown(MonoBoolean value);
void iPhoneKeyboard_set_autorotateToLandscapeLeft(MonoBoolean value);
void iPhoneKeyboard_set_autorotateToLandscapeRight(MonoBoolean value);

// The record a managed keyboard holds, or nullptr (none, destroyed, or not a
// keyboard). The coroutine step uses it to park a coroutine on the keyboard.
KeyboardRecord* GetKeyboardRecordOfMonoObject(MonoObject* keyboard);
