/*
 * Runs a connectivity test as a small state machine on a network peer of its own. Start opens the
 * peer and begins connecting; Update, called repeatedly, drains the packets, sends the real
 * request once the connection is accepted and turns the outcome into a status. A positive
 * m_TestMode means a test is running, and Finish ends it by storing the status, clearing the mode
 * and shutting the peer down. ReportConnectable ends a test from outside, when the success shows
 * up on another peer.
 */
#include "Runtime/Network/ConnectionTester.h"

#include "External/NetworkKit/MessageIdentifiers.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Utilities/LogAssert.h"

using namespace RakNet;

namespace
{
constexpr int kTestTimeoutSeconds = 10;
// Passed to Shutdown when the server has connected back or answered, giving outstanding messages
// time to leave. The other endings use 0 and do not wait.
constexpr unsigned kReplyBlockMS = 200;
} // namespace

ConnectionTester::ConnectionTester(const SystemAddress& testerAddress, Clock clock)
    : m_Peer(RakNetworkFactory::GetRakPeerInterface()), m_NatTypeDetection(new NatTypeDetectionClient()),
      m_TesterAddress(testerAddress), m_Clock(std::move(clock))
{
    // DetectNATType works through the peer, so the plugin is attached here and stays for the
    // tester's lifetime.
    m_Peer->AttachPlugin(m_NatTypeDetection);
}

ConnectionTester::~ConnectionTester()
{
    // The plugin leaves the peer before it is deleted, so the peer is not left with a pointer to
    // freed memory.
    m_Peer->DetachPlugin(m_NatTypeDetection);
    delete m_NatTypeDetection;
    m_Peer->DetachPlugin(&m_NatPunchthrough);
    RakNetworkFactory::DestroyRakPeerInterface(m_Peer);
}

bool ConnectionTester::Start(int testMode)
{
    m_StartTime = m_Clock();
    m_TestMode = testMode;
    SocketDescriptor descriptor;
    // One connection is enough, since a test talks to one server. A peer that is still active is
    // used again without a second Startup.
    if (!m_Peer->IsActive() && !m_Peer->Startup(1, 30, &descriptor, 1))
    {
        // The peer did not start, so there is nothing to shut down and the fields are set without
        // Finish.
        m_Status = kConnectionTestFailed;
        m_TestMode = 0;
        return false;
    }
    // Twelve attempts 500 ms apart take about 6 seconds, which fits inside the 10-second limit of
    // the whole test. True means the attempt has begun; its outcome arrives as a packet in Update.
    if (!m_Peer->Connect(m_TesterAddress.ToString(false).c_str(), m_TesterAddress.port, nullptr, 0, 0, 12,
                         500, 0))
    {
        Finish(kConnectionTestFailed);
        return false;
    }
    return true;
}

int ConnectionTester::StatusForNatType(int natType)
{
    switch (natType)
    {
    case 1:
        return kConnectionTestNatPortRestricted;
    case 2:
        return kConnectionTestNatSymmetric;
    case 3:
        return kConnectionTestNatFullCone;
    case 4:
        return kConnectionTestNatAddressRestricted;
    default:
        return kConnectionTestFailed;
    }
}

void ConnectionTester::Finish(int status, unsigned blockMS)
{
    m_Status = status;
    m_TestMode = 0;
    m_Peer->Shutdown(blockMS);
}

void ConnectionTester::ReportConnectable()
{
    Finish(kConnectionTestConnectable, kReplyBlockMS);
}

int ConnectionTester::Update(NetworkManager& manager)
{
    // Whole seconds are compared strictly: a test started at 100 still runs at 110 and times out
    // at 111. The failure is returned without being stored, so the next call answers with m_Status
    // again.
    if (m_TestMode > 0 && m_Clock() - m_StartTime > kTestTimeoutSeconds)
    {
        LogString("Timeout during connection test");
        m_TestMode = 0;
        return kConnectionTestFailed;
    }
    if (!m_Peer->IsActive() || m_TestMode <= 0)
        return m_Status;
    while (Packet* packet = m_Peer->Receive())
    {
        const SystemAddress sender = packet->systemAddress;
        const bool fromFacilitator = sender == manager.GetFacilitatorAddress(true);
        // An empty packet has no first byte to read; it gets kNoIdentifier.
        const int identifier = packet->length > 0 ? packet->data[0] : kNoIdentifier;
        switch (identifier)
        {
        case ID_CONNECTION_REQUEST_ACCEPTED:
            // The test waits for the test server, not the facilitator. The break leaves just the
            // switch, so the packet is still released below.
            if (fromFacilitator)
                break;
            if (m_TestMode == 1)
            {
                NetworkLog(&manager, kNetworkLogInformational, nullptr, "Starting NAT connection test\n");
                m_NatTypeDetection->DetectNATType(m_TesterAddress);
            }
            else
            {
                // The request is 5 bytes long: one for the identifier, four for the port the
                // server should connect back to.
                BitStream request;
                request.Write<std::uint8_t>(ID_CONNECTION_TEST_REQUEST);
                request.Write<std::uint32_t>(manager.GetOwnPort());
                m_Peer->Send(&request, HIGH_PRIORITY, RELIABLE, 0, m_TesterAddress, false);
                NetworkLog(&manager, kNetworkLogInformational, nullptr,
                           "Connection Tester requesting test on external IP and port %d",
                           manager.GetOwnPort());
            }
            break;
        case ID_CONNECTION_ATTEMPT_FAILED:
            if (fromFacilitator)
                NetworkLog(&manager, kNetworkLogErrors, nullptr,
                           "ConnectionTester is unable to connect to the facilitator, test finished.");
            else
                NetworkLog(&manager, kNetworkLogInformational, nullptr,
                           "Connection tester failed to connect to %s", sender.ToString().c_str());
            Finish(kConnectionTestFailed);
            break;
        case ID_NO_FREE_INCOMING_CONNECTIONS:
            NetworkLog(&manager, kNetworkLogErrors, nullptr,
                       "The facilitator is not accepting new connections, test finished.");
            Finish(kConnectionTestFailed);
            break;
        case ID_DISCONNECTION_NOTIFICATION:
        case ID_CONNECTION_BANNED:
            Finish(kConnectionTestFailed);
            break;
        case ID_CONNECTION_LOST:
            NetworkLog(&manager, kNetworkLogErrors, nullptr,
                       "Connection Tester lost connection with facilitator.");
            Finish(kConnectionTestFailed);
            break;
        case ID_NAT_TYPE_DETECTION_RESULT:
        {
            // A message without a type byte counts as type 0, which StatusForNatType maps to
            // failure.
            const int status = StatusForNatType(packet->length > 1 ? packet->data[1] : 0);
            if (status == kConnectionTestFailed)
                NetworkLog(&manager, kNetworkLogErrors, nullptr,
                           "Connection Tester returned invalid NAT type.");
            Finish(status);
            break;
        }
        case ID_CONNECTION_TEST_REPLY:
            Finish(kConnectionTestAnswered, kReplyBlockMS);
            break;
        default:
            NetworkLog(&manager, kNetworkLogInformational, nullptr,
                       "ConnectionTester received invalid message type %d from %s", identifier,
                       sender.ToString().c_str());
            break;
        }
        // Released after the switch because the cases above still read the packet's data.
        m_Peer->DeallocatePacket(packet);
        // A finished test shut the peer down; nothing more arrives.
        if (!m_Peer->IsActive())
            break;
    }
    return m_Status;
}
