// Arrays stored as one string preference: joined by the separator, read back
// with the default where the text runs out or a piece is damaged, numbers in
// the invariant culture whatever culture the process runs in.

#include "Tests/Game/Scripts/GameScriptTest.h"

namespace
{
// Sets the culture of the calling thread for the scope (the main thread's,
// which the scripts run on).
class ScopedCulture
{
public:
    // Looks the culture up through the runtime's reflection and puts it in force, keeping the one
    // it replaced. The destructor runs the same exchange the other way, so scopes must end in the
    // reverse order of their start.
    explicit ScopedCulture(const char* name)
    {
        MonoClass* culture = mono_class_from_name(mono_get_corlib(), "System.Globalization", "CultureInfo");
        MonoString* text = mono_string_new(mono_domain_get(), name);
        void* arguments[] = {text};
        // The leading colon leaves the class name out of the pattern. The signature picks the
        // overload that takes a name, since another one with a single parameter takes a culture
        // number.
        MonoMethodDesc* description = mono_method_desc_new(":GetCultureInfo(string)", false);
        MonoMethod* get = mono_method_desc_search_in_class(description, culture);
        // Only the description is freed: the method found belongs to its class.
        mono_method_desc_free(description);
        MonoObject* found = mono_runtime_invoke(get, nullptr, arguments, nullptr);
        m_Previous = Exchange(found);
    }
    ~ScopedCulture() { Exchange(m_Previous); }
    // A copy would put the old culture back a second time when it ended.
    ScopedCulture(const ScopedCulture&) = delete;
    ScopedCulture& operator=(const ScopedCulture&) = delete;

private:
    static MonoObject* Exchange(MonoObject* culture)
    {
        MonoClass* thread = mono_class_from_name(mono_get_corlib(), "System.Threading", "Thread");
        MonoObject* current = mono_runtime_invoke(
            mono_class_get_method_from_name(thread, "get_CurrentThread", 0), nullptr, nullptr, nullptr);
        // Read before the set below, or the new culture would be returned as the previous one.
        MonoObject* previous = mono_runtime_invoke(
            mono_class_get_method_from_name(thread, "get_CurrentCulture", 0), current, nullptr, nullptr);
        void* arguments[] = {culture};
        mono_runtime_invoke(mono_class_get_method_from_name(thread, "set_CurrentCulture", 1), current,
                            arguments, nullptr);
        return previous;
    }

    MonoObject* m_Previous;
};

class PlayerPrefsArraysTest : public GameScriptTest
{
protected:
    static MonoArray* IntArray(const std::vector<int>& values)
    {
        // An empty vector gives an array of length zero, not null, so the tests can tell the two
        // apart.
        MonoArray* array = mono_array_new(mono_domain_get(), mono_get_int32_class(), values.size());
        for (size_t i = 0; i < values.size(); ++i)
            mono_array_set(array, int, i, values[i]);
        return array;
    }

    static MonoArray* FloatArray(const std::vector<float>& values)
    {
        MonoArray* array = mono_array_new(mono_domain_get(), mono_get_single_class(), values.size());
        for (size_t i = 0; i < values.size(); ++i)
            mono_array_set(array, float, i, values[i]);
        return array;
    }

    // A null array reaches the script as a managed null. The result comes back boxed.
    static bool SetIntArray(const std::string& key, MonoArray* values)
    {
        return Unbox<MonoBoolean>(CallStatic("PlayerPrefsArrays", "SetIntArray",
                                             {mono_string_new_wrapper(key.c_str()), values})) != 0;
    }

    static bool SetFloatArray(const std::string& key, MonoArray* values)
    {
        return Unbox<MonoBoolean>(CallStatic("PlayerPrefsArrays", "SetFloatArray",
                                             {mono_string_new_wrapper(key.c_str()), values})) != 0;
    }

    static std::vector<int> GetIntArray(const std::string& key, int defaultValue, int size)
    {
        // The runtime takes value types by address and references as they are, hence the ampersand
        // on the two numbers but not on the string. The addresses are of this call's own
        // parameters, which outlive the invocation.
        return Elements<int>(reinterpret_cast<MonoArray*>(
            CallStatic("PlayerPrefsArrays", "GetIntArray",
                       {mono_string_new_wrapper(key.c_str()), &defaultValue, &size})));
    }

