// The plan of a level and the validator that refuses a level breaking what
// the game's scripts rely on, each refusal naming the level and the cell.

#include "Tools/PlayerDataBaker/LevelGrid.h"
#include "Tools/PlayerDataBaker/LevelPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace
{
// Checkpoint 1 at row 1, column 3; checkpoint 2 (which plays its sound at
// every entry) at row 1, column 5.
const char kPlanLevel[] = "every 2\n"
                          "heights\n"
                          "0000000\n"
                          "0000000\n"
                          "0000000\n"
                          "cells\n"
                          "#######\n"
                          "#S1*2G#\n"
                          "#######\n";

// Every text is planned as level 3 from "Levels/3.level", so each refusal in these tests starts
// with that path whatever the grid holds. The parse is checked with EXPECT because googletest's
// ASSERT macros return nothing and can't be used in a function that returns a value.
ScenePlan PlanFixture(const std::string& text = kPlanLevel)
{
    LevelGrid grid;
    std::string error;
    EXPECT_TRUE(ParseLevelGrid(text, grid, &error)) << error;
    return PlanLevelScene(grid, 3, "Levels/3.level");
}

// Returns the first object of that name, or null. The pointer goes into plan.objects, so it lets a
// caller edit the plan in place but holds only until that vector grows or the plan is gone.
PlannedObject* Find(ScenePlan& plan, const std::string& name)
{
    auto it = std::find_if(plan.objects.begin(), plan.objects.end(),
                           [&](const PlannedObject& o) { return o.name == name; });
    return it != plan.objects.end() ? &*it : nullptr;
}

TEST(LevelPlan, PlacesTheObjectsTheScriptsLookFor)
{
    ScenePlan plan = PlanFixture();
    EXPECT_EQ(plan.sceneName, "3");
    for (const char* name :
         {"Main Camera", "Ball", "BallVisual", "BallVisualAlt", "BallAccessory", "BallAccessory3",
          "CheckpointSound", "Checkpoint1", "Flag1", "Checkpoint2", "Flag2", "Goal", "Pickup"})
        EXPECT_NE(Find(plan, name), nullptr) << name;

    const PlannedObject* ball = Find(plan, "Ball");
    EXPECT_EQ(ball->tag, "Ball");
    EXPECT_TRUE(ball->Has("MonoBehaviour:BallController"));
    // Planned rows and columns count from 0, while refusals count from 1: the ball at (1, 1) here
    // is "row 2, column 2" in a refusal.
    EXPECT_EQ(ball->row, 1);
    EXPECT_EQ(ball->column, 1);
    // The visuals hang below the ball.
    EXPECT_EQ(&plan.objects[static_cast<size_t>(Find(plan, "BallVisual")->parent)], ball);

    const PlannedObject* checkpoint = Find(plan, "Checkpoint1");
    EXPECT_TRUE(checkpoint->trigger);
    EXPECT_TRUE(checkpoint->Has("MonoBehaviour:Checkpoint"));
    EXPECT_EQ(Find(plan, "Flag1")->animationClip, "FlagWave");
    // The checkpoint script learns "every" from the tag.
    EXPECT_EQ(checkpoint->tag, "");
    // Set by the "every 2" line at the top of kPlanLevel, which names checkpoint 2 and so leaves
    // the tag of checkpoint 1 empty.
    EXPECT_EQ(Find(plan, "Checkpoint2")->tag, "EveryTimeCheckpoint");
    EXPECT_EQ(plan.clips.count("FlagWave"), 1u);

    // Walls and floors are in the ground layer the ball's rays hit.
    for (const PlannedObject& object : plan.objects)
        if (object.name == "Wall" || object.name == "Floor")
        {
            EXPECT_EQ(object.layer, "Ground");
        }
    EXPECT_EQ(Find(plan, "Wall")->tag, "Wall");
    EXPECT_EQ(Find(plan, "Pickup")->tag, "Pickup");

    // The baseline for LevelValidatorRefusal: the undamaged plan is refused nothing, so a refusal
    // there comes from the damage done.
    EXPECT_TRUE(ValidateScene(plan, KnownTags(), KnownLayers()).empty());
}

TEST(LevelPlan, CellsMapToTheirPlaceInTheWorld)
{
    ScenePlan plan = PlanFixture("heights\n00\n04\ncells\nS.\n.G\n");
    // A 2 x 2 grid centred on the origin: row 0 at +z, column 0 at -x; the
    // goal stands on a floor 4 steps high.
    const PlannedObject* ball = Find(plan, "Ball");
    // With two columns the middle lies between them, so column 0 is at 0 - 0.5 = -0.5 and column 1
    // at 0.5. Rows run the other way along z: row 0 at 0.5, row 1 at -0.5.
    EXPECT_FLOAT_EQ(ball->position.x, -0.5f);
    EXPECT_FLOAT_EQ(ball->position.z, 0.5f);
    const PlannedObject* goal = Find(plan, "Goal");
    EXPECT_FLOAT_EQ(goal->position.x, 0.5f);
    EXPECT_FLOAT_EQ(goal->position.z, -0.5f);
    // Only a lower bound: the goal's position must lie above the top of its floor, which is at 4
    // steps.
    EXPECT_GT(goal->position.y, 4 * kLevelHeightStep);
}

// One row of the table: a way to spoil a good plan and the refusal it must bring.
struct SceneFault
{
    // Also the end of the generated test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    std::function<void(ScenePlan&)> damage;
    const char* refusal; // the whole refusal, or its start
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// SceneFault; without it a failing case prints the struct's raw bytes.
void PrintTo(const SceneFault& fault, std::ostream* out)
{
    *out << fault.name;
}

class LevelValidatorRefusal : public ::testing::TestWithParam<SceneFault>
{
};

TEST_P(LevelValidatorRefusal, NamesTheLevelAndTheCell)
{
    ScenePlan plan = PlanFixture();
    GetParam().damage(plan);
    const std::vector<std::string> refusals = ValidateScene(plan, KnownTags(), KnownLayers());
    // Must stop the test here, since refusals[0] is read next.
    ASSERT_FALSE(refusals.empty());
    // rfind from position 0 can match only at the start, so this is a "starts with" test. Only the
    // first refusal is compared: a damage may cause more, but the expected one has to come first.
    EXPECT_EQ(refusals[0].rfind(GetParam().refusal, 0), 0u) << refusals[0];
}

// "Check1" has 6 characters and fails on length; "CheckpointA" has 11, passes that and fails on
// its number. Clearing the clips affects both flags, and the one at column 3 is refused first. The
// camera's refusal names no cell.
INSTANTIATE_TEST_SUITE_P(
    Table, LevelValidatorRefusal,
    ::testing::Values(
        SceneFault{
            "CheckpointNameTooShort", [](ScenePlan& p) { Find(p, "Checkpoint1")->name = "Check1"; },
            "Levels/3.level, cell (row 2, column 3): the checkpoint name \"Check1\" is shorter than 10 "
            "characters"},
        SceneFault{
            "CheckpointWithoutNumber", [](ScenePlan& p) { Find(p, "Checkpoint1")->name = "CheckpointA"; },
            "Levels/3.level, cell (row 2, column 3): the checkpoint name \"CheckpointA\" does not end in its "
            "number"},
        SceneFault{"CheckpointWithoutFlag", [](ScenePlan& p) { Find(p, "Flag1")->name = "Banner1"; },
                   "Levels/3.level, cell (row 2, column 3): the checkpoint has no flag \"Flag1\""},
        SceneFault{"FlagWithoutAnimation",
                   [](ScenePlan& p)
                   {
                       auto& components = Find(p, "Flag2")->components;
                       // Only the component goes; the clip name stays "FlagWave", so the refusal
                       // must come from the missing component. The erase needs Flag2 to have been
                       // planned with an "Animation".
                       components.erase(std::find(components.begin(), components.end(), "Animation"));
                   },
                   "Levels/3.level, cell (row 2, column 5): the flag \"Flag2\" has no animation playing "
                   "\"FlagWave\""},
        SceneFault{"FlagPlaysAnotherAnimation",
                   [](ScenePlan& p) { Find(p, "Flag2")->animationClip = "Idle"; },
                   "Levels/3.level, cell (row 2, column 5): the flag \"Flag2\" has no animation"},
        SceneFault{
            "FlagClipMissing", [](ScenePlan& p) { p.clips.clear(); },
            "Levels/3.level, cell (row 2, column 3): the flag's clip \"FlagWave\" is not in the level"},
        SceneFault{"VisualNameTwice", [](ScenePlan& p) { Find(p, "BallVisualAlt")->name = "BallVisual"; },
                   "Levels/3.level, cell (row 2, column 2): the name \"BallVisual\" is used twice"},
        SceneFault{"TagNotRegistered", [](ScenePlan& p) { Find(p, "Pickup")->tag = "Coin"; },
                   "Levels/3.level, cell (row 2, column 4): the tag \"Coin\" is not registered"},
        SceneFault{"LayerNotRegistered", [](ScenePlan& p) { Find(p, "Goal")->layer = "Lava"; },
                   "Levels/3.level, cell (row 2, column 6): the layer \"Lava\" is not registered"},
        SceneFault{"NoCamera", [](ScenePlan& p) { Find(p, "Main Camera")->name = "Camera"; },
                   "Levels/3.level: no object \"Main Camera\""}),
    [](const ::testing::TestParamInfo<SceneFault>& info) { return std::string(info.param.name); });

TEST(LevelValidator, RefusesTwoCheckpointsWithOneNumber)
{
    // Two checkpoints 1: both they and their flags go by one name.
    const std::vector<std::string> refusals =
        ValidateScene(PlanFixture("heights\n00000\ncells\nS1.1G\n"), KnownTags(), KnownLayers());
    // Exactly one refusal for the checkpoints' name and one for the flags'. The grid has no walls,
    // yet ValidateScene says nothing of it; rolling off the edge is not among its checks.
    ASSERT_EQ(refusals.size(), 2u);
    // The later object is the one refused, with the earlier in brackets: the two 1s of "S1.1G" are
    // at columns 4 and 2, counted from 1.
    EXPECT_EQ(refusals[0],
              "Levels/3.level, cell (row 1, column 4): the name \"Checkpoint1\" is used twice (also at "
              "Levels/3.level, cell (row 1, column 2): names are found by the scripts)");
    EXPECT_EQ(
        refusals[1].rfind("Levels/3.level, cell (row 1, column 4): the name \"Flag1\" is used twice", 0), 0u);
}

TEST(LevelValidator, RefusesALevelOrderEntryWithoutItsScene)
{
    const std::vector<LevelOrderEntry> order = {{4, 10.0f}, {9, 12.0f}, {7, 5.0f}};
    // Scene 9 is the second of the three entries, and entries are counted from 1. The scenes may
    // be given in another sequence than the order's, as the next check does.
    EXPECT_EQ(ValidateLevelOrder(order, {4, 7}),
              std::vector<std::string>{"level order, entry 2: no scene \"9\""});
    EXPECT_TRUE(ValidateLevelOrder(order, {4, 7, 9}).empty());
}

TEST(LevelValidator, RefusesMissingResourcesAndResourcesOfAnotherType)
{
    // Everything the table asks for, of its own class.
    std::multimap<std::string, std::string> baked;
    for (const GameResource& resource : GameResources())
        for (const std::string& path : ResourcePaths(resource))
            baked.emplace(path, resource.className);
    const std::set<std::string> classes = {"Texture2D", "Material", "Font", "AudioClip"};
    std::vector<std::string> leftOut;
    EXPECT_TRUE(ValidateResources(baked, classes, &leftOut).empty());
    EXPECT_TRUE(leftOut.empty());

    // The HD twin of a prefixed image missing; a clip stored as a texture.
    baked.erase("hd/buttons/pause");
    // A multimap keeps both entries of one key, so the AudioClip has to be erased before the
    // texture goes in, or the right type would still be found.
    baked.erase("sounds/goal");
    baked.emplace("sounds/goal", "Texture2D");
    const std::vector<std::string> refusals = ValidateResources(baked, classes, &leftOut);
    // The outer parentheses keep the macro from splitting its argument at the comma between the
    // two strings.
    EXPECT_EQ(refusals, (std::vector<std::string>{
                            "resource \"hd/buttons/pause\": missing (the scripts load it as Texture2D)",
                            "resource \"sounds/goal\": a Texture2D, the scripts cast it to AudioClip"}));

    // A class the engine does not have yet is left out, not refused.
    leftOut.clear();
    // The clip stored as a texture is no longer refused, because AudioClip is not among the
    // classes given; the missing image still is, as Texture2D is.
    EXPECT_EQ(ValidateResources(baked, {"Texture2D"}, &leftOut),
              std::vector<std::string>{
                  "resource \"hd/buttons/pause\": missing (the scripts load it as Texture2D)"});
    EXPECT_NE(std::find(leftOut.begin(), leftOut.end(), "Sounds/goal (AudioClip)"), leftOut.end());
}

TEST(GameLiterals, CheckpointPrefixLeavesTheNumberAtCharacterTen)
{
    // The checkpoint script cuts 10 characters from its name to find its number.
    const auto prefix =
        std::find_if(GameLiterals().begin(), GameLiterals().end(),
                     [](const GameLiteralEntry& l) { return std::string(l.name) == "CheckpointPrefix"; });
    ASSERT_NE(prefix, GameLiterals().end());
    // With 10 characters of prefix, cutting "Checkpoint12" at 10 leaves "12". A longer or shorter
    // prefix would leave a letter or lose a digit.
    EXPECT_EQ(std::string(prefix->value).size(), 10u);
}
} // namespace
