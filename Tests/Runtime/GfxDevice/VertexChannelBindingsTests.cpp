/*
 * Checks the table that says which source channel feeds which vertex component. Names are first
 * turned into channel numbers, then bindings are made, replaced, removed and merged while the
 * target mask, the source mask and the per-target lookup are compared. The two masks behave
 * differently: the target mask follows the current bindings, while the source mask keeps bits of
 * sources no longer in use.
 */
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Tests/TestSupport/ConsoleCapture.h"

#include <gtest/gtest.h>

namespace
{
TEST(VertexChannelBindings, SourceChannelNames)
{
    // Matching ignores case but needs the whole name, so a trailing space fails. The first texture
    // coordinate has no digit: TEXCOORD gives 3, TEXCOORD0 gives -1.
    const struct
    {
        const char* name;
        int channel;
    } cases[] = {{"VERTEX", 0},    {"vertex", 0},    {"Normal", 1},   {"color", 2},      {"TEXCOORD", 3},
                 {"texcoord1", 4}, {"TexCoord1", 4}, {"tangent", 5},  {"TEXCOORD0", -1}, {"TEXCOORD2", -1},
                 {"COLOUR", -1},   {"", -1},         {"VERTEX ", -1}, {nullptr, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(VertexChannelBindings::SourceChannelFromName(c.name), c.channel)
            << (c.name ? c.name : "(null)");
}

TEST(VertexChannelBindings, BindRebindUnbindAndMerge)
{
    VertexChannelBindings b;
    EXPECT_EQ(b.GetTargetMask(), 0u);
    EXPECT_EQ(b.GetSourceMask(), 0u);
    EXPECT_EQ(b.GetSourceForTarget(kVertexCompTexCoord0), -1);

    // One texture coordinate feeding two units.
    b.Bind(kShaderChannelTexCoord0, kVertexCompTexCoord0);
    b.Bind(kShaderChannelTexCoord0, kVertexCompTexCoord0 + 1);
    EXPECT_EQ(b.GetSourceForTarget(5), 3);
    EXPECT_EQ(b.GetSourceForTarget(6), 3);
    // Targets 5 and 6 each have a bit, while their shared source 3 sets just one.
    EXPECT_EQ(b.GetTargetMask(), (1u << 5) | (1u << 6));
    EXPECT_EQ(b.GetSourceMask(), 1u << 3);

    // Rebinding replaces the source; the old one stays in the source mask.
    b.Bind(kShaderChannelNormal, kVertexCompNormal);
    b.Bind(kShaderChannelTexCoord1, kVertexCompTexCoord0 + 1);
    EXPECT_EQ(b.GetSourceForTarget(6), 4);
    EXPECT_EQ(b.GetSourceMask(), (1u << 1) | (1u << 3) | (1u << 4));

    // Unbinding the normal target removes the array but not the source bit.
    b.Unbind(kVertexCompNormal);
    EXPECT_EQ(b.GetSourceForTarget(kVertexCompNormal), -1);
    EXPECT_EQ(b.GetTargetMask() & (1u << kVertexCompNormal), 0u);
    EXPECT_NE(b.GetSourceMask() & (1u << kShaderChannelNormal), 0u);

    // Merging an empty record must change nothing, so the state is copied first for comparison.
    VertexChannelBindings before = b;
    b.MergeFrom(VertexChannelBindings());
    EXPECT_EQ(b.GetTargetMask(), before.GetTargetMask());
    EXPECT_EQ(b.GetSourceMask(), before.GetSourceMask());

    VertexChannelBindings other;
    other.Bind(kShaderChannelColor, kVertexCompColor);
    other.Bind(kShaderChannelVertex, kVertexCompVertex);
    b.MergeFrom(other);
    EXPECT_EQ(b.GetSourceForTarget(kVertexCompColor), kShaderChannelColor);
    EXPECT_EQ(b.GetSourceForTarget(kVertexCompVertex), kShaderChannelVertex);
    EXPECT_EQ(b.GetSourceForTarget(6), 4) << "targets the other record leaves unbound are kept";
}

TEST(VertexChannelBindings, OutOfRangeBindingsAreReportedAndIgnored)
{
    // The capture has to exist before the bad calls, or their messages would be missed.
    ConsoleCapture console;
    VertexChannelBindings b;
    // Each call breaks one limit: source 6 is past the last channel, 5; target 29 is too high;
    // source -1 is negative; and target 40 is out of range for unbinding.
    b.Bind(6, 1);
    b.Bind(0, 29);
    b.Bind(-1, 1);
    b.Unbind(40);
    EXPECT_EQ(b.GetTargetMask(), 0u);
    EXPECT_EQ(b.GetSourceMask(), 0u);
    EXPECT_TRUE(console.Contains("Invalid vertex channel binding 6 -> 1"));
}
} // namespace
