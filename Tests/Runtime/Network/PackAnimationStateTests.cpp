// An animation's states packed on one side and applied on the other: three
// states in order, with their enabled bits, weights and times, and small
// moves below the epsilons sending nothing with delta compression.

#include "External/NetworkKit/BitStream.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Network/PackStateSpecialized.h"
#include "Runtime/Network/StatePacker.h"
#include "Tests/Runtime/Animation/AnimationFixture.h"

#include <cstdint>
#include <vector>

using RakNet::BitStream;

namespace
{
using AnimationStatePacker = AnimationTest;

struct StateValues
{
    bool enabled;
    float weight;
    float time;
};

void SetStates(Animation& animation, const std::vector<StateValues>& values)
{
    ASSERT_EQ(animation.GetStateCount(), static_cast<int>(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
    {
        AnimationState& state = *animation.GetStateAtIndex(static_cast<int>(i));
        state.SetEnabled(values[i].enabled);
        state.SetWeight(values[i].weight);
        state.SetTime(values[i].time);
    }
}

TEST_F(AnimationStatePacker, ThreeStatesRoundTripInOrder)
{
    std::vector<AnimationClip*> clips = {MakeClip("Idle", 0, 1), MakeClip("Walk", 0, 2),
                                         MakeClip("Run", 0, 3)};
    Animation& sender = *MakeAnimation("Sender", clips);
    Animation& receiver = *MakeAnimation("Receiver", clips);
    const std::vector<StateValues> values = {{true, 0.5f, 0.75f}, {false, 0.0f, 1.25f}, {true, 1.0f, 2.5f}};
    SetStates(sender, values);

    BitStream stream;
    std::vector<std::uint8_t> image;
    {
        StatePacker packer(stream, &image, nullptr, 0, false);
        EXPECT_TRUE(PackAnimationState(sender, packer));
    }
    // Nine values: per state its enabled bit, then a changed bit and 32 bits
    // for each float but the second state's weight, which is zero as in the
    // empty previous state.
    EXPECT_EQ(stream.GetNumberOfBitsUsed(), 3u + 1u + 33u * 5u);
    EXPECT_EQ(image.size(), 3u * 9u);

    std::vector<std::uint8_t> received;
    BitStream in(stream.GetData(), stream.GetNumberOfBytesUsed());
    StatePacker reader(in, &received, nullptr, 0, true);
    PackAnimationState(receiver, reader);
    EXPECT_TRUE(reader.ReadOK());
    EXPECT_EQ(received, image);
    ASSERT_EQ(receiver.GetStateCount(), 3);
    for (int i = 0; i < 3; ++i)
    {
        const AnimationState& state = *receiver.GetStateAtIndex(i);
        EXPECT_EQ(state.GetEnabled(), values[static_cast<size_t>(i)].enabled) << i;
        EXPECT_EQ(state.GetWeight(), values[static_cast<size_t>(i)].weight) << i;
        EXPECT_EQ(state.GetTime(), values[static_cast<size_t>(i)].time) << i;
    }

    // Moves below 0.01 in weight and time: nothing changed, nine 0 bits and
    // the three enabled bits.
    SetStates(sender, {{true, 0.505f, 0.755f}, {false, 0.004f, 1.25f}, {true, 0.999f, 2.509f}});
    BitStream second;
    std::vector<std::uint8_t> next;
    StatePacker packer(second, &next, image.data(), static_cast<std::uint32_t>(image.size()), false);
    EXPECT_FALSE(PackAnimationState(sender, packer));
    EXPECT_EQ(second.GetNumberOfBitsUsed(), 9u);
    EXPECT_EQ(next, image);
}

// A stream that ends early applies what was read; the states after it keep
// their previous values.
TEST_F(AnimationStatePacker, AStreamEndingEarlyAppliesWhatWasRead)
{
    std::vector<AnimationClip*> clips = {MakeClip("A", 0, 1), MakeClip("B", 0, 1)};
    Animation& sender = *MakeAnimation("Sender", clips);
    Animation& receiver = *MakeAnimation("Receiver", clips);
    SetStates(sender, {{true, 0.5f, 0.25f}, {true, 1.0f, 0.5f}});
    SetStates(receiver, {{false, 0.0f, 0.0f}, {false, 0.0f, 0.75f}});
    BitStream full;
    {
        StatePacker packer(full, false);
        PackAnimationState(sender, packer);
    }
    BitStream cut;
    cut.WriteBits(full.GetData(), 1 + 32 + 32, false);
    StatePacker reader(cut, true);
    PackAnimationState(receiver, reader);
    EXPECT_FALSE(reader.ReadOK());
    EXPECT_TRUE(receiver.GetStateAtIndex(0)->GetEnabled());
    EXPECT_EQ(receiver.GetStateAtIndex(0)->GetWeight(), 0.5f);
    EXPECT_FALSE(receiver.GetStateAtIndex(1)->GetEnabled());
    EXPECT_EQ(receiver.GetStateAtIndex(1)->GetTime(), 0.75);
}
} // namespace
