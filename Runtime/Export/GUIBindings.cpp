/*
 * Gives managed GUI code access to the drawing state and materials. The depth belongs to the
 * dispatcher, which may be absent; the other calls go to free functions, and no state is kept
 * here.
 */
#include "Runtime/Export/GUIBindings.h"

#include "Runtime/GUI/GUIEventDispatcher.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Runtime/Shaders/Material.h"

int GUI_get_depth()
{
    GUIEventDispatcher* dispatcher = GetGUIEventDispatcherPtr();
    return dispatcher ? dispatcher->GetDepth() : 1;
}

void GUI_set_depth(int depth)
{
    // Without a dispatcher the value is dropped, so setting 5 and reading back still gives 1.
    if (GUIEventDispatcher* dispatcher = GetGUIEventDispatcherPtr())
        dispatcher->SetDepth(depth);
}

void GUI_INTERNAL_CALL_Internal_UpdateColors(const ColorRGBAf* color, const ColorRGBAf* backgroundColor,
                                             const ColorRGBAf* contentColor)
{
    // All three pointers are read without a test, so the caller must pass three valid colours,
    // even to change just one.
    SetGUIColor(*color);
    SetGUIBackgroundColor(*backgroundColor);
    SetGUIContentColor(*contentColor);
}

void GUI_Internal_SetEnabled(MonoBoolean enabled)
{
    SetGUIEnabled(enabled != 0);
}

void GUI_InitializeGUIClipTexture()
{
    InitializeGUIClipTexture();
}

MonoObject* GUI_get_blendMaterial()
{
    return ObjectToMonoObject(GetGUIClipMaterial());
}

MonoObject* GUI_get_blitMaterial()
{
    return ObjectToMonoObject(GetGUIBlitMaterial());
}

MonoBoolean GUI_get_usePageScrollbars()
{
    return 1;
}

void GUI_InternalRepaintEditorWindow() {}
