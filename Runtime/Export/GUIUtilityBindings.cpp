/*
 * Connects scripts to GUI and input state that lives elsewhere, and holds two things itself: the
 * copy buffer and the IDs of the built-in skins. Most calls fetch the GUI event dispatcher or the
 * input manager anew and forward one value. When that object does not exist, setters do nothing
 * and getters answer with 0, false, an empty string or a zero vector, so these calls need no
 * set-up order.
 */
#include "Runtime/Export/GUIUtilityBindings.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/GUI/GUIEventDispatcher.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/BuiltinResourceManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Runtime/Mono/MonoUtility.h"

#include <string>

namespace
{
// Shared by all scripts in the process. It is neither locked nor saved.
std::string gCopyBuffer;

constexpr int kBuiltinSkinCount = 3;
// Instance IDs are kept in place of pointers, so a skin that has been unloaded is noticed on the
// next lookup. The value 0 stands for no skin.
int gBuiltinSkins[kBuiltinSkinCount] = {};
const char* const kBuiltinSkinName = "GameSkin/GameSkin.guiskin";
} // namespace

void GUIUtility_SetDidGUIWindowsEatLastEvent(MonoBoolean value)
{
    if (GUIEventDispatcher* dispatcher = GetGUIEventDispatcherPtr())
        dispatcher->SetWindowsAteEvent(value != 0);
}

MonoString* GUIUtility_get_systemCopyBuffer()
{
    return CreateMonoStringFromStd(gCopyBuffer);
}

// The buffer holds its own converted copy, so the managed string may be collected afterwards.
void GUIUtility_set_systemCopyBuffer(MonoString* value)
{
    gCopyBuffer = MonoStringToStd(value);
}

// Finds the skin on first use and remembers its ID. The second parameter, the requested type, is
// ignored.
MonoObject* GUIUtility_Internal_LoadSkin(int skinIndex, MonoObject*)
{
    // Valid indices are 0 to 2; -1 and 3 both return null before the array is touched.
    if (skinIndex < 0 || skinIndex >= kBuiltinSkinCount)
        return nullptr;
    // Slot 0 is checked whichever index was asked for. The lookup fails on the first call, when
    // the ID is 0, and again once the skin object is gone, and either case fetches the resource
    // anew.
    if (Object::FindByInstanceID(gBuiltinSkins[0]) == nullptr)
    {
        Object* skin = GetBuiltinResourceManager().GetResource(ClassID_MonoBehaviour, kBuiltinSkinName);
        // A failed fetch stores 0, so the next call tries again.
        gBuiltinSkins[0] = skin ? skin->GetInstanceID() : 0;
    }
    // For index 2 the code above may fill slot 0, yet the ID looked up here is that of slot 2,
    // which stays 0.
    return InstanceIDToMonoObject(gBuiltinSkins[skinIndex]);
}

// Does nothing on the native side, but must exist because the call table registers it.
void GUIUtility_Internal_ExitGUI() {}

MonoObject* GUIUtility_GetInGameWindowsIDList()
{
    return GetWindowsIDList();
}

void GUIUtility_SetHasKeyboardControl(MonoBoolean)
{
    if (GUIEventDispatcher* dispatcher = GetGUIEventDispatcherPtr())
        dispatcher->SetHasKeyboardControl();
}

void GUIUtility_SetKeyboardDirection(int direction)
{
    if (GUIEventDispatcher* dispatcher = GetGUIEventDispatcherPtr())
        dispatcher->SetKeyboardDirection(direction);
}

int GUIUtility_GetKeyboardDirection()
{
    GUIEventDispatcher* dispatcher = GetGUIEventDispatcherPtr();
    return dispatcher ? dispatcher->GetKeyboardDirection() : 0;
}

MonoBoolean GUIUtility_CurrentScriptHasKeyboardFocus()
{
    GUIEventDispatcher* dispatcher = GetGUIEventDispatcherPtr();
    // The dispatcher is tested first, so no dispatcher gives 0. The bool is turned into exactly 1
    // or 0 for the managed side.
    return dispatcher && dispatcher->CurrentScriptHasKeyboardFocus() ? 1 : 0;
}

MonoBoolean GUIUtility_GetMouseUsed()
{
    GUIEventDispatcher* dispatcher = GetGUIEventDispatcherPtr();
    return dispatcher && dispatcher->GetMouseUsed() ? 1 : 0;
}

void GUIUtility_SetMouseUsed(MonoBoolean value)
{
    if (GUIEventDispatcher* dispatcher = GetGUIEventDispatcherPtr())
        dispatcher->SetMouseUsed(value != 0);
}

// The script is named by its instance ID, so no wrapper is resolved here.
void GUIUtility_SetKeyboardScriptInstanceID(int instanceID)
{
    if (GUIEventDispatcher* dispatcher = GetGUIEventDispatcherPtr())
        dispatcher->SetKeyboardScript(instanceID);
}

MonoBoolean GUIUtility_get_textFieldInput()
{
    InputManager* input = GetInputManagerPtr();
    return input && input->GetTextFieldInput() ? 1 : 0;
}

void GUIUtility_set_textFieldInput(MonoBoolean value)
{
    if (InputManager* input = GetInputManagerPtr())
        input->SetTextFieldInput(value != 0);
}

MonoString* GUIUtility_get_compositionString()
{
    InputManager* input = GetInputManagerPtr();
    // Without an input manager the script gets an empty managed string, not null.
    return CreateMonoStringFromStd(input ? input->GetCompositionString() : std::string());
}

void GUIUtility_INTERNAL_get_textFieldCursorPos(Vector2f* value)
{
    InputManager* input = GetInputManagerPtr();
    *value = input ? input->GetTextFieldCursorPos() : Vector2f::zero;
}

void GUIUtility_INTERNAL_set_textFieldCursorPos(const Vector2f* value)
{
    if (InputManager* input = GetInputManagerPtr())
        input->SetTextFieldCursorPos(*value);
}
