#include "Runtime/Network/NetworkView.h"

#include "External/NetworkKit/BitStream.h"
#include "External/NetworkKit/MessageIdentifiers.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/PackStateSpecialized.h"
#include "Runtime/Network/StatePacker.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"

using namespace RakNet;

namespace
{
// The view ID's meta flag in the serialized data.
constexpr TransferMetaFlags kViewIDMetaFlags = static_cast<TransferMetaFlags>(0x10);

// What a failed read must not leave behind: the observed values before it.
struct ObservedSnapshot
{
    Vector3f position, scale, velocity, angularVelocity;
    Quaternionf rotation;
    struct AnimationValues
    {
        bool enabled;
        float weight;
        double time;
    };
    std::vector<AnimationValues> states;

    void Take(Component& observed)
    {
        if (auto* body = dynamic_object_cast<Rigidbody>(&observed))
        {
            position = body->GetPosition();
            rotation = body->GetRotation();
            velocity = body->GetVelocity();
            angularVelocity = body->GetAngularVelocity();
        }
        else if (auto* transform = dynamic_object_cast<Transform>(&observed))
        {
            position = transform->GetLocalPosition();
            rotation = transform->GetLocalRotation();
            scale = transform->GetLocalScale();
        }
        else if (auto* animation = dynamic_object_cast<Animation>(&observed))
        {
            for (int i = 0; i < animation->GetStateCount(); ++i)
                if (AnimationState* state = animation->GetStateAtIndex(i))
                    states.push_back({state->GetEnabled(), state->GetWeight(), state->GetTime()});
        }
    }
    void Restore(Component& observed) const
    {
        if (auto* body = dynamic_object_cast<Rigidbody>(&observed))
        {
            body->SetPosition(position);
            body->SetRotation(rotation);
            body->SetVelocity(velocity);
            body->SetAngularVelocity(angularVelocity);
        }
        else if (auto* transform = dynamic_object_cast<Transform>(&observed))
            transform->SetLocalTRS(position, rotation, scale);
        else if (auto* animation = dynamic_object_cast<Animation>(&observed))
        {
            for (int i = 0; i < animation->GetStateCount() && i < static_cast<int>(states.size()); ++i)
                if (AnimationState* state = animation->GetStateAtIndex(i))
                {
                    const AnimationValues& values = states[static_cast<std::size_t>(i)];
                    state->SetEnabled(values.enabled);
                    state->SetWeight(values.weight);
                    state->SetTime(static_cast<float>(values.time));
                }
        }
    }
};

// Packs or unpacks the observed component by its class; false with
// supported false for a class no packer serves.
bool PackObserved(Component& observed, StatePacker& packer, const NetworkMessageInfo& info, bool& supported)
{
    supported = true;
    if (auto* body = dynamic_object_cast<Rigidbody>(&observed))
        return PackRigidbodyState(*body, packer);
    if (auto* transform = dynamic_object_cast<Transform>(&observed))
        return packer.IsReading() ? UnpackTransformState(*transform, packer)
                                  : PackTransformState(*transform, packer);
    if (auto* animation = dynamic_object_cast<Animation>(&observed))
        return PackAnimationState(*animation, packer);
    if (auto* script = dynamic_object_cast<MonoBehaviour>(&observed))
        return PackScriptState(*script, packer, info);
    supported = false;
    return false;
}

void ReportError(const Object& context, const std::string& text)
{
    LogMessageString(text, 0, __FILE__, __LINE__, kLogModeError, context.GetInstanceID());
}

void SetBit(std::vector<bool>& bits, int index, bool value)
{
    if (index >= static_cast<int>(bits.size()))
        bits.resize(static_cast<std::size_t>(index) + 1, false);
    bits[static_cast<std::size_t>(index)] = value;
}
} // namespace

NetworkView::NetworkView(BaseAllocator* allocator, ObjectCreationMode mode) : Super(allocator, mode)
{
    m_OwnerAddress.binaryAddress = 0;
}

NetworkView::~NetworkView() = default;

template <class TransferFunction> void NetworkView::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_StateSynchronization, "m_StateSynchronization");
    transfer.Transfer(m_Observed, "m_Observed");
    transfer.Transfer(m_ViewID, "m_ViewID", kViewIDMetaFlags);
}

