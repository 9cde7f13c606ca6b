#include "Runtime/Export/TextAssetBindings.h"

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/TextAsset.h"
#include "Runtime/Mono/MonoExceptions.h"
#include "Runtime/Mono/MonoUtility.h"

TextAsset* GetTextAssetOfMonoObject(MonoObject* self)
{
    if (self == nullptr)
        return nullptr;
    Object* object = static_cast<Object*>(GetMonoWrapperNativePointer(self));
    if (object == nullptr)
        object = PPtrBase::Resolve(GetInstanceIDOfMonoWrapper(self));
    return dynamic_object_cast<TextAsset>(object);
}

MonoString* TextAsset_get_text(MonoObject* self)
{
    TextAsset* asset = GetTextAssetOfMonoObject(self);
    if (asset == nullptr)
    {
        RaiseNullReferenceException();
        return nullptr;
    }
    // c_str: the text ends at its first NUL byte.
    return CreateMonoString(asset->GetScript().c_str());
}
