/*
 * Stores ints, floats and strings through PlayerPrefs and reads them back as other kinds, after
 * overwrites and after a simulated restart. The fixture builds a PreferenceFileStore over a file
 * in a temporary folder and installs it by raw pointer, keeping ownership, so the pointer must be
 * withdrawn before the store is destroyed. Values set but not synced do not reach the next run.
 * The PreferenceTextConversion tests call the text conversions directly and need no store.
 */
#include "PlatformDependent/PreferenceStore/PreferenceFileStore.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>

namespace
{
class PlayerPrefsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        store = std::make_unique<PreferenceFileStore>(folder / "Preferences.txt");
        SetPreferenceStore(store.get());
    }
    void TearDown() override { SetPreferenceStore(nullptr); }

    // Starts over from the file, as a new run of the player would.
    void Restart()
    {
        // The pointer is withdrawn first because the next assignment destroys the old store.
        // Nothing is synced on the way, so unsaved values are lost, which the restart test depends
        // on.
        SetPreferenceStore(nullptr);
        store = std::make_unique<PreferenceFileStore>(folder / "Preferences.txt");
        SetPreferenceStore(store.get());
    }

    // Declared before the store, so it is destroyed after it and the store's folder exists for as
    // long as the store does.
    TemporaryFolder folder;
    std::unique_ptr<PreferenceFileStore> store;
};

TEST_F(PlayerPrefsTest, ValuesReadBackAsAnyKind)
{
    EXPECT_TRUE(PlayerPrefs::SetFloat("f", 2.75f));
    EXPECT_TRUE(PlayerPrefs::SetFloat("negative", -1.5f));
    EXPECT_TRUE(PlayerPrefs::SetInt("i", 5));
    EXPECT_TRUE(PlayerPrefs::SetString("word", "level seven"));
    EXPECT_TRUE(PlayerPrefs::SetString("numeric text", " 12.5 points"));

    // Conversion to int cuts toward zero: 2.75 gives 2, and -1.5 gives -1 rather than -2.
    EXPECT_EQ(PlayerPrefs::GetInt("f", 99), 2);
    EXPECT_EQ(PlayerPrefs::GetInt("negative", 99), -1);
    EXPECT_EQ(PlayerPrefs::GetString("i", "x"), "5");
    EXPECT_EQ(PlayerPrefs::GetFloat("i", 9.0f), 5.0f);
    EXPECT_EQ(PlayerPrefs::GetString("f"), "2.75");
    EXPECT_EQ(PlayerPrefs::GetInt("word", 99), 0) << "a present key converts; the default is not used";
    EXPECT_EQ(PlayerPrefs::GetFloat("word", 9.0f), 0.0f);
    EXPECT_TRUE(PlayerPrefs::HasKey("word"));
    // Leading blanks are skipped and reading stops at the first character that does not fit: "
    // 12.5 points" gives 12 as an int and 12.5 as a float.
    EXPECT_EQ(PlayerPrefs::GetInt("numeric text"), 12);
    EXPECT_EQ(PlayerPrefs::GetFloat("numeric text"), 12.5f);
}

TEST_F(PlayerPrefsTest, MissingKeysGiveTheDefaultsAndEmptyStringsArePresent)
{
    EXPECT_FALSE(PlayerPrefs::HasKey("missing"));
    EXPECT_EQ(PlayerPrefs::GetInt("missing", -7), -7);
    EXPECT_EQ(PlayerPrefs::GetFloat("missing", 0.25f), 0.25f);
    EXPECT_EQ(PlayerPrefs::GetString("missing", "fallback"), "fallback");

    PlayerPrefs::SetString("empty", "");
    EXPECT_TRUE(PlayerPrefs::HasKey("empty"));
    EXPECT_EQ(PlayerPrefs::GetString("empty", "fallback"), "");
    // An empty string is a present value without a number in it, so the result is 0 and not the
    // default 3.
    EXPECT_EQ(PlayerPrefs::GetInt("empty", 3), 0);

    EXPECT_FALSE(PlayerPrefs::HasKey("Empty")) << "keys are case-sensitive";
}

TEST_F(PlayerPrefsTest, LaterSetReplacesTheKind)
{
    PlayerPrefs::SetString("k", "text");
    PlayerPrefs::SetInt("k", 12);
    EXPECT_EQ(PlayerPrefs::GetString("k"), "12");
    PlayerPrefs::SetFloat("k", 0.5f);
    EXPECT_EQ(PlayerPrefs::GetString("k"), "0.5");
}

