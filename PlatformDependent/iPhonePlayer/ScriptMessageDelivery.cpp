/*
 * Connects the native message queue to managed scripts. A delivery goes from an absolute path to a
 * Transform, then to its game object, then through ConvertSendMessageArgument with a builder that
 * makes Mono objects, and ends in SendMessageToMonoBehaviours. The broadcast skips the queue and
 * the path lookup and calls that same function for one game object after another.
 */
#include "PlatformDependent/iPhonePlayer/ScriptMessageDelivery.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Mono/ScriptOperations.h"

#include <vector>

namespace
{
// Every scalar is boxed into a managed object, because the arrays made here have element type
// object and can only hold references. This lets one array mix integers, floats, strings and
// nested arrays.
class ManagedArgumentBuilder final : public ScriptArgumentBuilder
{
public:
    void* MakeInt(int32_t value) override
    {
        return mono_value_box(mono_domain_get(), mono_get_int32_class(), &value);
    }
    void* MakeFloat(float value) override
    {
        return mono_value_box(mono_domain_get(), mono_get_single_class(), &value);
    }
    void* MakeString(const std::string& text) override { return CreateMonoStringFromStd(text); }
    void* MakeArray(size_t count) override
    {
        return mono_array_new(mono_domain_get(), mono_get_object_class(), count);
    }
    // The reference goes in through mono_array_setref, not a plain store, so that the garbage
    // collector's write barrier sees it.
    void SetArrayElement(void* array, size_t index, void* value) override
    {
        mono_array_setref(static_cast<MonoArray*>(array), index, static_cast<MonoObject*>(value));
    }
};
} // namespace

ScriptMessageReceiver::Result BehaviourMessageReceiver::Deliver(const char* objectName,
                                                                const char* methodName,
                                                                const SendMessageArgument& argument)
{
    Transform* transform = FindTransformByAbsolutePath(objectName);
    GameObject* gameObject = transform ? transform->GetGameObjectPtr() : nullptr;
    if (gameObject == nullptr)
        return kObjectNotFound;
    // The argument is converted only once the object is found, so a message to a missing object
    // allocates nothing managed. A kNone argument converts to null, the same value
    // SendMessageToEveryScript passes.
    ManagedArgumentBuilder builder;
    auto* value = static_cast<MonoObject*>(ConvertSendMessageArgument(argument, builder));
    return SendMessageToMonoBehaviours(*gameObject, methodName, value) ? kDelivered : kNoReceiverMethod;
}

bool ScriptMessageObjectExists(const char* objectName)
{
    Transform* transform = FindTransformByAbsolutePath(objectName);
    return transform != nullptr && transform->GetGameObjectPtr() != nullptr;
}

bool SendMessageToEveryScript(const char* methodName)
{
    std::vector<Object*> objects;
    Object::FindObjectsOfType(ClassID_GameObject, &objects);
    // All pointers become PPtr references before the first script runs; a raw pointer kept across
    // the calls could dangle.
    std::vector<PPtr<GameObject>> gameObjects;
    for (Object* object : objects)
        gameObjects.push_back(PPtr<GameObject>(static_cast<GameObject*>(object)));
    // In the loop the call stands left of ||, so it still runs after an earlier object has set
    // this flag.
    bool received = false;
    // A script may destroy other objects meanwhile: each is looked up again.
    for (const PPtr<GameObject>& pointer : gameObjects)
        if (GameObject* gameObject = pointer.Get())
            received = SendMessageToMonoBehaviours(*gameObject, methodName, nullptr) || received;
    return received;
}

BehaviourMessageReceiver& GetBehaviourMessageReceiver()
{
    static BehaviourMessageReceiver s_Receiver;
    return s_Receiver;
}
