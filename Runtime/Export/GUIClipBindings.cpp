/*
 * Forwards the managed clip calls to the single clip state that GetGUIClipState returns. Calls
 * that take an event first turn it into its native record through EventRecord and pass that by
 * reference, so the state can change the event itself. Structs from the managed side arrive as
 * pointers, which are read without a test.
 */
#include "Runtime/Export/GUIClipBindings.h"

#include "Runtime/GUI/GUIClip.h"
#include "Runtime/Input/InputEvent.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoExceptions.h"

namespace
{
InputEvent& EventRecord(MonoObject* event)
{
    // The raise must leave this function: it returns a reference, so there is no null result to
    // fall back on.
    if (event == nullptr)
        RaiseNullReferenceException();
    return MonoEventToInputEvent(event);
}
} // namespace

void GUIClip_INTERNAL_CALL_Push(MonoObject* event, int type, const Rectf* screenRect,
                                const Vector2f* scrollOffset, const Vector2f* renderOffset,
                                MonoBoolean resetOffset)
{
    GetGUIClipState().Push(EventRecord(event), type, *screenRect, *scrollOffset, *renderOffset,
                           resetOffset != 0);
}

void GUIClip_Pop(MonoObject* event, int type)
{
    GetGUIClipState().Pop(EventRecord(event), type);
}

MonoBoolean GUIClip_get_enabled()
{
    return GetGUIClipState().GetEnabled() ? 1 : 0;
}

// The caller's variable is both input and output: the old position is read first, then overwritten
// with the result.
void GUIClip_INTERNAL_CALL_Unclip_Vector2(Vector2f* position)
{
    *position = GetGUIClipState().Unclip(*position);
}

void GUIClip_INTERNAL_CALL_Unclip_Rect(Rectf* rect)
{
    *rect = GetGUIClipState().UnclipRect(*rect);
}

// The reverse direction of the Unclip call, with the same in-place exchange.
void GUIClip_INTERNAL_CALL_Clip_Vector2(Vector2f* absolutePosition)
{
    *absolutePosition = GetGUIClipState().Clip(*absolutePosition);
}

Matrix4x4f GUIClip_GetMatrix()
{
    return GetGUIClipState().GetMatrix();
}

void GUIClip_INTERNAL_CALL_SetMatrix(MonoObject* event, int type, const Matrix4x4f* matrix)
{
    GetGUIClipState().SetMatrix(EventRecord(event), type, *matrix);
}

void GUIClip_Begin(MonoObject* event, int type)
{
    GetGUIClipState().Begin(EventRecord(event), type);
}

void GUIClip_INTERNAL_GetAbsoluteMousePosition(Vector2f* output)
{
    *output = GetGUIClipState().GetAbsoluteMousePosition();
}

// Ending takes no event, so unlike Begin it cannot raise for a null one.
void GUIClip_End(int type)
{
    GetGUIClipState().End(type);
}

void GUIClip_EndThroughException()
{
    GetGUIClipState().EndThroughException();
}
