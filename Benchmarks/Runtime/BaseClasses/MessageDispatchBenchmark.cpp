// Sending one message to the components of 10,000 game objects. Each game
// object has three components, of which one handles the message (a transform
// change as a renderer gets it) or none does (the cost of the class-bit test
// alone). "per_object" is the time per game object. The broadcast variant
// adds the collection and sort of every active game object.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int ClassID_Listener = 181;
constexpr int kGameObjects = 10000;

class Listener : public Component
{
    REGISTER_DERIVED_CLASS(Listener, Component)
public:
    Listener(BaseAllocator* allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
    void TransformChanged(int mask) { received += mask; }
    int received = 0;
};

IMPLEMENT_CLASS(Listener)

struct Scene
{
    Scene()
    {
        RegisterAllClasses();
        RegisterClass_Listener();
        Object::InitializeAllClasses();
        MessageHandler::InitializeMessageIdentifiers();
        GameObject::RegisterMessageHandler(ClassID_Listener, kOnTransformChanged,
                                           &CallMessageMethod<&Listener::TransformChanged>, kMessageArgInt);
        GameObject::InitializeMessageHandlers();
        gameObjects.reserve(kGameObjects);
        for (int i = 0; i < kGameObjects; ++i)
            gameObjects.push_back(
                CreateGameObject("Object", {ClassID_Component, ClassID_Listener, ClassID_Component}));
    }
    std::vector<GameObject*> gameObjects;
};

Scene& GetScene()
{
    static Scene scene;
    return scene;
}

void SetPerObject(benchmark::State& state)
{
    state.counters["per_object"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kGameObjects,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SendToComponentsOneHandles(benchmark::State& state)
{
    Scene& scene = GetScene();
    for (auto _ : state)
    {
        for (GameObject* go : scene.gameObjects)
            go->SendMessageToComponents(kOnTransformChanged, MessageData::Int(1));
    }
    SetPerObject(state);
}
BENCHMARK(BM_SendToComponentsOneHandles);

void BM_SendToComponentsNoneHandles(benchmark::State& state)
{
    Scene& scene = GetScene();
    for (auto _ : state)
    {
        for (GameObject* go : scene.gameObjects)
            go->SendMessageToComponents(kOnLayersChanged, MessageData());
    }
    SetPerObject(state);
}
BENCHMARK(BM_SendToComponentsNoneHandles);

void BM_SendMessageToEveryone(benchmark::State& state)
{
    GetScene();
    for (auto _ : state)
        SendMessageToEveryone(kOnTransformChanged, MessageData::Int(1));
    SetPerObject(state);
}
BENCHMARK(BM_SendMessageToEveryone);
} // namespace
