#pragma once
// Internal calls of the managed GUIStyle: its native record (made, freed and
// filled from the managed values), drawing, the text cursor and measuring.
// A style whose native record is gone raises NullReferenceException.
//
// The engine owns every record it makes: a record goes when its managed style
// is finalised, or when the scripting runtime shuts down, whichever comes
// first (styles held in statics live until then).

#include "Runtime/Export/ScriptingRecords.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Mono/MonoTypes.h"

#include <cstddef>

class GUIStyle;

// Frees the records that no finaliser has freed; the runtime's shutdown calls
// it once no managed code runs any more. Their managed styles keep dangling
// pointers, so nothing may draw with them afterwards.
void ReleaseGUIStyleRecords();
// The records made and not freed yet.
std::size_t GetGUIStyleRecordCount();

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
