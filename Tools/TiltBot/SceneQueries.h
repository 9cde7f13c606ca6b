#pragma once
// Looking up the loaded scene's game objects from outside the scripts (the
// tilt bot, tests): every game object of a name, and the behaviour of a
// script class on a game object.

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"

#include <string>
#include <vector>

inline std::vector<GameObject*> GameObjectsNamed(const std::string& name)
{
    std::vector<Object*> objects;
    Object::FindObjectsOfType(ClassID_GameObject, &objects);
    std::vector<GameObject*> named;
    for (Object* object : objects)
        if (name == object->GetName())
            named.push_back(static_cast<GameObject*>(object));
    return named;
}

// The behaviour of the script class on the game object, or null.
inline MonoBehaviour* ScriptBehaviourOn(GameObject* go, const std::string& className)
{
    if (go == nullptr)
        return nullptr;
    for (int i = 0; i < go->GetComponentCount(); ++i)
        if (auto* behaviour = dynamic_object_cast<MonoBehaviour>(go->GetComponentPtrAtIndex(i)))
            if (behaviour->GetScript() != nullptr &&
                behaviour->GetScript()->GetClassNameString() == className)
                return behaviour;
    return nullptr;
}
