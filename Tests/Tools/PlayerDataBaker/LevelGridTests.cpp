// The level sources: the grid reader and the level-order reader, their
// refusals (line and column named, nothing kept) and the fuzz corpus.

#include "Tests/TestSupport/FuzzCorpus.h"
#include "Tools/Fuzz/LevelGridFuzzInput.h"
#include "Tools/PlayerDataBaker/LevelGrid.h"

#include <gtest/gtest.h>

namespace
{
// The text mixes what the reader has to accept: a comment line, blank lines and one row ending in
// "\r\n" among rows ending in "\n". "every 3" stands above the grids, so it names a checkpoint
// before the cell that defines it has been read.
const char kLevel[] = "# a comment before the grids\n"
                      "every 3\n"
                      "\n"
                      "heights\n"
                      "-0000\r\n"
                      "-0129\n"
                      "cells\n"
                      "-#S3#\n"
                      "-*OdG\n";

TEST(LevelGrid, ReadsCellsHeightsAndCheckpoints)
{
    LevelGrid grid;
    std::string error;
    ASSERT_TRUE(ParseLevelGrid(kLevel, grid, &error)) << error;
    // Both sizes are asserted, not expected, so the test stops here before At is called with cells
    // the grid might not have.
    ASSERT_EQ(grid.rows, 2);
    ASSERT_EQ(grid.columns, 5);
    // The text has '3' in the fourth column and the grid has 'C': a digit cell is stored as the
    // checkpoint kind, and its digit goes to checkpointNumber.
    const std::string row0 = "-#SC#";
    const std::string row1 = "-*OdG";
    for (int c = 0; c < 5; ++c)
    {
        EXPECT_EQ(static_cast<char>(grid.At(0, c).kind), row0[static_cast<size_t>(c)]) << c;
        EXPECT_EQ(static_cast<char>(grid.At(1, c).kind), row1[static_cast<size_t>(c)]) << c;
    }
    EXPECT_EQ(grid.At(1, 2).height, 1);
    EXPECT_EQ(grid.At(1, 4).height, 9);
    // The '-' height of a void cell reads as 0, the same as floor at height 0, so only the kind
    // tells the two apart.
    EXPECT_EQ(grid.At(0, 0).height, 0);
    EXPECT_EQ(grid.At(0, 3).checkpointNumber, 3);
    EXPECT_TRUE(grid.At(0, 3).playEveryTime);
}

struct GridRefusal
{
    const char* name;
    // A std::string and not a pointer, because the "TooWide" row builds its text at run time and
    // the case must own it.
    std::string text;
    const char* message; // the start of the error
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GridRefusal. Without it a failing case would be printed as raw bytes.
void PrintTo(const GridRefusal& refusal, std::ostream* out)
{
    *out << refusal.name;
}

class LevelGridRefusal : public ::testing::TestWithParam<GridRefusal>
{
};

TEST_P(LevelGridRefusal, NamesTheLineAndColumnAndKeepsNothing)
{
    LevelGrid grid;
    // A marker: no text in the table has seven rows, so a 7 after the call shows that the refused
    // text did not reach the grid.
    grid.rows = 7;
    std::string error;
    EXPECT_FALSE(ParseLevelGrid(GetParam().text, grid, &error));
    // Searching backwards from position 0 can match only at the start, so this is a "starts with"
    // test; the rest of the error may be worded freely.
    EXPECT_EQ(error.rfind(GetParam().message, 0), 0u) << error;
    EXPECT_EQ(grid.rows, 7);
    EXPECT_TRUE(grid.cells.empty());
}

// Lines and columns count from 1 over the whole text: in "UnknownCell" the 'x' is the second
// character of the fourth line. When the two grids disagree about one cell, the heights row is
// named, as in "VoidWithHeight". "TooWide" has 65 columns, one above the limit. The lambda turns
// each name into part of the test's name, so names must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, LevelGridRefusal,
    ::testing::Values(
        GridRefusal{"Empty", "", "line 1, column 1: the level has no \"heights\" grid"},
        GridRefusal{"NoCells", "heights\n00\n", "line 1, column 1: the level has no \"cells\" grid"},
        GridRefusal{"RowsBeforeSection", "SG\n", "line 1, column 1: expected \"heights\" or \"cells\""},
        GridRefusal{"SectionTwice", "heights\n00\nheights\n",
                    "line 3, column 1: the section \"heights\" is given twice"},
        GridRefusal{"UnknownCell", "heights\n000\ncells\nSxG\n", "line 4, column 2: unknown cell 'x'"},
        GridRefusal{"ControlByte", std::string("heights\n000\ncells\nS\x01G\n"),
                    "line 4, column 2: unknown cell 0x01"},
        GridRefusal{"UnknownHeight", "heights\n0a0\ncells\nS.G\n", "line 2, column 2: unknown height 'a'"},
        GridRefusal{"RaggedRow", "heights\n000\n000\ncells\nS.G\n..\n",
                    "line 6, column 1: the row has 2 cells"},
        GridRefusal{"HeightsNarrower", "heights\n00\ncells\nS.G\n",
                    "line 2, column 1: the row has 2 heights"},
        GridRefusal{"RowCountsDiffer", "heights\n000\ncells\nS.G\n...\n",
                    "line 4, column 1: the cells grid has 2 rows"},
        GridRefusal{"FloorOnVoidHeight", "heights\n0-0\ncells\nS.G\n",
                    "line 2, column 2: a cell without floor"},
        GridRefusal{"VoidWithHeight", "heights\n000\ncells\nS-G\n", "line 2, column 2: a '-' cell needs '-'"},
        GridRefusal{"NoStart", "heights\n00\ncells\n.G\n",
                    "line 4, column 1: the level needs one start 'S', it has 0"},
        GridRefusal{"TwoStarts", "heights\n000\ncells\nSSG\n",
                    "line 4, column 1: the level needs one start 'S', it has 2"},
        GridRefusal{"TwoGoals", "heights\n000\ncells\nSGG\n",
                    "line 4, column 1: the level needs one goal 'G', it has 2"},
        GridRefusal{"EveryWithoutCheckpoint", "every 4\nheights\n000\ncells\nS1G\n",
                    "line 1, column 7: no checkpoint 4 in the grid"},
        GridRefusal{"EveryNotANumber", "every x\nheights\n00\ncells\nSG\n",
                    "line 1, column 7: \"every\" takes one checkpoint number"},
        GridRefusal{"TooWide",
                    "heights\n" + std::string(65, '0') + "\ncells\nSG" + std::string(63, '.') + "\n",
                    "line 4, column 1: the grid is larger than 64 cells a side"}),
    [](const ::testing::TestParamInfo<GridRefusal>& info) { return std::string(info.param.name); });

TEST(LevelOrder, ReadsSceneNumbersAndParTimesInOrder)
{
    std::vector<LevelOrderEntry> order;
    std::string error;
    // Covers both separators, a space and a tab, and a comment after the values. Scene 12 stands
    // before scene 3 to show that the order of the text is kept, not sorted by number.
    ASSERT_TRUE(ParseLevelOrder("# order\n12 8.5\n\n3\t20 # a comment\n", order, &error)) << error;
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0].sceneNumber, 12);
    EXPECT_FLOAT_EQ(order[0].parSeconds, 8.5f);
    EXPECT_EQ(order[1].sceneNumber, 3);
    EXPECT_FLOAT_EQ(order[1].parSeconds, 20.0f);
}

