#pragma once
// Network games in one process: a server and clients, each a network manager
// of its own on 127.0.0.1 (ports the system picks), run frame by frame until
// a condition holds. Views are made for one machine at a time; the messages
// each manager sends to scripts are recorded per machine.

#include "External/NetworkKit/MessageIdentifiers.h"
#include "External/NetworkKit/NetworkTime.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/NetworkView.h"
#include "Tests/Runtime/Mono/ScriptBehaviourFixture.h"
#include "Tests/TestSupport/LogEntryCapture.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct NetworkMachine
{
    NetworkManager* manager = nullptr;
    // "OnPlayerConnected 1", "OnConnectedToServer", ...
    std::vector<std::string> messages;

    NetworkManager* operator->() const { return manager; }
    bool Heard(const std::string& message) const
    {
        for (const std::string& m : messages)
            if (m == message)
                return true;
        return false;
    }
};

class NetworkGameTest : public ScriptBehaviourTest
{
public:
    void SetUp() override
    {
        ScriptBehaviourTest::SetUp();
        RegisterClass_NetworkManager();
        RegisterClass_NetworkView();
        Object::InitializeAllClasses();
        GameObject::InitializeMessageHandlers();
        TimeManager::SetClock(&TestClock);
        s_Now = 100.0;
    }
    void TearDown() override
    {
        // The managers first: the objects' scope would destroy them too.
        for (NetworkMachine* machine : machines)
        {
            DeleteObject(machine->manager);
            delete machine;
        }
        machines.clear();
        objects.reset();
        TimeManager::SetClock(nullptr);
        ScriptBehaviourTest::TearDown();
    }

    static double TestClock() { return s_Now; }
    // Moves the clock the send rate reads.
    static void AdvanceClock(double seconds) { s_Now += seconds; }

    NetworkMachine& MakeMachine()
    {
        auto* machine = new NetworkMachine();
        machine->manager = CreateObjectFromCode<NetworkManager>();
        NetworkMachine* self = machine;
        machine->manager->SetScriptMessageObserver(
            [self](const MessageIdentifier& message, int argument)
            {
                std::string text = message.GetName();
                if (message.GetParameterClassID() == kMessageArgInt)
                    text += " " + std::to_string(argument);
                self->messages.push_back(text);
            });
        machines.push_back(machine);
        return *machine;
    }

    NetworkMachine& MakeServer(int connections = 8)
    {
        NetworkMachine& server = MakeMachine();
        EXPECT_TRUE(server->InitializeServer(connections, 0));
        return server;
    }

    // A client connected and initialised (129 received, the server knows it).
    NetworkMachine& MakeClient(NetworkMachine& server) { return ConnectClient(server, MakeMachine()); }
    NetworkMachine& ConnectClient(NetworkMachine& server, NetworkMachine& client)
    {
        const int players = server->GetPlayerCount();
        EXPECT_EQ(client->Connect("127.0.0.1", server->GetOwnPort(), ""), 0);
        EXPECT_TRUE(Pump([&] { return client->IsClient() && server->GetPlayerCount() == players + 1; }));
        return client;
    }

    // Runs every machine's frame (and the extra work) until done() holds or
    // five seconds pass.
    bool Pump(const std::function<bool()>& done, unsigned limitMS = 5000)
    {
        const std::uint64_t until = RakNet::GetTimestamp() + limitMS;
        while (RakNet::GetTimestamp() < until)
        {
            Frame();
            if (done())
                return true;
            RakNet::RakSleep(1);
        }
        return done();
    }

protected:
    // A short while of frames, for things that must not happen.
    void Settle(unsigned ms = 60)
    {
        Pump([] { return false; }, ms);
    }
    void Frame()
    {
        for (NetworkMachine* machine : machines)
            machine->manager->NetworkUpdate();
        if (extraWork)
            extraWork();
    }

    // A game object with a transform and a network view of the machine.
    NetworkView& MakeView(NetworkMachine& machine, const NetworkViewID& viewID,
                          int synchronization = kReliableDeltaCompressed)
    {
        CurrentNetworkManager current(machine.manager);
        Quelt::GameObject* gameObject =
            CreateGameObject("Networked", {ClassID_Transform, ClassID_NetworkView});
        auto& view = *gameObject->QueryComponent<NetworkView>();
        view.SetStateSynchronization(synchronization);
        view.SetObserved(gameObject->QueryComponent<Transform>());
        view.SetViewID(viewID);
        return view;
    }
    static Transform& TransformOf(NetworkView& view)
    {
        return *view.GetGameObject().QueryComponent<Transform>();
    }

    static double s_Now;
    std::vector<NetworkMachine*> machines;
    std::function<void()> extraWork;
    LogEntryCapture logs;
};

inline double NetworkGameTest::s_Now = 100.0;
