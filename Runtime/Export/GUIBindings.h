#pragma once
// Internal calls of the managed GUI class: the depth the GUI manager keeps,
// the colours and enabled flag style drawing reads, and the GUI materials.

#include "Runtime/Math/Color.h"
#include "Runtime/Mono/MonoTypes.h"

// The GUI depth of the behaviour whose OnGUI runs (1 without a dispatcher).
int GUI_get_depth();
void GUI_set_depth(int depth);
void GUI_INTERNAL_CALL_Internal_UpdateColors(const ColorRGBAf* color, const ColorRGBAf* backgroundColor,
                                             const ColorRGBAf* contentColor);
void GUI_Internal_SetEnabled(MonoBoolean enabled);
void GUI_InitializeGUIClipTexture();
MonoObject* GUI_get_blendMaterial();
MonoObject* GUI_get_blitMaterial();
MonoBoolean GUI_get_usePageScrollbars();
void GUI_InternalRepaintEditorWindow();
