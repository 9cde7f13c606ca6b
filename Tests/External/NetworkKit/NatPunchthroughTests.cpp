// The punch-through plugin's reading of a facilitator's answer (67): the
// answer to this client's own request is taken only from the facilitator it
// asked, a short answer is dropped, and a taken one reaches the caller as a
// punch-through result (74) from the other side.

#include "External/NetworkKit/MessageIdentifiers.h"
#include "External/NetworkKit/NatPunchthrough.h"

#include <gtest/gtest.h>

#include <vector>

using namespace RakNet;

namespace
{
class NatPunchthroughTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        peer = RakNetworkFactory::GetRakPeerInterface();
        peer->AttachPlugin(&client);
        // The peer is not running: the request is not sent, the facilitator is kept.
        client.OpenNAT(RakNetGUID{0x42}, facilitator);
    }
    void TearDown() override
    {
        peer->DetachPlugin(&client);
        RakNetworkFactory::DestroyRakPeerInterface(peer);
    }

    RakPeerInterface* peer = nullptr;
    NatPunchthroughClient client;
    const SystemAddress facilitator{"10.0.0.1", 50005};
    const SystemAddress other{"10.0.0.9", 25000};
    const RakNetGUID otherGUID{0x1122334455667788ull};
};

TEST_F(NatPunchthroughTest, AnswersBecomeResultsOnlyFromTheFacilitatorAsked)
{
    struct Case
    {
        const char* name;
        bool asked;
        SystemAddress sender;
        std::uint32_t cut; // bytes of the answer kept; 0 keeps all
        PluginReceiveResult result;
    };
    const Case cases[] = {
        {"our request, from the facilitator", true, facilitator, 0, RR_CONTINUE_PROCESSING},
        {"our request, from another peer", true, SystemAddress("10.0.0.7", 50005), 0,
         RR_STOP_PROCESSING_AND_DEALLOCATE},
        {"the other side's request, from any peer", false, SystemAddress("10.0.0.7", 50005), 0,
         RR_CONTINUE_PROCESSING},
        {"without the GUID", true, facilitator, 8, RR_STOP_PROCESSING_AND_DEALLOCATE},
        {"without the address", true, facilitator, 2, RR_STOP_PROCESSING_AND_DEALLOCATE},
        {"the identifier alone", false, facilitator, 1, RR_STOP_PROCESSING_AND_DEALLOCATE},
    };
    for (const Case& c : cases)
    {
        BitStream answer;
        WriteNatConnectTo(answer, c.asked, other, otherGUID);
        std::vector<std::uint8_t> bytes(answer.GetData(), answer.GetData() + answer.GetNumberOfBytesUsed());
        if (c.cut != 0)
            bytes.resize(c.cut);
        Packet packet;
        packet.systemAddress = c.sender;
        packet.data = bytes.data();
        packet.length = static_cast<std::uint32_t>(bytes.size());
        packet.bitSize = packet.length * 8;

        EXPECT_EQ(client.OnReceive(peer, &packet), c.result) << c.name;
        if (c.result != RR_CONTINUE_PROCESSING)
            continue;
        ASSERT_EQ(packet.length, kNatPunchthroughResultBytes) << c.name;
        EXPECT_EQ(packet.data[0], ID_NAT_PUNCHTHROUGH_SUCCEEDED) << c.name;
        EXPECT_EQ(packet.data[1], c.asked ? 1 : 0) << c.name;
        EXPECT_EQ(packet.systemAddress, other) << c.name;
        EXPECT_EQ(packet.guid, otherGUID) << c.name;
        BitStream result(packet.data, packet.length);
        RakNetGUID named;
        ASSERT_TRUE(result.IgnoreBits(16) && named.Read(result)) << c.name;
        EXPECT_EQ(named, otherGUID) << c.name;
    }
}

TEST_F(NatPunchthroughTest, OtherPacketsPassUnchanged)
{
    std::uint8_t pong[] = {ID_PONG, 1, 2};
    Packet packet;
    packet.systemAddress = facilitator;
    packet.data = pong;
    packet.length = sizeof(pong);
    EXPECT_EQ(client.OnReceive(peer, &packet), RR_CONTINUE_PROCESSING);
    EXPECT_EQ(packet.data, pong);
    EXPECT_EQ(packet.length, sizeof(pong));
}
} // namespace
