/*
 * Sets a GUI text's string from a script, converting the managed string to a std::string first.
 */
#include "Runtime/Export/GUITextBindings.h"

#include "Runtime/Camera/RenderLayers/GUIText.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Runtime/Mono/MonoUtility.h"

void GUIText_set_text(MonoObject* self, MonoString* text)
{
    MonoObjectToObjectOfClass<GUIText>(self)->SetText(MonoStringToStd(text));
}
