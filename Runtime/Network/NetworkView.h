#pragma once
// A network view gives its game object a name on every machine of a network
// game (its NetworkViewID, through which calls and network destruction
// address the object) and synchronises the state of one observed component:
// at the network manager's send rate the owner packs the component's state
// (PackStateSpecialized.h) into a state message and the other machines unpack
// it into their copy.
//
// State messages, in one bit stream:
//   [133 when a client relays through the proxy] 27, u64 kit time (ms),
//   127 (update) or 128 (initial state), the view ID's compact form, the state.
// A reliable delta-compressed view (m_StateSynchronization 1) sends changed
// bits against the last state it sent; every other non-zero value sends the
// whole state unreliable-sequenced. Each player first gets one initial state,
// then updates. The class (ID 148) stays out of the start-up class list.
//
// A view belongs to the network manager that was in charge when it awoke
// (GetNetworkManagerPtr); all its lists, players and sends are that manager's.

#include "External/NetworkKit/SystemAddress.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Network/NetworkMessageInfo.h"
#include "Runtime/Network/NetworkViewID.h"
#include "Runtime/Utilities/LinkedList.h"

#include <cstdint>
#include <vector>

class NetworkManager;
namespace RakNet
{
class BitStream;
}

constexpr int ClassID_NetworkView = 148;

enum NetworkStateSynchronization
{
    kStateSynchronizationOff = 0,
    kReliableDeltaCompressed = 1,
    kUnreliable = 2, // any other non-zero value acts the same
};

class NetworkView : public Behaviour
{
    REGISTER_DERIVED_CLASS(NetworkView, Behaviour)
    DECLARE_OBJECT_SERIALIZE(NetworkView)
public:
    NetworkView(BaseAllocator* allocator, ObjectCreationMode mode);
    ~NetworkView() override;

    void Awaken(AwakenMode mode) override;
    // The observed component becomes the game object's Transform when unset.
    void SetDefaultValues() override;

    // Sends an update and/or initial states to the players selected by the
    // target: with broadcast everyone but the target, else the target alone;
    // a client sends to its server whatever the target.
    void SendState(const RakNet::SystemAddress& target, bool broadcast);
    void SendToAllButOwner() { SendState(m_OwnerAddress, true); }
    // Writes the header and the observed state into the stream; whether
    // anything is worth sending (the packer's changed flag).
    bool PackState(RakNet::BitStream& stream, std::vector<std::uint8_t>* newState,
                   const std::uint8_t* previousState, std::uint32_t previousSize, std::uint8_t messageID);
    // The stream stands after the view ID.
    void ReceiveState(RakNet::BitStream& stream, const NetworkMessageInfo& info, std::uint8_t messageID);

    void SetViewID(const NetworkViewID& viewID);
    const NetworkViewID& GetViewID() const { return m_ViewID; }
    // The view ID as stored, without the owner and scope updates of SetViewID.
    void SetViewIDRaw(const NetworkViewID& viewID) { m_ViewID = viewID; }

    bool GetScope(int initIndex);
    void SetScope(int initIndex, bool inScope);
    void SetInitialStateSent(int initIndex, bool sent);
    bool HasSentInitialState(int initIndex) const;
    // For a new network game: no initial state sent, no owner.
    void ResetConnectionState();

    const RakNet::SystemAddress& GetOwnerAddress() const { return m_OwnerAddress; }
    int GetGroup() const { return m_Group; }
    void SetGroup(int group) { m_Group = group; }
    int GetStateSynchronization() const { return m_StateSynchronization; }
    // Moves the view between the synchronised and unsynchronised lists when enabled.
    void SetStateSynchronization(int mode);
    Component* GetObserved() const;
    void SetObserved(Component* component);
    bool HasReceivedInitialState() const { return m_ReceivedInitialState; }
    const std::vector<std::uint8_t>& GetLastSentState() const { return m_LastSentState; }
    const std::vector<std::uint8_t>& GetLastReceivedState() const { return m_LastReceivedState; }
    NetworkManager* GetNetworkManager() const { return m_Manager; }
    // The manager goes away: the view leaves its lists and forgets it.
    void DetachFromManager();

    ListNode<NetworkView>& GetSyncNode() { return m_SyncNode; }
    ListNode<NetworkView>& GetAllNode() { return m_AllNode; }

private:
    void AddToManager() override;
    void RemoveFromManager() override;
    void SetupSceneViewID();
    void SendToPlayer(const RakNet::BitStream& stream, bool relayed, const RakNet::SystemAddress& address,
                      bool reliable, bool initial);
    bool IsDeltaCompressed() const { return m_StateSynchronization == kReliableDeltaCompressed; }

    NetworkViewID m_ViewID;
    PPtr<Component> m_Observed;
    RakNet::SystemAddress m_OwnerAddress;
    std::int32_t m_Group = 0;
    int m_StateSynchronization = kReliableDeltaCompressed;
    std::vector<std::uint8_t> m_LastSentState;
    std::vector<std::uint8_t> m_LastReceivedState;
    std::vector<bool> m_InitialStateSent;
    std::vector<bool> m_InScope;
    ListNode<NetworkView> m_SyncNode{this};
    ListNode<NetworkView> m_AllNode{this};
    bool m_ReceivedInitialState = false;
    NetworkManager* m_Manager = nullptr;
};

// Enters the class for code that builds views itself (tests); it is not in the
// start-up class list.
void RegisterClass_NetworkView();
