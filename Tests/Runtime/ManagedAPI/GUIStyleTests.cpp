// Styles, their states and settings, and skins as scripts use them
// (Tests/Runtime/Mono/Scripts/GUIStyleCalls.cs): a new style's values, what
// copies them into the native record and what does not, the line height,
// the text cursor's blink, and finding styles in a skin.

#include "Runtime/Export/ScriptingRecords.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Tests/Runtime/Mono/ScriptBehaviourFixture.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/TestSupport/TestBitmapFont.h"

#include <string>

namespace
{
// Drives styles and skins through static methods of the script class GUIStyleCalls, then checks
// either the text they return or the native record behind the managed style. Call reaches the
// script, Record reaches the native side, and NewSkin supplies a skin with a live managed
// instance. Several tests write 99 into the record's alignment and look whether a later managed
// change overwrites it, which shows if the whole record was applied again. The tests that replace
// the clock, the time manager or the default font change global state, which has to be put back
// before the next test.
class GUIStyleScripts : public ScriptBehaviourTest
{
protected:
    void SetUp() override
    {
        ScriptBehaviourTest::SetUp();
        RebuildClassIDTables();
        font = TestBitmapFont::MakeFont();
    }

    void TearDown() override
    {
        // The default font is global and the test that applies a skin leaves this fixture's font
        // there, so it is cleared before the base class tears down.
        GUIStyle::SetDefaultFont(nullptr);
        ScriptBehaviourTest::TearDown();
    }

    static MonoObject* Call(const char* method, void** arguments = nullptr)
    {
        return CallStaticMonoMethodNoOut(TestMethod("GUIStyleCalls", method), arguments);
    }

    static GUIStyle& Record(MonoObject* style)
    {
        // The managed style is read through its native twin, ScriptingGUIStyle. The result is a
        // reference into the live record, so a test can also write to it without the managed side
        // noticing.
        return *reinterpret_cast<ScriptingGUIStyle*>(style)->record;
    }

    // A skin asset as the engine loads one: a script behaviour whose script
    // is the engine's GUISkin.
    static MonoObject* NewSkin() { return NewSkinBehaviour()->GetInstance(); }

    static MonoBehaviour* NewSkinBehaviour()
    {
        auto* script = CreateObjectFromCode<MonoScript>();
        script->Init("GUISkin", "QueltEngine", "QueltEngine.dll", false);
        script->SetName("GUISkin");
        // EXPECT is used in this helper because the ASSERT macros of Google Test return without a
        // value and so compile only in functions returning void. A failure here is recorded, but
        // the helper carries on.
        EXPECT_TRUE(script->Rebuild());
        auto* skin = static_cast<MonoBehaviour*>(
            Object::CreateByClassID(ClassID_MonoBehaviour, 0, nullptr, kCreateObjectDefault));
        skin->SetupScript(script);
        skin->SetName("TestSkin");
        // The managed instance must exist once the script is set up, because NewSkin hands that
        // instance straight to the tests.
        EXPECT_NE(skin->GetInstance(), nullptr);
        return skin;
    }