TEST_F(PlayerPrefsTest, AllThreeKindsSurviveARestartOnlyAfterSync)
{
    // INT_MIN is spelled as a subtraction because 2147483648 does not fit an int, so negating it
    // would not be an int expression.
    PlayerPrefs::SetInt("best time", -2147483647 - 1);
    PlayerPrefs::SetFloat("sensitivity", 0.1f);
    // UTF-8 bytes, a tab, quotes and a line break must all come back unchanged from a text file.
    PlayerPrefs::SetString("player", "Zo\xC3\xAB\tthe \"third\"\n");
    Restart();
    EXPECT_FALSE(PlayerPrefs::HasKey("best time")) << "values set and lost before a sync are gone";

    PlayerPrefs::SetInt("best time", -2147483647 - 1);
    PlayerPrefs::SetFloat("sensitivity", 0.1f);
    PlayerPrefs::SetString("player", "Zo\xC3\xAB\tthe \"third\"\n");
    EXPECT_TRUE(PlayerPrefs::Sync());
    Restart();
    EXPECT_EQ(store->GetLoadState(), PreferenceFileStore::kLoaded);
    EXPECT_EQ(PlayerPrefs::GetInt("best time"), INT_MIN);
    EXPECT_EQ(PlayerPrefs::GetFloat("sensitivity"), 0.1f);
    EXPECT_EQ(PlayerPrefs::GetString("player"), "Zo\xC3\xAB\tthe \"third\"\n");
}

TEST(PlayerPrefsDefaultStore, LivesInTheConfiguredFolder)
{
    TemporaryFolder folder;
    SetPreferencesFolder(folder / "nested/prefs");
    // The folder is set before the default store is dropped, so the store made next uses it. With
    // no store installed, PlayerPrefs falls back to that default.
    ResetDefaultPreferenceStore();
    SetPreferenceStore(nullptr);
    PlayerPrefs::SetInt("QueltGraphicsQuality", 4);
    EXPECT_TRUE(PlayerPrefs::Sync());
    EXPECT_TRUE(std::filesystem::exists(folder / "nested/prefs/Preferences.txt")) << "the folder is created";

    // Dropping the default store forces the next read to come from the file, which shows that Sync
    // wrote the value.
    ResetDefaultPreferenceStore();
    EXPECT_EQ(PlayerPrefs::GetInt("QueltGraphicsQuality", 0), 4);
    ResetDefaultPreferenceStore();
    SetPreferencesFolder("");
}

struct IntCase
{
    const char* text;
    int expected;
};

TEST_F(PlayerPrefsTest, IntegersReadTheLeadingNumberAndSaturate)
{
    // Digits are read up to the first character that is not one, so "1e5" is 1 and "0x1F" is 0. A
    // sign counts only directly before a digit. Values out of range stop at the nearest limit:
    // 2147483648 gives INT_MAX instead of wrapping to a negative number.
    const IntCase cases[] = {
        {"42", 42},
        {"  \t\n-12", -12},
        {"+7", 7},
        {"42abc", 42},
        {"2.75", 2},
        {"-1.5", -1},
        {"1e5", 1},
        {"-0", 0},
        {"abc", 0},
        {"", 0},
        {"- 5", 0},
        {"--5", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"99999999999999999999999999", INT_MAX},
        {"-99999999999999999999999999", INT_MIN},
        {"0x1F", 0},
    };
    for (const IntCase& c : cases)
    {
        PlayerPrefs::SetString("value", c.text);
        EXPECT_EQ(PlayerPrefs::GetInt("value", 12345), c.expected) << "text \"" << c.text << "\"";
    }
}

struct FloatCase
{
    const char* text;
    float expected;
};

TEST(PreferenceTextConversion, LeadingFloat)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Unlike ints, floats take an exponent, so "1e3" is 1000, while an unfinished one is dropped
    // and "1e" is 1. Hexadecimal is not read, and a comma ends the number. Too large gives
    // infinity, too small gives zero.
    const FloatCase cases[] = {
        {"2.75", 2.75f}, {" -1.5x", -1.5f}, {"+3", 3.0f},    {"1e3", 1000.0f}, {".5", 0.5f},
        {"5.", 5.0f},    {"abc", 0.0f},     {"", 0.0f},      {"0x10", 0.0f},   {"-0x10", -0.0f},
        {"1e40", inf},   {"-1e40", -inf},   {"1e-50", 0.0f}, {"inf", inf},     {"3.4028235e+38", FLT_MAX},
        {"1e", 1.0f},    {"12,5", 12.0f},
    };
    for (const FloatCase& c : cases)
        EXPECT_EQ(PreferenceTextToFloat(c.text), c.expected) << "text \"" << c.text << "\"";
    // NaN is unequal to itself, so it cannot be a row in the table above.
    EXPECT_TRUE(std::isnan(PreferenceTextToFloat("nan")));
}

TEST(PreferenceTextConversion, FloatTextReadsBackBitForBit)
{
    const float values[] = {
        0.1f,    -0.0f,  1.0f / 3.0f, FLT_MAX,     -FLT_MAX,
        FLT_MIN, 1e-45f, 16777217.0f, 123456.789f, std::numeric_limits<float>::infinity()};
    for (float value : values)
    {
        std::string text = PreferenceFloatToText(value);
        float back = PreferenceTextToFloat(text);
        // Bytes are compared because == takes -0.0 and 0.0 as equal and would miss a lost sign.
        EXPECT_EQ(std::memcmp(&value, &back, sizeof(float)), 0) << text;
    }
    EXPECT_EQ(PreferenceFloatToText(5.0f), "5");
    EXPECT_EQ(PreferenceFloatToText(2.75f), "2.75");
}
} // namespace
