/*
 * Turns a managed text asset into its engine object and copies its text into a new managed string.
 */
#include "Runtime/Export/TextAssetBindings.h"

#include "Runtime/BaseClasses/TextAsset.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Runtime/Mono/MonoUtility.h"

TextAsset* GetTextAssetOfMonoObject(MonoObject* self)
{
    return dynamic_object_cast<TextAsset>(MonoObjectToObjectOrNull(self));
}

MonoString* TextAsset_get_text(MonoObject* self)
{
    TextAsset* asset = MonoObjectToObjectOfClass<TextAsset>(self);
    // Covers the case where resolving self returns null instead of leaving by an exception.
    if (asset == nullptr)
        return nullptr;
    // c_str: the text ends at its first NUL byte.
    return CreateMonoString(asset->GetScript().c_str());
}