    Font* font = nullptr;
};

TEST_F(GUIStyleScripts, ANewStyleHasItsDefaultsAndItsRecordIsApplied)
{
    MonoObject* style = Call("NewStyle");
    void* arguments[] = {style};
    EXPECT_EQ(Text(Call("Defaults", arguments)), "True False Clip False ''");
    const GUIStyle& record = Record(style);
    // The script's default clipping reads Clip, which is 1 in the record, so this value shows that
    // creating the style already applied it.
    EXPECT_EQ(record.m_Clipping, 1) << "the native record starts at 0 until applied";
    for (const GUIStyleState& state : record.m_States)
    {
        EXPECT_EQ(state.textColor, ColorRGBAf(0, 0, 0, 1));
        EXPECT_EQ(state.background.GetInstanceID(), 0);
    }
    EXPECT_EQ(record.m_Font.GetInstanceID(), 0);
}

TEST_F(GUIStyleScripts, EveryValueReachesItsNativeField)
{
    auto* image = CreateObjectFromCode<Texture2D>();
    MonoObject* style = Call("NewStyle");
    void* arguments[] = {style, ObjectToMonoObject(font), ObjectToMonoObject(image)};
    Call("Fill", arguments);
    const GUIStyle& record = Record(style);
    for (int i = 0; i < 8; ++i)
    {
        // The red part tells the eight states apart: state 4 must have 4 / 8 = 0.5. Only odd
        // states carry the image, so a state written to its neighbour's place fails on the
        // background as well.
        EXPECT_EQ(record.m_States[i].textColor, ColorRGBAf(i / 8.0f, 0, 1, 1)) << i;
        EXPECT_EQ(record.m_States[i].background.GetInstanceID(), i % 2 ? image->GetInstanceID() : 0) << i;
    }
    EXPECT_EQ(record.m_Border.left, 1);
    EXPECT_EQ(record.m_Border.bottom, 2);
    EXPECT_EQ(record.m_Padding.right, 3);
    EXPECT_EQ(record.m_Margin.top, 4);
    EXPECT_EQ(record.m_Overflow.left, 5);
    EXPECT_EQ(record.m_Font.GetInstanceID(), font->GetInstanceID());
    EXPECT_EQ(record.m_ImagePosition, GUIStyle::kTextOnly);
    EXPECT_EQ(record.m_Alignment, 5);
    EXPECT_TRUE(record.m_WordWrap);
    EXPECT_EQ(record.m_Clipping, 0);
    EXPECT_EQ(record.m_ContentOffset, Vector2f(6, 7));
    EXPECT_EQ(record.m_ClipOffset, Vector2f(8, 9));
    EXPECT_EQ(record.m_FixedWidth, 10.0f);
    EXPECT_EQ(record.m_FixedHeight, 11.0f);
    EXPECT_EQ(record.m_FontSize, 12);
    EXPECT_EQ(record.m_FontStyle, 2);
}

TEST_F(GUIStyleScripts, ChangesReapplyTheRecordExceptTheNameAndAStateOfNoStyle)
{
    struct Row
    {
        const char* change;
        bool reapplies;
    };
    const Row rows[] = {
        {"name", false},  {"lone", false},  {"font", true},   {"padding", true},
        {"state0", true}, {"state1", true}, {"state2", true}, {"state3", true},
        {"state4", true}, {"state5", true}, {"state6", true}, {"state7", true},
    };
    for (const Row& row : rows)
    {
        MonoObject* style = Call("NewStyle");
        // A mark only a new apply overwrites.
        Record(style).m_Alignment = 99;
        void* arguments[] = {style, CreateMonoString(row.change), ObjectToMonoObject(font)};
        Call("Change", arguments);
        // A new apply copies the managed alignment, still 0, over the mark. Where 99 survives, as
        // for the name or a state belonging to no style, the change did not touch the record.
        EXPECT_EQ(Record(style).m_Alignment, row.reapplies ? 0 : 99) << row.change;
    }
}

TEST_F(GUIStyleScripts, ContentRecordsHashTheirTextAndShareTemporaries)
{
    EXPECT_EQ(Text(Call("Contents")), "True True 0 0 True two kept 0 3 True z ''");
}

TEST_F(GUIStyleScripts, TheLineHeightRoundsHalvesToEven)
{
    const struct
    {
        float spacing;
        float expected;
    } rows[] = {{14.5f, 14.0f}, {15.5f, 16.0f}, {14.25f, 14.0f}, {14.75f, 15.0f}};
    for (const auto& row : rows)
    {
        // The spacing is set before the style is made and asked for its height. Halves go to the
        // even neighbour, so 14.5 falls to 14 while 15.5 rises to 16; plain rounding up would give
        // 15 for the first.
        font->m_LineSpacing = row.spacing;
        void* arguments[] = {Call("NewStyle"), ObjectToMonoObject(font)};
        MonoObject* height = Call("LineHeight", arguments);
        ASSERT_NE(height, nullptr);
        EXPECT_EQ(*static_cast<float*>(mono_object_unbox(height)), row.expected) << row.spacing;
    }
}

TEST_F(GUIStyleScripts, TheFlashSpeedIsThePlatformsWhenNegativeOrNotANumber)
{
    EXPECT_EQ(Text(Call("FlashSpeeds")), "2 0 3 2");
}

TEST_F(GUIStyleScripts, TheCursorBlinksWithTheFlashSpeedAndNeverAtZero)
{
    // Static storage lets the lambda read the clock without a capture, and the loop below moves
    // time by assigning to it.
    static double s_Clock = 0.0;
    s_Clock = 100.0;
    TimeManager::SetClock([] { return s_Clock; });
    GameManager* savedTime = GetManagerPtrFromTable(kManagerTimeManager);
    auto* time = CreateObjectFromCode<TimeManager>();
    // The table entry is swapped for a manager created under the fake clock. The saved pointer
    // goes back after the loop, and the loop uses only EXPECT, so a wrong colour does not skip
    // that step.
    SetManagerPtrInTable(kManagerTimeManager, time);
    // This is the clock value at which the time since startup is zero. Setting the clock to start
    // plus 10 therefore makes the manager report 10 seconds, wherever its own origin lies.
    const double start = 100.0 - time->GetRealtimeSinceStartup();
    MonoObject* skin = NewSkin();
    const struct
    {
        // The speed acts as a period in seconds, and the cursor shows in the first half of it. At
        // 10 seconds a period of 3 leaves 1, a phase of 1/3, so the colour shows; a period of 4
        // leaves 2, a phase of 1/2, so the cursor is transparent.
        double sinceStart; // no dispatcher: the last input was at 0
        float speed;
        const char* color;
    } rows[] = {
        {10.0, 0.0f, "0.5,0.25,1,1"},                                // never blinks
        {11.0, 0.0f, "0.5,0.25,1,1"},  {10.0, 3.0f, "0.5,0.25,1,1"}, // phase 1/3
        {10.0, 4.0f, "0,0,0,0"},                                     // phase 1/2
        {10.0, -1.0f, "0.5,0.25,1,1"},                               // the platform's 2: phase 0
        {11.0, -1.0f, "0,0,0,0"},                                    // phase 1/2
    };
    for (const auto& row : rows)
    {
        s_Clock = start + row.sinceStart;
        float speed = row.speed;
        void* arguments[] = {skin, &speed};
        EXPECT_EQ(Text(Call("CursorColorAt", arguments)), row.color) << row.sinceStart << " " << row.speed;
    }
    SetManagerPtrInTable(kManagerTimeManager, savedTime);
    TimeManager::SetClock(nullptr);
}

TEST_F(GUIStyleScripts, CustomStylesAreFoundInAnyCaseAndSlotsOnlyByTheirLowerCaseName)
{
    MonoObject* skin = NewSkin();
    MonoArray* names = mono_array_new(mono_domain_get(), mono_get_string_class(), 3);
    const char* custom[] = {"MyStyle", "Other", "BUTTON"};
    for (int i = 0; i < 3; ++i)
        mono_array_setref(names, i, CreateMonoString(custom[i]));
    void* add[] = {skin, names};
    Call("AddCustomStyles", add);
    const struct
    {
        const char* name;
        // Custom results are numbered from 1 in the order added, so mystyle gives custom1 although
        // it was added as MyStyle. BUTTON comes third, so looking up button gives custom3 and not
        // the skin's own slot.
        const char* found;
    } rows[] =
        {
            {"MyStyle", "custom1"},       {"mystyle", "custom1"}, {"MYSTYLE", "custom1"},
            {"other", "custom2"},         {"label", "label"},     {"Label", "label"},
            {"button", "custom3"}, // a custom style replaces the slot
            {"scrollview", "scrollview"}, {"missing", "null"},    {"", "null"},
        };
    for (const auto& row : rows)
    {
        void* arguments[] = {skin, CreateMonoString(row.name)};
        EXPECT_EQ(Text(Call("Find", arguments)), row.found) << row.name;
    }
}

TEST_F(GUIStyleScripts, IndexingFillsEmptySlotsUnderFixedNamesOnceForAllLookUps)
{
    MonoObject* skin = NewSkin();
    void* arguments[] = {skin};
    EXPECT_EQ(Text(Call("SlotNames", arguments)),
              "box button toggle label textfield textarea window horizontalslider horizontalsliderthumb "
              "verticalslider verticalsliderthumb horizontalscrollbar horizontalscrollbarthumb "
              "horizontalscrollbarleftbutton horizontalscrollbarrightbutton verticalscrollbar "
              "verticalscrollbarthumb verticalscrollbarupbutton verticalscrollbardownbutton scrollview");
    EXPECT_EQ(Text(Call("CacheBuiltOnce", arguments)), "True False");
}

TEST_F(GUIStyleScripts, AMissingStyleWarnsOnEveryCallAndAnswersTheRedErrorStyle)
{
    MonoObject* skin = NewSkin();
    // Capture begins after the skin exists, so messages from creating it cannot enter the warning
    // count.
    LogEntryCapture log;
    void* arguments[] = {skin, CreateMonoString("Nowhere")};
    EXPECT_EQ(Text(Call("Missing", arguments)), "RGBA(1.000, 0.000, 0.000, 1.000) True True");
    int warnings = 0;
    for (const CapturedLogEntry& entry : log.Entries())
    {
        EXPECT_NE(entry.message.find("Nowhere"), std::string::npos) << entry.message;
        EXPECT_NE(entry.message.find("TestSkin"), std::string::npos) << entry.message;
        EXPECT_EQ(entry.mode, kLogModeScriptWarning);
        ++warnings;
    }
    // The single Missing call must leave two warnings, so a missing name may not fall silent after
    // its first report.
    EXPECT_EQ(warnings, 2);
}

TEST_F(GUIStyleScripts, ASkinWhoseObjectIsGoneFindsNothingAndSaysSo)
{
    MonoObject* skin = NewSkin();
    // Only the native object is deleted; the managed skin stays in hand and is then searched. The
    // look-up must answer null with one logged error, even for label, which a live skin finds.
    DeleteObject(MonoObjectToObject(skin));
    LogEntryCapture log;
    void* arguments[] = {skin, CreateMonoString("label")};
    EXPECT_EQ(Text(Call("Find", arguments)), "null");
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].mode, kLogModeScriptErrorLog);
}

