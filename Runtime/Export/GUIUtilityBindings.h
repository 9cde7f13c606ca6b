#pragma once
// Internal calls of the managed GUIUtility: the GUI manager's state between
// OnGUI calls, the input manager's text-field fields, the copy buffer and the
// built-in skin.

#include "Runtime/Math/Vector2.h"
#include "Runtime/Mono/MonoTypes.h"

void GUIUtility_SetDidGUIWindowsEatLastEvent(MonoBoolean value);
// The engine's own process-wide copy buffer; nothing reaches the system's.
MonoString* GUIUtility_get_systemCopyBuffer();
void GUIUtility_set_systemCopyBuffer(MonoString* value);
// The managed object of built-in skin 0..2 (only 0 is ever filled, from the
// built-in resource "GameSkin/GameSkin.guiskin"); null for another index.
MonoObject* GUIUtility_Internal_LoadSkin(int skinIndex, MonoObject* type);
void GUIUtility_Internal_ExitGUI();
// The in-game windows' managed IDList, or null.
MonoObject* GUIUtility_GetInGameWindowsIDList();
// Marks that the running behaviour has keyboard control; the argument is not
// consulted.
void GUIUtility_SetHasKeyboardControl(MonoBoolean value);
void GUIUtility_SetKeyboardDirection(int direction);
int GUIUtility_GetKeyboardDirection();
MonoBoolean GUIUtility_CurrentScriptHasKeyboardFocus();
MonoBoolean GUIUtility_GetMouseUsed();
void GUIUtility_SetMouseUsed(MonoBoolean value);
void GUIUtility_SetKeyboardScriptInstanceID(int instanceID);
MonoBoolean GUIUtility_get_textFieldInput();
void GUIUtility_set_textFieldInput(MonoBoolean value);
MonoString* GUIUtility_get_compositionString();
void GUIUtility_INTERNAL_get_textFieldCursorPos(Vector2f* value);
void GUIUtility_INTERNAL_set_textFieldCursorPos(const Vector2f* value);
