// The managed Event: key strings with their modifier prefixes, the filters
// of the current event and of one control, equality, hashes and texts
// (Tests/Runtime/Mono/Scripts/EventCalls.cs).

#include "Runtime/Mono/MonoMethodCall.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/ScriptingTestFixture.h"

#include <string>
#include <vector>

namespace
{
// Calls static methods of the script class EventCalls and compares the one text each returns with
// an expected text, so the managed events are exercised in the script and the native side states
// only the results. The key tests go through KeyString, which packs its key into an argument
// array, while the filter and equality tests call their script method without arguments. Log
// capture in the key tests separates names that parse silently from names that must leave exactly
// one error.
class ManagedEvent : public ScriptingTest
{
protected:
    std::string KeyString(const char* key)
    {
        // The key travels as an array element, so a null string can reach the script too; null and
        // the empty string both give 0/0/0.
        MonoArray* keys = mono_array_new(mono_domain_get(), mono_get_string_class(), 1);
        mono_array_setref(keys, 0, key ? reinterpret_cast<MonoObject*>(CreateMonoString(key)) : nullptr);
        void* arguments[] = {keys};
        return Text(CallStaticMonoMethodNoOut(TestMethod("EventCalls", "KeyStrings"), arguments));
    }
};

TEST_F(ManagedEvent, KeyStringsGiveKeyDownEvents)
{
    const struct
    {
        const char* key;
        // The modifiers are a sum of bits: # adds 1, ^ adds 2, & adds 4, % adds 8, and some keys
        // add 64. So ^%HOME gives 2 + 8 + 64 = 74, and #&tab gives 1 + 4 = 5.
        const char* expected; // key code / character / modifiers
    } cases[] = {
        {"a", "97/97/0"},          {"A", "97/97/0"},     {"#a", "97/0/1"},         {"^%HOME", "278/0/74"},
        {"^%home", "278/0/74"},    {"#&tab", "9/0/5"},   {"return", "13/10/0"},    {"#return", "13/10/1"},
        {"space", "32/32/0"},      {"[5]", "261/53/0"},  {"[equals]", "272/61/0"}, {"[enter]", "271/10/0"},
        {"page down", "281/0/64"}, {"pgdn", "281/0/64"}, {"pageup", "280/0/64"},   {"f12", "293/0/64"},
        {"backspace", "8/0/64"},   {"[esc]", "27/0/0"},  {"leftarrow", "276/0/0"}, {"", "0/0/0"},
        {nullptr, "0/0/0"},
    };
    LogEntryCapture log;
    for (const auto& c : cases)
        EXPECT_EQ(KeyString(c.key), c.expected) << (c.key ? c.key : "null");
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(ManagedEvent, AnUnknownKeyNameIsReportedAndGivesKeyCodeZero)
{
    for (const char* key : {"$a", "#", "^&", "nosuchkey"})
    {
        // A new capture for each key keeps an earlier key's error out of the count of one.
        LogEntryCapture log;
        // Prefixes count even when no key name follows them: ^& gives 2 + 4 = 6.
        const std::string modifiers = key[0] == '#' ? "1" : key[0] == '^' ? "6" : "0";
        EXPECT_EQ(KeyString(key), "0/0/" + modifiers) << key;
        ASSERT_EQ(log.Entries().size(), 1u) << key;
        EXPECT_NE(log.Entries()[0].message.find("Unable to find key name"), std::string::npos);
        EXPECT_EQ(log.Entries()[0].mode, kLogModeScriptErrorLog);
    }
}

TEST_F(ManagedEvent, TheCurrentEventAndControlsSeeFilteredTypes)
{
    EXPECT_EQ(
        Text(CallStaticMonoMethodNoOut(TestMethod("EventCalls", "Filters"), nullptr)),
        "notCurrentDisabled=KeyDown disabledKeyDown=Ignore disabledRepaint=Repaint disabledLayout=Layout "
        "disabledUsed=Used disabledMouseDown=Ignore clipEnabled=MouseDown outsideMouseDown=Ignore "
        "outsideMouseUp=Ignore outsideDragUpdated=Ignore outsideDragPerform=Ignore "
        "outsideMouseDrag=MouseDrag outsideKeyDown=KeyDown noHot=Ignore otherHot=Ignore isHot=MouseDown "
        "keyOfKeyboardControl=KeyDown keyOfOther=Ignore repaintOfOther=Repaint insideOther=MouseDown "
        "disabledHot=Ignore");
}

TEST_F(ManagedEvent, EqualityHashesAndTexts)
{
    EXPECT_EQ(Text(CallStaticMonoMethodNoOut(TestMethod("EventCalls", "Equality"), nullptr)),
              "True False True False False True 3589 37 True Repaint|"
              "Event KeyDown, character 0, modifiers Shift, key A|"
              "Event KeyDown, character 98, modifiers None, key B|"
              "Event MouseDown at (0.0, 0.0), modifiers None");
}
} // namespace
