/*
 * Draws a texture for a script by unpacking one argument struct into a DrawGUITexture call. The
 * struct keeps the managed call down to a single pointer. The texture and the material are
 * resolved from their wrappers on every call, and nothing is kept between calls.
 */
#include "Runtime/Export/GraphicsBindings.h"

#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/Export/ScriptingRecords.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Runtime/Shaders/Material.h"

void Graphics_DrawTexture(ScriptingTextureDrawArguments* arguments)
{
    // Null arguments mean that nothing is drawn, and no exception is raised.
    if (arguments == nullptr)
        return;
    ColorRGBA32 color = arguments->color;
    DrawGUITexture(arguments->screenRect,
                   dynamic_object_cast<Texture>(MonoObjectToObjectOrNull(arguments->texture)),
                   arguments->sourceRect, arguments->leftBorder, arguments->rightBorder, arguments->topBorder,
                   arguments->bottomBorder, color,
                   dynamic_object_cast<Material>(MonoObjectToObjectOrNull(arguments->material)));
}
