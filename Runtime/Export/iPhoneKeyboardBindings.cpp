/*
 * Links a managed keyboard object to a platform keyboard record through a pointer in one of its
 * fields. The constructor helper creates and stores the record, the text and done getters pass it
 * to the platform, and iPhoneKeyboard_Destroy gives it back. The autorotation setters take no
 * object and act on the platform service itself.
 */
#include "Runtime/Export/iPhoneKeyboardBindings.h"

#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/ServiceSlot.h"

namespace
{
PlatformServices& Keyboard()
{
    return ServiceSlot<PlatformServices>::Get();
}

// A null object gives no field; SetRecord then does nothing and the reader returns null.
MonoClassField* RecordField(MonoObject* keyboard)
{
    if (keyboard == nullptr)
        return nullptr;
    return mono_class_get_field_from_name(mono_object_get_class(keyboard), "m_KeyboardWrapper");
}

void SetRecord(MonoObject* keyboard, KeyboardRecord* record)
{
    if (MonoClassField* field = RecordField(keyboard))
        mono_field_set_value(keyboard, field, &record);
}
} // namespace

KeyboardRecord* GetKeyboardRecordOfMonoObject(MonoObject* keyboard)
{
    KeyboardRecord* record = nullptr;
    if (MonoClassField* field = RecordField(keyboard))
        mono_field_get_value(keyboard, field, &record);
    return record;
}

void iPhoneKeyboard_Destroy(MonoObject* self)
{
    // Also run by the finaliser thread: touches only this object's record.
    KeyboardRecord* record = GetKeyboardRecordOfMonoObject(self);
    // The field is cleared before the record is destroyed, so the object is not left pointing at
    // it and a repeated call passes null.
    SetRecord(self, nullptr);
    Keyboard().DestroyKeyboardRecord(record);
}

void iPhoneKeyboard_iPhoneKeyboard_InternalConstructorHelper(
    MonoObject* self, iPhoneKeyboard_InternalConstructorHelperArguments arguments)
{
    // Strings go over as std::string and any nonzero flag as true, so the platform receives no
    // managed objects.
    KeyboardRecord* record = Keyboard().CreateKeyboardRecord(
        MonoStringToStd(arguments.text), MonoStringToStd(arguments.textPlaceholder),
        static_cast<int>(arguments.keyboardType), arguments.autocorrection != 0, arguments.multiline != 0,
        arguments.secure != 0, arguments.alert != 0);
    SetRecord(self, record);
}

MonoString* iPhoneKeyboard_get_text(MonoObject* self)
{
    // An object without a record passes null on, so the answer in that case is the platform's.
    return CreateMonoStringFromStd(Keyboard().GetKeyboardRecordText(GetKeyboardRecordOfMonoObject(self)));
}

MonoBoolean iPhoneKeyboard_get_done(MonoObject* self)
{
    return Keyboard().GetKeyboardRecordDone(GetKeyboardRecordOfMonoObject(self)) ? 1 : 0;
}

void iPhoneKeyboard_set_autorotateToPortrait(MonoBoolean value)
{
    // The number selects the orientation, 1 here and 2 to 4 in the setters below; it must agree
    // with the platform's numbering.
    Keyboard().SetKeyboardAutorotation(1, value != 0);
}

void iPhoneKeyboard_set_autorotateToPortraitUpsideDown(MonoBoolean value)
{
    Keyboard().SetKeyboardAutorotation(2, value != 0);
}

void iPhoneKeyboard_set_autorotateToLandscapeLeft(MonoBoolean value)
{
    Keyboard().SetKeyboardAutorotation(3, value != 0);
}

void iPhoneKeyboard_set_autorotateToLandscapeRight(MonoBoolean value)
{
    Keyboard().SetKeyboardAutorotation(4, value != 0);
}
