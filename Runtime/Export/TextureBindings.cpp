/*
 * Answers size queries from scripts. The texture pair reports the data size, the render texture
 * pair resolves self as the narrower class and reports that class's own size, and the screen pair
 * needs no object.
 */
#include "Runtime/Export/TextureBindings.h"

#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Mono/MonoObjectBinding.h"

int Texture_Internal_GetWidth(MonoObject* self)
{
    return MonoObjectToObjectOfClass<Texture>(self)->GetDataWidth();
}

int Texture_Internal_GetHeight(MonoObject* self)
{
    return MonoObjectToObjectOfClass<Texture>(self)->GetDataHeight();
}

int RenderTexture_Internal_GetWidth(MonoObject* self)
{
    return MonoObjectToObjectOfClass<RenderTexture>(self)->GetWidth();
}

int RenderTexture_Internal_GetHeight(MonoObject* self)
{
    return MonoObjectToObjectOfClass<RenderTexture>(self)->GetHeight();
}

// Asks the screen manager on each call, so nothing here needs updating when the size changes.
int Screen_get_width()
{
    return GetScreenManager().GetWidth();
}

int Screen_get_height()
{
    return GetScreenManager().GetHeight();
}