void NetworkView::Awaken(AwakenMode mode)
{
    if (m_Manager == nullptr)
        m_Manager = GetNetworkManagerPtr();
    Super::Awaken(mode);
    if (m_Manager == nullptr)
        return;
    m_Manager->GetAllViews().PushBack(m_AllNode);
    if (IsActive())
        SetupSceneViewID();
    if ((mode & kAwakenLoadedFromFile) != 0 && m_ViewID.IsSceneID())
        m_ViewID.SetLevelPrefix(static_cast<std::uint32_t>(m_Manager->GetLevelPrefix()));
    if (IsPrefab())
        m_ViewID = NetworkViewID();
}

void NetworkView::SetupSceneViewID()
{
    if (ServiceSlot<PlatformServices>::Get().IsWorldPlaying() || m_Manager == nullptr)
        return;
    if (m_ViewID.IsZero())
    {
        NetworkLog(m_Manager, kNetworkLogInformational, this, "Allocating scene view ID to new object");
        m_ViewID = m_Manager->GetUnusedSceneViewID();
    }
    else
        m_ViewID = m_Manager->ValidateSceneViewID(*this, m_ViewID);
}

void NetworkView::SetDefaultValues()
{
    if (GetObserved() == nullptr)
        if (Quelt::GameObject* gameObject = GetGameObjectPtr())
            m_Observed = gameObject->QueryComponent<Transform>();
}

Component* NetworkView::GetObserved() const
{
    return m_Observed.Get();
}

void NetworkView::SetObserved(Component* component)
{
    m_Observed = component;
}

void NetworkView::AddToManager()
{
    if (m_Manager == nullptr)
        m_Manager = GetNetworkManagerPtr();
    if (m_Manager == nullptr)
        return;
    if (m_StateSynchronization != kStateSynchronizationOff)
        m_Manager->GetSynchronizedViews().PushBack(m_SyncNode);
    else
        m_Manager->GetUnsynchronizedViews().PushBack(m_SyncNode);
}

void NetworkView::RemoveFromManager()
{
    m_SyncNode.RemoveFromList();
}

void NetworkView::SetStateSynchronization(int mode)
{
    m_StateSynchronization = mode;
    if (IsAddedToManager())
        AddToManager();
}

void NetworkView::DetachFromManager()
{
    ResetConnectionState();
    m_SyncNode.RemoveFromList();
    m_AllNode.RemoveFromList();
    m_Manager = nullptr;
}

void NetworkView::ResetConnectionState()
{
    m_InitialStateSent.clear();
    m_OwnerAddress.binaryAddress = 0;
}

bool NetworkView::GetScope(int initIndex)
{
    if (initIndex < 0)
        return false;
    if (initIndex < static_cast<int>(m_InScope.size()))
        return m_InScope[static_cast<std::size_t>(initIndex)];
    SetScope(initIndex, true);
    return true;
}

void NetworkView::SetScope(int initIndex, bool inScope)
{
    if (initIndex < 0)
        return;
    const bool inside = initIndex < static_cast<int>(m_InScope.size());
    SetBit(m_InScope, initIndex, inScope);
    if (m_Manager != nullptr)
        NetworkLog(m_Manager, kNetworkLogInformational, this,
                   inside ? "Scope index %d is now %s scope for %s"
                          : "New scope index %d is now %s scope for %s",
                   initIndex, inScope ? "in" : "out of", m_ViewID.ToString().c_str());
}

void NetworkView::SetInitialStateSent(int initIndex, bool sent)
{
    if (initIndex < 0)
        return;
    if (initIndex < static_cast<int>(m_InitialStateSent.size()))
    {
        m_InitialStateSent[static_cast<std::size_t>(initIndex)] = sent;
        if (m_Manager != nullptr)
            NetworkLog(m_Manager, kNetworkLogInformational, this, "Initial state being sent to index %d",
                       initIndex);
    }
    else if (sent)
        SetBit(m_InitialStateSent, initIndex, true);
}

