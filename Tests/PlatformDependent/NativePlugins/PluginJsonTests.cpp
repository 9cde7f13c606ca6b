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

namespace
{
// `depth` objects, one inside the other, the innermost's member holding
// `inner`: {"d": {"d": ... inner ...}}.
std::string NestedObjects(int depth, const std::string& inner)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "{\"d\": ";
    return text + inner + std::string(static_cast<size_t>(depth), '}');
}
} // namespace

// Whatever its shape, a plugin file reads as the library's own reader reads
// it: every value in its place, arrays in order, members under their names.
TEST(PluginJson, EveryShapeReadsAsTheLibraryReadsIt)
{
    std::string manyNested = "{\"achievements\": {", manyInArray = "{\"l\": [";
    for (int i = 0; i < 1000; ++i)
    {
        manyNested +=
            Format("%s\"a%d\": {\"percentComplete\": %d, \"x\": [%d]}", i == 0 ? "" : ", ", i, i, i);
        manyInArray += Format("%s{\"v\": %d, \"o\": {}, \"e\": []}", i == 0 ? "" : ", ", i);
    }
    manyNested += "}}";
    manyInArray += "]}";
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", "{}"},
        {"every kind of value",
         R"({"n": null, "t": true, "f": false, "i": -12, "u": 18446744073709551615, "d": 0.25, "e": 1e300,
             "s": "caf\u00e9 \"q\" \\", "a": [], "o": {}})"},
        {"flat", ManyMembers(1000, "")},
        {"nested objects", manyNested},
        {"objects in an array", manyInArray},
        {"arrays of arrays", R"({"a": [[1, [2, [3, []]]], [[{"k": [4]}]], 5]})"},
        {"mixed after closing", R"({"a": {"b": {"c": 1}}, "d": [{"e": 2}, 3], "f": {"g": [{}]}, "h": 4})"},
        {"as deep as allowed", NestedObjects(16, "[]")},
        {"members after a deep close", R"({"a": {"b": {"c": {"d": 1}}, "e": 2}, "f": 3})"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        nlohmann::json parsed;
        EXPECT_EQ(ParsePluginJsonObject(c.text, 17, parsed), "");
        const nlohmann::json expected = nlohmann::json::parse(c.text, nullptr, false);
        ASSERT_FALSE(expected.is_discarded());
        EXPECT_EQ(parsed, expected);
    }
}

// A file that is no JSON object, or that nests too deep, reads as an empty
// object with the reason; a repeated member keeps the last value given, at
// any depth, and the first repeat is the one named.
TEST(PluginJson, DamagedTextGivesItsReasonAndWhatCouldBeRead)
{
    const char* const notAnObject = "it is not a JSON object";
    const struct
    {
        const char* name;
        std::string text;
        std::string damage;
        const char* kept; // what is read, as JSON
    } cases[] = {
        {"an array", "[1, 2]", notAnObject, "{}"},
        {"a number", "5", notAnObject, "{}"},
        {"nothing", "", notAnObject, "{}"},
        {"cut short", R"({"a": {"b": [1, 2)", notAnObject, "{}"},
        {"an object, then more", R"({"a": 1} {"b": 2})", notAnObject, "{}"},
        {"a repeat, then cut short", R"({"a": 1, "a": 2, "b": )", notAnObject, "{}"},
        {"a bad escape", R"({"a": "\x"})", notAnObject, "{}"},
        {"a number too large", R"({"a": 1e999})", notAnObject, "{}"},
        {"too deep", NestedObjects(17, "1"), "nested deeper than 16 levels", "{}"},
        {"too deep in arrays", "{\"a\": [[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]}", "nested deeper than 16 levels",
         "{}"},
        {"brackets in strings are no depth", NestedObjects(16, "\"[[[[{{{{\""), "", nullptr},
        {"the last of a repeat is kept", R"({"a": {"x": 1}, "b": 2, "a": [3]})",
         "the member \"a\" is given more than once", R"({"a": [3], "b": 2})"},
        {"a repeat deep down", NestedObjects(14, R"({"k": 1, "k": {"z": 2}})"),
         "the member \"k\" is given more than once", nullptr},
        {"a repeat in the third array element",
         R"({"l": [{"k": 1}, {"k": 2}, {"k": 3, "j": 0, "k": 4}], "m": 5})",
         "the member \"k\" is given more than once",
         R"({"l": [{"k": 1}, {"k": 2}, {"k": 4, "j": 0}], "m": 5})"},
        {"repeats in two objects: the first named", R"({"o": {"p": {"y": 1, "y": 2}}, "x": 1, "x": 2})",
         "the member \"y\" is given more than once", R"({"o": {"p": {"y": 2}}, "x": 2})"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        nlohmann::json parsed = nlohmann::json::array({"left over"});
        EXPECT_EQ(ParsePluginJsonObject(c.text, 16, parsed), c.damage);
        if (c.kept != nullptr)
            EXPECT_EQ(parsed, nlohmann::json::parse(c.kept));
        else
            EXPECT_EQ(parsed, nlohmann::json::parse(c.text)) << "the library keeps the last value too";
    }
}
