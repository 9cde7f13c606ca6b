// Scripts' random numbers come from one generator, seeded from the calendar
// time when the program starts.

#include "Runtime/Export/RandomBindings.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Tests/TestSupport/ScriptingTestFixture.h"

#include <cstdio>
#include <ctime>

namespace
{
// Scripts draw from one global generator, so its whole state is copied before each test and put
// back afterwards. Reseeding in one test therefore does not change the numbers another one sees.
class RandomCalls : public ScriptingTest
{
protected:
    void SetUp() override
    {
        ScriptingTest::SetUp();
        m_Saved = GetScriptingRand();
    }
    void TearDown() override { GetScriptingRand() = m_Saved; }

    Rand m_Saved;
};

TEST_F(RandomCalls, TheGeneratorStartsFromTheCalendarTime)
{
    const std::uint32_t now = static_cast<std::uint32_t>(std::time(nullptr));
    EXPECT_LE(GetScriptingRandSeed(), now);
    // Both values are unsigned. The check above rules out a seed later than now, for which this
    // difference would wrap to a huge number.
    EXPECT_LT(now - GetScriptingRandSeed(), 3600u) << "seeded when this program started";
}

TEST_F(RandomCalls, ScriptsDrawFromTheScriptingGenerator)
{
    GetScriptingRand().SetSeed(1);
    // A second generator with the same seed makes the same draws in the order the script does.
    // Another order would give other values.
    Rand expected(1);
    const float unit = expected.GetRange(0.0f, 1.0f);
    const float wide = expected.GetRange(-5.0f, 5.0f);
    const int up = expected.GetRangeInt(0, 10);
    // The bounds are reversed on purpose: the larger one comes first.
    const int down = expected.GetRangeInt(3, 0);
    std::string draws = Text(CallStaticMonoMethodNoOut(TestMethod("RandomCalls", "Draws"), nullptr));

    // The script prints the shortest text that reads back as the same float.
    float scriptUnit = 0, scriptWide = 0;
    int scriptUp = -1, scriptDown = -1, scriptSame = -1;
    ASSERT_EQ(std::sscanf(draws.c_str(), "%g %g %d %d %d", &scriptUnit, &scriptWide, &scriptUp, &scriptDown,
                          &scriptSame),
              5)
        << draws;
    EXPECT_EQ(scriptUnit, unit) << draws;
    EXPECT_EQ(scriptWide, wide) << draws;
    EXPECT_EQ(scriptUp, up);
    EXPECT_EQ(scriptDown, down);
    EXPECT_EQ(scriptSame, 7);
    // Four draws were made here. Had the script's empty range, which answers 7, drawn as well, its
    // generator would be a step ahead.
    EXPECT_EQ(GetScriptingRand().x, expected.x) << "the empty range drew nothing";
    EXPECT_EQ(GetScriptingRand().w, expected.w);
}
} // namespace