bool NetworkView::HasSentInitialState(int initIndex) const
{
    return initIndex >= 0 && initIndex < static_cast<int>(m_InitialStateSent.size()) &&
           m_InitialStateSent[static_cast<std::size_t>(initIndex)];
}

void NetworkView::SetViewID(const NetworkViewID& viewID)
{
    if (m_Manager == nullptr)
        m_Manager = GetNetworkManagerPtr();
    if (m_Manager == nullptr)
    {
        m_ViewID = viewID;
        return;
    }
    NetworkLog(m_Manager, kNetworkLogFull, this, "Assigning a view ID: old view ID '%s', new view ID '%s'\n",
               m_ViewID.ToString().c_str(), viewID.ToString().c_str());
    if (m_Manager->WasViewIdAllocatedByMe(viewID))
        m_OwnerAddress = m_Manager->GetOwnAddress();
    else if (m_Manager->IsServer())
        m_OwnerAddress = m_Manager->GetPlayerAddress(m_Manager->GetViewIDAllocator().FindOwner(viewID));
    else
        m_OwnerAddress.binaryAddress = 0;
    m_InScope.resize(m_Manager->GetUsedInitIndices().size(), true);
    m_ViewID = viewID;
}

bool NetworkView::PackState(BitStream& stream, std::vector<std::uint8_t>* newState,
                            const std::uint8_t* previousState, std::uint32_t previousSize,
                            std::uint8_t messageID)
{
    Component* observed = GetObserved();
    stream.Reset();
    if (m_Manager != nullptr && m_Manager->GetUseProxy() && m_Manager->IsClient())
        stream.Write<std::uint8_t>(ID_PROXY_SERVER_MESSAGE);
    stream.Write<std::uint8_t>(ID_TIMESTAMP);
    stream.Write<std::uint64_t>(m_Manager != nullptr ? m_Manager->GetTimestamp() : 0);
    stream.Write<std::uint8_t>(messageID);
    m_ViewID.Pack(stream);
    if (observed == nullptr)
        return false;
    StatePacker packer(stream, newState, previousState, previousSize, false);
    NetworkMessageInfo info;
    info.timeStamp = -1.0;
    info.sender = -1;
    info.viewID = m_ViewID;
    bool supported = true;
    const bool changed = PackObserved(*observed, packer, info, supported);
    if (!supported)
    {
        ReportError(*this,
                    Format("Network View synchronization of  %s is not supported. Pack the state manually "
                           "from a script.",
                           observed->GetClassName()));
        return false;
    }
    return changed;
}

void NetworkView::SendToPlayer(const BitStream& stream, bool relayed, const SystemAddress& address,
                               bool reliable, bool initial)
{
    RakPeerInterface& peer = m_Manager->GetPeer();
    const PacketReliability reliability = reliable ? RELIABLE_ORDERED : UNRELIABLE_SEQUENCED;
    if (relayed)
    {
        BitStream relay;
        relay.Write<std::uint8_t>(ID_PROXY_CLIENT_MESSAGE);
        relay.WriteBytes(&address, sizeof(address));
        relay.WriteBytes(stream.GetData(), stream.GetNumberOfBytesUsed());
        NetworkLog(m_Manager, kNetworkLogFull, this,
                   initial ? "Sending initial state relay message through proxy, destination is %s"
                           : "Sending state update relay message through proxy, destination is %s",
                   address.ToString().c_str());
        if (!peer.Send(&relay, HIGH_PRIORITY, reliability, 0, m_Manager->GetProxyAddress(), false))
            NetworkLog(m_Manager, kNetworkLogErrors, this,
                       initial ? "Failed to send relayed initial update"
                               : "Failed to send relayed state update");
        return;
    }
    if (!peer.Send(&stream, HIGH_PRIORITY, reliability, 0, address, false))
        NetworkLog(m_Manager, kNetworkLogErrors, this,
                   initial ? "Failed to send initial update" : "Failed to send state update");
}

