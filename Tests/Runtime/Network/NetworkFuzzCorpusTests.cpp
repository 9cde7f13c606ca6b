// Runs the committed corpora of the view-ID, state-packer, network-message,
// remote-procedure-call and kit packet fuzz targets through the code the fuzzers run, with
// their seeds and every cut of them.

#include "Tools/Fuzz/NetworkMessageFuzzInput.h"
#include "Tools/Fuzz/RPCArgumentFuzzInput.h"
#include "Tools/Fuzz/RakPeerPacketFuzzInput.h"
#include "Tools/Fuzz/StatePackerFuzzInput.h"
#include "Tools/Fuzz/ViewIDUnpackFuzzInput.h"

#include "Tests/Runtime/Mono/ScriptBehaviourFixture.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/FuzzCorpus.h"

#include <functional>

namespace
{
// Replays stored inputs and generated seeds through the run functions of the fuzz targets, so that
// a reader which crashes on one of them fails in the ordinary test run. Each test passes the same
// run function to RunFuzzCorpus for the files and to RunSeedsAndCuts for the seeds, which feeds in
// every prefix of each seed. For most inputs getting through is the whole check; the
// remote-procedure-call test also needs a scripted receiver and checks which seeds lead to a call.
void RunSeedsAndCuts(const std::vector<std::vector<std::uint8_t>>& seeds,
                     const std::function<void(const std::uint8_t*, size_t)>& run)
{
    // An empty seed list would let the loops pass without running anything. The fatal assertion
    // leaves only this helper; the calling test goes on.
    ASSERT_FALSE(seeds.empty());
    for (const std::vector<std::uint8_t>& seed : seeds)
    {
        // Starts at no bytes and includes the full length, so a seed of 3 bytes is run four times.
        for (size_t cut = 0; cut <= seed.size(); ++cut)
            run(seed.data(), cut);
    }
}

TEST(NetworkFuzzCorpus, ViewIDsAndStatesAreReadSafely)
{
    RunFuzzCorpus("ViewIDUnpackFuzzer",
                  [](const std::uint8_t* b, size_t n) { RunViewIDUnpackFuzzInput(b, n); });
    RunSeedsAndCuts(MakeViewIDUnpackFuzzSeeds(),
                    [](const std::uint8_t* b, size_t n) { RunViewIDUnpackFuzzInput(b, n); });
    RunFuzzCorpus("StatePackerFuzzer",
                  [](const std::uint8_t* b, size_t n) { RunStatePackerFuzzInput(b, n); });
    RunSeedsAndCuts(MakeStatePackerFuzzSeeds(),
                    [](const std::uint8_t* b, size_t n) { RunStatePackerFuzzInput(b, n); });
}

TEST(NetworkFuzzCorpus, PacketsFromPeersAreReadSafely)
{
    auto run = [](const std::uint8_t* b, size_t n) { RunNetworkMessageFuzzInput(b, n); };
    RunFuzzCorpus("NetworkMessageFuzzer", run);
    RunSeedsAndCuts(MakeNetworkMessageFuzzSeeds(), run);
}

TEST(NetworkFuzzCorpus, KitPacketsFromPeersAreReadSafely)
{
    auto run = [](const std::uint8_t* b, size_t n) { RunRakPeerPacketFuzzInput(b, n); };
    RunFuzzCorpus("RakPeerPacketFuzzer", run);
    RunSeedsAndCuts(MakeRakPeerPacketFuzzSeeds(), run);
}

class RPCArgumentCorpus : public ScriptBehaviourTest
{
protected:
    void SetUp() override
    {
        ScriptBehaviourTest::SetUp();
        // Needs the scripting set-up of the base class, so it comes after it.
        receiver = MakeBehaviour(MakeScript("RpcReceiver"), kAwakenFromCode);
    }
    MonoBehaviour* receiver = nullptr;
};

TEST_F(RPCArgumentCorpus, EveryCorpusFileAndSeedIsReadSafely)
{
    ConsoleCapture quiet;
    // All inputs go to the same receiver, so whatever one call changes in it is still there for
    // the next.
    auto run = [this](const std::uint8_t* b, size_t n) { RunRPCArgumentFuzzInputOn(*receiver, b, n); };
    RunFuzzCorpus("RPCArgumentFuzzer", run);
    // Each seed is a call the receiver takes.
    for (const std::vector<std::uint8_t>& seed : MakeRPCArgumentFuzzSeeds())
    {
        // The first byte picks the method, wrapped into the range of the table, and the rest is
        // the argument stream. Seeds need at least that one byte, because size() - 1 would wrap
        // around on an empty one.
        const char* method = rpcfuzz::kMethods[seed[0] % rpcfuzz::kMethodCount];
        RakNet::BitStream stream(seed.data() + 1, static_cast<std::uint32_t>(seed.size() - 1));
        const bool invoked = InvokeRPCFromStream(*receiver, receiver->FindMethod(method), stream, 1,
                                                 NetworkViewID(), 0, nullptr);
        // A std::string makes the comparisons below compare text; on the bare pointer they would
        // compare addresses.
        const std::string name = method;
        // The call is expected to report false for these three methods and true for every other
        // one.
        EXPECT_EQ(invoked, name != "TakeInts" && name != "TakeObject" && name != "Throw") << method;
    }
    RunSeedsAndCuts(MakeRPCArgumentFuzzSeeds(), run);
    Take();
}
} // namespace