    static std::vector<float> GetFloatArray(const std::string& key, float defaultValue, int size)
    {
        return Elements<float>(reinterpret_cast<MonoArray*>(
            CallStatic("PlayerPrefsArrays", "GetFloatArray",
                       {mono_string_new_wrapper(key.c_str()), &defaultValue, &size})));
    }
};

TEST_F(PlayerPrefsArraysTest, IntArraysJoinWithTheSeparatorAndReadBackToAnySize)
{
    ASSERT_TRUE(SetIntArray("ratings", IntArray({3, 0, 2})));
    // No separator follows the last value: read back, it would leave an empty piece, which counts
    // as damaged.
    EXPECT_EQ(PlayerPrefs::GetString("ratings"), "3;0;2");

    struct Case
    {
        int size;
        int defaultValue;
        std::vector<int> expected;
    };
    // All rows read the same three pieces. With size 5, indexes 3 and 4 have no piece and take the
    // default; with size 3 the default of 9 must not show up at all.
    const Case cases[] = {
        {5, 0, {3, 0, 2, 0, 0}}, // past the text: the default
        {2, 0, {3, 0}},          // pieces beyond the size are ignored
        {3, 9, {3, 0, 2}},
        {0, 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetIntArray("ratings", c.defaultValue, c.size), c.expected) << "size " << c.size;
}

TEST_F(PlayerPrefsArraysTest, MissingKeysGiveTheDefaultEverywhere)
{
    EXPECT_EQ(GetFloatArray("bestTimes", 0.0f, 50), std::vector<float>(50, 0.0f));
    EXPECT_EQ(GetIntArray("ratings", 4, 3), (std::vector<int>{4, 4, 4}));
    // Reading with a default must not create the key.
    EXPECT_FALSE(PlayerPrefs::HasKey("bestTimes"));
}

TEST_F(PlayerPrefsArraysTest, AnArrayThatCannotBeWrittenIsRefusedAndTheKeyKeepsItsText)
{
    // Both keys hold a text first, so a refused write can be told from one that cleared or
    // replaced it.
    PlayerPrefs::SetString("ratings", "1;2");
    PlayerPrefs::SetString("bestTimes", "8.5");
    EXPECT_FALSE(SetIntArray("ratings", IntArray({}))) << "an empty array has no last value";
    EXPECT_FALSE(SetIntArray("ratings", nullptr));
    EXPECT_FALSE(SetFloatArray("bestTimes", FloatArray({})));
    EXPECT_EQ(PlayerPrefs::GetString("ratings"), "1;2");
    EXPECT_EQ(PlayerPrefs::GetString("bestTimes"), "8.5");
}

TEST_F(PlayerPrefsArraysTest, FloatsRoundTripInTheInvariantCultureUnderAGermanOne)
{
    ScopedCulture german("de-DE");
    float sample = 1.5f;
    // Proves the setup: if 1.5 still printed with a point here, the checks below would pass
    // without testing anything.
    ASSERT_EQ(MonoStringToStd(mono_object_to_string(
                  mono_value_box(mono_domain_get(), mono_get_single_class(), &sample), nullptr)),
              "1,5")
        << "the culture is in force";

    // 12.34, 0.1 and 59.99 have no exact binary form, so the exact comparison after reading holds
    // only if the text keeps enough digits to give the same float.
    const std::vector<float> times = {1.5f, 12.34f, 0.1f, 59.99f, 0.0f};
    ASSERT_TRUE(SetFloatArray("bestTimes", FloatArray(times)));
    EXPECT_EQ(PlayerPrefs::GetString("bestTimes"), "1.5;12.34;0.1;59.99;0");
    EXPECT_EQ(GetFloatArray("bestTimes", 0.0f, 5), times);
    // A text written by hand the same way reads the same.
    PlayerPrefs::SetString("bestTimes", "2.25;1000.5");
    // In German the point separates thousands, so a parse by the thread's culture could take 2.25
    // for 225.
    EXPECT_EQ(GetFloatArray("bestTimes", 0.0f, 2), (std::vector<float>{2.25f, 1000.5f}));
}

TEST_F(PlayerPrefsArraysTest, APieceThatIsNotANumberGivesItsDefaultWithAWarning)
{
    struct Case
    {
        const char* text;
        std::vector<int> expected;
        int warnings;
    };
    // Every row reads four values with 9 as the default, a number in none of the texts, so each 9
    // marks a fallback. In "3;x;2" index 1 is damaged and warns, while index 3 is past the end and
    // takes the default silently. "3;;2;" splits into four pieces, two of them empty, hence two
    // warnings. The junk in the fifth piece lies beyond the size and is not reported.
    const Case cases[] = {
        {"3;x;2", {3, 9, 2, 9}, 1},
        {"3;;2;", {3, 9, 2, 9}, 2}, // empty pieces
        {"", {9, 9, 9, 9}, 1},      // one empty piece
        {"1;2;3;4;junk", {1, 2, 3, 4}, 0},
        {"2147483648;-1", {9, -1, 9, 9}, 1}, // beyond an int
    };
    for (const Case& c : cases)
    {
        // A new capture for each row keeps one row's warnings out of the next row's count.
        LogEntryCapture log;
        PlayerPrefs::SetString("ratings", c.text);
        EXPECT_EQ(GetIntArray("ratings", 9, 4), c.expected) << c.text;
        int warnings = 0;
        // Counts only warnings that name the key in quotes, so other log entries do not disturb
        // the number.
        for (const CapturedLogEntry& entry : log.Entries())
            if (LogTypeForMode(entry.mode) == kLogTypeWarning &&
                entry.message.find("\"ratings\"") != std::string::npos)
                ++warnings;
        EXPECT_EQ(warnings, c.warnings) << c.text;
    }

    // The comma is the invariant culture's thousands separator, so a lenient parse would make 15
    // of "1,5". The expected 0 shows that such a piece counts as damaged.
    PlayerPrefs::SetString("bestTimes", "8.5;1,5;nan?");
    LogEntryCapture log;
    EXPECT_EQ(GetFloatArray("bestTimes", 0.0f, 3), (std::vector<float>{8.5f, 0.0f, 0.0f}));
}
} // namespace
