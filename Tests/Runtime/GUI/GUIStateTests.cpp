// Hint lists: the same hints find the same control IDs pass after pass, a
// vanished control is skipped, a new one gets a fresh ID at the end.

#include "Runtime/GUI/GUIState.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::vector<int> Pass(GUIHintList& list, const std::vector<int>& hints, int& nextID)
{
    list.Reset();
    std::vector<int> ids;
    for (int hint : hints)
        ids.push_back(list.CalculateNextFromHintList(hint, nextID));
    return ids;
}
} // namespace

TEST(GUIHintList, SameHintsFindTheirIDsVanishedControlsAreSkippedNewOnesAppended)
{
    GUIHintList list;
    int nextID = GlobalGUIState().nextControlID;
    EXPECT_EQ(nextID, 1) << "the first ID of the process";
    const struct
    {
        std::vector<int> hints, ids;
    } passes[] = {
        {{5, 5, 7}, {1, 2, 3}},       {{5, 5, 7}, {1, 2, 3}}, {{5, 7}, {1, 3}}, // the second control is gone
        {{5, 9, 5, 7}, {1, 4, 5, 6}}, // after a new control the search starts at the end
        {{5, 9, 5, 7}, {1, 4, 5, 6}},
    };
    for (const auto& p : passes)
        EXPECT_EQ(Pass(list, p.hints, nextID), p.ids);
    EXPECT_EQ(nextID, 7);
}

TEST(GUIHintList, SkippingMovesTheCursorOntoTheIDOrLeavesIt)
{
    GUIHintList list;
    int nextID = 10;
    Pass(list, {1, 2, 3}, nextID); // IDs 10, 11, 12
    list.Reset();
    list.SkipToControlID(11);
    EXPECT_EQ(list.cursor, 1u);
    EXPECT_EQ(list.CalculateNextFromHintList(2, nextID), 11);
    list.SkipToControlID(10); // behind the cursor
    EXPECT_EQ(list.cursor, 2u);
    list.SkipToControlID(99);
    EXPECT_EQ(list.cursor, 2u);
}

TEST(GUIHintList, AnEntryWithoutAnIDIsReplacedByANewOne)
{
    GUIHintList list;
    list.entries = {{4, 0}, {4, 8}};
    int nextID = 20;
    EXPECT_EQ(list.CalculateNextFromHintList(4, nextID), 20);
    EXPECT_EQ(list.entries.size(), 3u);
    EXPECT_EQ(list.cursor, 3u);
}
