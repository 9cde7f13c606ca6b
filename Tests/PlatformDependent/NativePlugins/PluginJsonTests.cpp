#include "PlatformDependent/NativePlugins/NativePluginHost.h"
#include "Runtime/Utilities/LogAssert.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace
{
// {"m0": 0, "m1": 1, ...}, then `last` as the last member when given.
std::string ManyMembers(int count, const std::string& last)
{
    std::string text = "{";
    for (int i = 0; i < count; ++i)
        text += Format("%s\"m%d\": %d", i == 0 ? "" : ", ", i, i);
    return text + (last.empty() ? "" : ", " + last) + "}";
}
} // namespace

// A member given twice in one object is named, wherever the object is; the
// same name in different objects is no repeat.
TEST(PluginJson, AMemberGivenTwiceInOneObjectIsNamed)
{
    const struct
    {
        const char* name;
        std::string text;
        const char* repeated; // "" for none
    } cases[] = {
        {"at the top", R"({"a": 1, "b": 2, "a": 3})", "a"},
        {"nested", R"({"a": {"x": 1, "y": {}, "x": 2}})", "x"},
        {"in an array's object", R"({"l": [{"k": 1}, {"k": 2, "k": 3}]})", "k"},
        {"after a nested object closes", R"({"a": {"b": 1, "c": 2}, "b": 3, "a": 4})", "a"},
        {"the first repeat of two", R"({"b": 1, "a": 2, "b": 3, "a": 4})", "b"},
        {"spelt with an escape", R"({"ab": 1, "a\u0062": 2})", "ab"},
        {"names in sibling objects", R"({"o": {"x": 1}, "p": {"x": 2}, "l": [{"x": 3}, {"x": 4}]})", ""},
        {"a name inside its namesake", R"({"x": {"x": {"x": 1}}})", ""},
        {"many members", ManyMembers(100000, ""), ""},
        {"many members, the first again last", ManyMembers(100000, "\"m0\": 7"), "m0"},
        {"many members, one again nested", ManyMembers(100000, R"("o": {"m0": 1, "m1": 2, "m1": 3})"), "m1"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        nlohmann::json parsed;
        const std::string damage = ParsePluginJsonObject(c.text, 16, parsed);
        if (c.repeated[0] == '\0')
            EXPECT_EQ(damage, "");
        else
            EXPECT_EQ(damage, Format("the member \"%s\" is given more than once", c.repeated));
        EXPECT_TRUE(parsed.is_object()) << "what could be read is kept";
    }
}