TEST_F(GUIStyleScripts, ApplyingASkinMakesItCurrentWithItsFontAndTellsTheCallback)
{
    MonoObject* skin = NewSkin();
    void* arguments[] = {skin, ObjectToMonoObject(font)};
    EXPECT_EQ(Text(Call("ApplyAsCurrent", arguments)), "1 True");
    EXPECT_EQ(GetDefaultGUIFontID(), font->GetInstanceID());
}
TEST_F(GUIStyleScripts, ASkinAssetReadBackHasItsValuesAndItsStylesApplied)
{
    MonoBehaviour* source = NewSkinBehaviour();
    void* fill[] = {source->GetInstance(), ObjectToMonoObject(font)};
    Call("FillSkin", fill);
    const Bytes bytes = WriteObjectBytes(*source);

    auto* copy = static_cast<MonoBehaviour*>(
        Object::CreateByClassID(ClassID_MonoBehaviour, 0, nullptr, kCreateObjectDefault));
    // Starting from true means the read itself has to clear the flag; a read that never wrote it
    // would fail the check below.
    bool error = true;
    // The copy gets no SetupScript call, so its script and instance must come from the bytes. The
    // returned count must equal the full length, which shows that nothing was left unread.
    EXPECT_EQ(ByteStream(bytes).ReadObject(*copy, 0, &error), static_cast<int>(bytes.size()));
    EXPECT_FALSE(error);
    ASSERT_NE(copy->GetInstance(), nullptr);
    EXPECT_EQ(WriteObjectBytes(*copy), bytes) << "writing the copy gives the same bytes";
    void* skin[] = {copy->GetInstance()};
    EXPECT_EQ(Text(Call("ShowSkin", skin)),
              "True 13 RGBA(0.250, 0.500, 0.750, 1.000) 4 MiddleCenter RGBA(0.000, 1.000, 0.000, 1.000) 0");

    // The read ran each style's Apply: the native record has the values read
    // and the style owns its parts again.
    MonoObject* button = Call("Button", skin);
    ASSERT_NE(button, nullptr);
    // The first entry of fill is the source's instance, so this compares the copy's button with
    // the source's.
    EXPECT_NE(button, Call("Button", fill)) << "a style of its own";
    GUIStyle& record = Record(button);
    EXPECT_EQ(record.m_FontSize, 13);
    EXPECT_EQ(record.m_Padding.left, 4);
    EXPECT_EQ(record.m_States[0].textColor, ColorRGBAf(0.25f, 0.5f, 0.75f, 1));
    EXPECT_EQ(record.m_Font.GetInstanceID(), font->GetInstanceID());
    // The mark must disappear when state0 changes. That happens only if the state read from the
    // bytes is linked to this button, since a state of no style leaves the record alone.
    record.m_Alignment = 99;
    void* change[] = {button, CreateMonoString("state0"), ObjectToMonoObject(font)};
    Call("Change", change);
    EXPECT_EQ(record.m_Alignment, 0) << "the read state re-applies its style";
}
} // namespace
