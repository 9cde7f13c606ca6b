#pragma once
// Internal calls of the managed GUIStyle: its native record (made, freed and
// filled from the managed values), drawing, the text cursor and measuring.
// A style whose native record is gone raises NullReferenceException.

#include "Runtime/Export/ScriptingRecords.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Mono/MonoTypes.h"

class GUIStyle;

void GUIStyle_Init(MonoObject* self);
void GUIStyle_Cleanup(MonoObject* self);
void GUIStyle_Internal_ApplyToCache(MonoObject* self);
float GUIStyle_Internal_GetLineHeight(GUIStyle* style);
void GUIStyle_Internal_CalcSize(GUIStyle* style, MonoString* text, MonoObject* image, Vector2f* size);
void GUIStyle_Internal_Draw(const ScriptingGUIDrawRecord* record, MonoBoolean isHover, MonoBoolean isActive,
                            MonoBoolean on, MonoBoolean hasKeyboardFocus);
void GUIStyle_Internal_DrawWithTextSelection(const ScriptingGUISelectionDrawRecord* record,
                                             MonoBoolean isHover, MonoBoolean isActive, MonoBoolean on,
                                             MonoBoolean hasKeyboardFocus,
                                             MonoBoolean drawSelectionAsComposition);
void GUIStyle_INTERNAL_CALL_Internal_DrawCursor(GUIStyle* style, const Rectf* position, MonoString* text,
                                                MonoObject* image, int index, const ColorRGBAf* cursorColor);
void GUIStyle_INTERNAL_CALL_Internal_GetCursorPixelPosition(GUIStyle* style, const Rectf* position,
                                                            MonoString* text, MonoObject* image, int index,
                                                            Vector2f* result);
int GUIStyle_INTERNAL_CALL_Internal_GetCursorStringIndex(GUIStyle* style, const Rectf* position,
                                                         MonoString* text, MonoObject* image,
                                                         const Vector2f* point);
float GUIStyle_Internal_GetCursorFlashOffset();
void GUIStyle_SetDefaultFont(MonoObject* font);
