#pragma once
// Internal calls of the managed GUIClip over the process's clip stack. An
// event argument is the managed Event, whose record the calls rewrite in
// place; a null one raises NullReferenceException.

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Mono/MonoTypes.h"

void GUIClip_INTERNAL_CALL_Push(MonoObject* event, int type, const Rectf* screenRect,
                                const Vector2f* scrollOffset, const Vector2f* renderOffset,
                                MonoBoolean resetOffset);
void GUIClip_Pop(MonoObject* event, int type);
MonoBoolean GUIClip_get_enabled();
void GUIClip_INTERNAL_CALL_Unclip_Vector2(Vector2f* position);
void GUIClip_INTERNAL_CALL_Unclip_Rect(Rectf* rect);
void GUIClip_INTERNAL_CALL_Clip_Vector2(Vector2f* absolutePosition);
Matrix4x4f GUIClip_GetMatrix();
void GUIClip_INTERNAL_CALL_SetMatrix(MonoObject* event, int type, const Matrix4x4f* matrix);
void GUIClip_Begin(MonoObject* event, int type);
void GUIClip_INTERNAL_GetAbsoluteMousePosition(Vector2f* output);
void GUIClip_End(int type);
void GUIClip_EndThroughException();