struct OrderRefusal
{
    const char* name;
    const char* text;
    const char* message;
};

void PrintTo(const OrderRefusal& refusal, std::ostream* out)
{
    *out << refusal.name;
}

class LevelOrderRefusal : public ::testing::TestWithParam<OrderRefusal>
{
};

TEST_P(LevelOrderRefusal, NamesTheLineAndKeepsNothing)
{
    // Scene 5 appears in no refused text. A reader that cleared the list, or added entries before
    // it failed, would change the size or the first entry.
    std::vector<LevelOrderEntry> order = {{5, 1.0f}};
    std::string error;
    EXPECT_FALSE(ParseLevelOrder(GetParam().text, order, &error));
    EXPECT_EQ(error.rfind(GetParam().message, 0), 0u) << error;
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(order[0].sceneNumber, 5);
}

// 0 and 10000 lie just outside the scene range. "5s" shows that the whole word must be a number,
// while "nan" and "1e9" do parse and are refused for their value. "SceneTwice" has two good lines
// before the bad one, so it also proves that entries already read are dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, LevelOrderRefusal,
    ::testing::Values(
        OrderRefusal{"Empty", "# nothing\n", "line 1, column 1: the level order lists no level"},
        OrderRefusal{"NoPar", "1\n", "line 1, column 1: expected \"<scene number> <par seconds>\""},
        OrderRefusal{"SceneZero", "0 5\n", "line 1, column 1: the scene number must be 1 to 9999"},
        OrderRefusal{"SceneTooLarge", "10000 5\n", "line 1, column 1: the scene number must be"},
        OrderRefusal{"ParNotNumber", "1 fast\n", "line 1, column 3: expected the par time"},
        OrderRefusal{"ParTrailing", "1 5s\n", "line 1, column 3: expected the par time"},
        OrderRefusal{"ParNegative", "1 -5\n", "line 1, column 3: expected the par time"},
        OrderRefusal{"ParZero", "1 0\n", "line 1, column 3: the par time must be above 0"},
        OrderRefusal{"ParNotFinite", "1 nan\n", "line 1, column 3: the par time must be above 0"},
        OrderRefusal{"ParHuge", "1 1e9\n", "line 1, column 3: the par time must be above 0"},
        OrderRefusal{"SceneTwice", "1 5\n2 6\n1 7\n", "line 3, column 1: scene 1 is listed twice"}),
    [](const ::testing::TestParamInfo<OrderRefusal>& info) { return std::string(info.param.name); });

TEST(LevelGridFuzzCorpus, EveryInputRunsClean)
{
    // The lambda only passes the bytes and their length on; it compares no result, so an input
    // needs no expected output.
    RunFuzzCorpus("LevelGridFuzzer",
                  [](const std::uint8_t* data, size_t size) { RunLevelGridFuzzInput(data, size); });
}
} // namespace