void NetworkView::SendState(const SystemAddress& target, bool broadcast)
{
    if (m_Manager == nullptr)
        return;
    const std::vector<PlayerTable> players = m_Manager->GetPlayers();
    std::vector<const PlayerTable*> updates, initials;
    for (const PlayerTable& player : players)
    {
        const bool selected = broadcast ? player.playerAddress != target : player.playerAddress == target;
        const bool addressed =
            (selected && m_Manager->MaySendGroupTo(player.playerAddress, m_Group)) || m_Manager->IsClient();
        if (!addressed || !GetScope(player.initIndex))
            continue;
        if (HasSentInitialState(player.initIndex))
            updates.push_back(&player);
        else
        {
            initials.push_back(&player);
            SetInitialStateSent(player.initIndex, true);
        }
    }
    const bool delta = IsDeltaCompressed();
    BitStream stream;
    if (!updates.empty())
    {
        std::vector<std::uint8_t> next;
        if (delta)
            next.reserve(m_LastSentState.size());
        if (PackState(stream, delta ? &next : nullptr, delta ? m_LastSentState.data() : nullptr,
                      delta ? static_cast<std::uint32_t>(m_LastSentState.size()) : 0, ID_STATE_UPDATE))
        {
            for (const PlayerTable* player : updates)
                SendToPlayer(stream, player->relayed, player->playerAddress, delta, false);
            NetworkLog(m_Manager, kNetworkLogFull, this,
                       "Sending generic state update, broadcast %s, view ID '%s'\n", broadcast ? "on" : "off",
                       m_ViewID.ToString().c_str());
            m_LastSentState.swap(next);
        }
    }
    if (!initials.empty())
    {
        std::vector<std::uint8_t> next;
        if (delta)
            next.reserve(m_LastSentState.size());
        PackState(stream, delta ? &next : nullptr, nullptr, 0, ID_STATE_INITIAL);
        for (const PlayerTable* player : initials)
            SendToPlayer(stream, player->relayed, player->playerAddress, true, true);
        NetworkLog(m_Manager, kNetworkLogFull, this,
                   "Sending generic initial state update, broadcast %s, view ID '%s'\n",
                   broadcast ? "on" : "off", m_ViewID.ToString().c_str());
        m_LastSentState.swap(next);
    }
}

void NetworkView::ReceiveState(BitStream& stream, const NetworkMessageInfo& info, std::uint8_t messageID)
{
    const bool delta = IsDeltaCompressed();
    if (messageID == ID_STATE_INITIAL)
    {
        m_ReceivedInitialState = true;
        m_LastReceivedState.clear();
    }
    else if (delta && !m_ReceivedInitialState)
    {
        ReportError(*this,
                    Format("Received state update for view ID %s but no initial state has ever been sent. "
                           "Ignoring message.\n",
                           m_ViewID.ToString().c_str()));
        return;
    }
    std::vector<std::uint8_t> next;
    if (delta)
        next.assign(m_LastReceivedState.size(), 0);
    Component* observed = GetObserved();
    if (observed == nullptr)
    {
        LogMessageString("Receiving state for an object whose network view exists but the observed object no "
                         "longer exists",
                         0, __FILE__, __LINE__, kLogModeLog, GetInstanceID());
        m_LastReceivedState.swap(next);
        return;
    }
    ObservedSnapshot before;
    before.Take(*observed);
    StatePacker packer(stream, delta ? &next : nullptr, delta ? m_LastReceivedState.data() : nullptr,
                       delta ? static_cast<std::uint32_t>(m_LastReceivedState.size()) : 0, true);
    bool supported = true;
    PackObserved(*observed, packer, info, supported);
    if (!supported)
        ReportError(*this,
                    "Network View synchronization error. Received packet but the observed class is not "
                    "supported as a synchronization type");
    if (!packer.ReadOK())
    {
        // A short or broken update changes nothing.
        before.Restore(*observed);
        if (m_Manager != nullptr)
            NetworkLog(m_Manager, kNetworkLogErrors, this,
                       "State update for view ID %s could not be read and was dropped.",
                       m_ViewID.ToString().c_str());
        return;
    }
    if (m_Manager != nullptr)
        NetworkLog(m_Manager, kNetworkLogFull, this, "Received state update for view ID %s\n",
                   m_ViewID.ToString().c_str());
    m_LastReceivedState.swap(next);
}

IMPLEMENT_CLASS(NetworkView)
IMPLEMENT_OBJECT_SERIALIZE(NetworkView)
