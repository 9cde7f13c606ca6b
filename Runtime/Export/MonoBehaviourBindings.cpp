#include "Runtime/Export/MonoBehaviourBindings.h"

#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoObjectBinding.h"

void MonoBehaviour_set_useGUILayout(MonoObject* self, MonoBoolean value)
{
    if (auto* behaviour = MonoObjectToObjectOfClass<MonoBehaviour>(self))
        behaviour->SetUseGUILayout(value != 0);
}

void MonoBehaviour_CUSTOM_ctor(MonoObject*) {}

void ScriptableObject_CUSTOM_ctor(MonoObject* self)
{
    ConstructScriptableObject(self);
}
