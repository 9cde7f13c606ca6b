// The automatic layout's groups: limits measured from the entries, margins,
// padding and options, surplus shared by stretch weight, rounding along the
// stacking direction, and the per-ID cache of a script's and a window's
// pass (Tests/Runtime/Mono/Scripts/AutoLayoutCases.cs).

#include "Runtime/Mono/MonoMethodCall.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/ScriptingTestFixture.h"

#include <string>

namespace
{
class AutoLayout : public ScriptingTest
{
protected:
    std::string Run(const char* name)
    {
        void* arguments[] = {CreateMonoString(name)};
        return Text(CallStaticMonoMethodNoOut(TestMethod("AutoLayoutCases", "Run"), arguments));
    }
};

TEST_F(AutoLayout, Cases)
{
    const struct
    {
        const char* name;
        const char* expected;
    } cases[] = {
        // Padding 3, 5, 7, 11; fixed width 50, options FixedWidth 80 and
        // MinHeight 40 do not count without entries.
        {"EmptyGroup", "w 8-8/0 h 18-18/0 (10,20,100,200)"},
        // MinWidth 80 then MaxWidth 50; the reverse; kind 10; FixedHeight 12
        // with StretchHeight 3; MinHeight 30, MaxHeight 20, StretchWidth 2.
        {"OptionOrder", "w 50-50/0 h 0-0/0 | w 80-80/0 h 0-0/0 | w 0-0/1 h 0-0/0 | w 0-0/1 h 12-12/3 | "
                        "w 0-0/2 h 20-20/0 | "},
        // MinWidth 5 stays applied when FixedWidth carries an int.
        {"WrongBoxedType", "InvalidCastException w 5-5/1 h 0-0/0"},
        // Margins (4, 4), (10, 2), (0, 6): gaps 0, 10, 2.
        {"RowMargins", "72 w 82-82/5 h 0-0/0 | 4+10 24+20 46+30"},
        // Left margins 4 and 8 in a group without style placed at x 20.
        {"BareColumnMargins", "margin 4,0,0,0 | 20+100 24+96"},
        {"BareColumnGivenAHeight", "margin 0,0,0,0 w 14-14/3 h 40-40/0"},
        // Padding 5 and 7, margins 2 and 9, widths 10 to 40: a fixed entry
        // is clamped, a stretching one spans.
        {"StyledColumn", "w 24-54/3 h 0-0/0 | 5+40 5+86"},
        // Widths 5 to 10 with weights 1 and 2 in 50: 20 surplus, then 30.
        {"StretchShares", "0+20 20+30"},
        // From y 2.5, heights 1 and 0.5.
        {"RoundsHalvesToEven", "2+1 4+0"},
        {"RowHeightsWithoutMargins", "20 margin 0,0,3,1"},
        // An entry 1000 wide on a screen 320 wide.
        {"ScriptPass", "(0,0,320,30) kept True fresh True screen 320"},
        {"WindowGroups", "(0,0,200,100) id 71 | (0,0,0,0)"},
        {"FreeEntryNotAGroup", "InvalidCastException: Specified cast is not valid."},
    };
    LogEntryCapture log;
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.name), c.expected) << c.name;
    EXPECT_TRUE(log.Entries().empty());
}
} // namespace
