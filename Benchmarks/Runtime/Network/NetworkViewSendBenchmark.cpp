// One state send pass of a server with 100 synchronised transform views
// (reliable, delta-compressed) and 8 clients on 127.0.0.1, all in this
// process: every transform moved, then the server's send pass, in which each
// view packs its update once and sends it to the 8 clients (one flush for the
// pass). The clients take what arrived outside the timed
// part. The counter us_per_send_pass is the time of one pass.

#include "External/NetworkKit/NetworkTime.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <vector>

namespace
{
constexpr int kViewCount = 100;
constexpr int kClientCount = 8;

void Setup()
{
    static bool s_Done = false;
    if (s_Done)
        return;
    s_Done = true;
    RegisterAllClasses();
    RegisterClass_NetworkManager();
    RegisterClass_NetworkView();
    Object::InitializeAllClasses();
}

std::vector<Transform*> MakeViews(NetworkManager& manager, std::vector<Quelt::GameObject*>& made)
{
    CurrentNetworkManager current(&manager);
    std::vector<Transform*> transforms;
    for (int i = 0; i < kViewCount; ++i)
    {
        Quelt::GameObject* gameObject =
            CreateGameObject("Synchronised", {ClassID_Transform, ClassID_NetworkView});
        made.push_back(gameObject);
        auto* view = gameObject->QueryComponent<NetworkView>();
        transforms.push_back(gameObject->QueryComponent<Transform>());
        view->SetObserved(transforms.back());
        view->SetViewID(NetworkViewID::MakeSceneID(static_cast<std::uint32_t>(i + 1)));
    }
    return transforms;
}

bool RunUntil(const std::vector<NetworkManager*>& managers, const std::function<bool()>& done)
{
    const std::uint64_t until = RakNet::GetTimestamp() + 10000;
    while (!done() && RakNet::GetTimestamp() < until)
    {
        for (NetworkManager* manager : managers)
            manager->NetworkUpdate();
        RakNet::RakSleep(1);
    }
    return done();
}

void BM_SendStatePass(benchmark::State& state)
{
    Setup();
    auto* server = CreateObjectFromCode<NetworkManager>();
    server->SetSendRate(0.0f); // the benchmark sends by hand
    std::vector<NetworkManager*> all{server};
    std::vector<Quelt::GameObject*> made;
    if (!server->InitializeServer(kClientCount, 0))
    {
        state.SkipWithError("no loopback sockets");
        return;
    }
    std::vector<Transform*> moving = MakeViews(*server, made);
    for (int i = 0; i < kClientCount; ++i)
    {
        auto* client = CreateObjectFromCode<NetworkManager>();
        MakeViews(*client, made);
        client->Connect("127.0.0.1", server->GetOwnPort(), "");
        all.push_back(client);
    }
    if (!RunUntil(all, [&] { return server->GetPlayerCount() == kClientCount; }))
    {
        state.SkipWithError("the clients did not connect");
        return;
    }

    double seconds = 0.0;
    float step = 0.0f;
    for (auto _ : state)
    {
        step += 0.01f;
        for (Transform* transform : moving)
            transform->SetLocalPosition(Vector3f(step, 0.0f, 0.0f));
        const auto start = std::chrono::steady_clock::now();
        server->SendStatePass();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (NetworkManager* manager : all)
            manager->NetworkUpdate();
    }
    state.counters["us_per_send_pass"] = seconds * 1e6 / static_cast<double>(state.iterations());
    for (NetworkManager* manager : all)
        DeleteObject(manager);
    for (Quelt::GameObject* gameObject : made)
        DeleteObject(gameObject);
}
BENCHMARK(BM_SendStatePass)->Unit(benchmark::kMicrosecond);
} // namespace
