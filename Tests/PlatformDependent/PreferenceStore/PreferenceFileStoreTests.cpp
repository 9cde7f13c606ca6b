/*
 * Checks a store that keeps preferences in memory and in a text file of one tab-separated record
 * per line, closed by an end line with the record count. The format tests go straight through
 * Serialize and Parse; the others build a store on a path in a temporary folder, where
 * constructing it loads the file, setters change memory and Synchronize writes. Reopening the same
 * path plays the part of a restart. Console captures must be in place before the step whose
 * message is checked. Two tests change state of the whole process (the file-size limit with its
 * signal, the environment with the preferences folder) and put it back afterwards.
 */
#include "PlatformDependent/PreferenceStore/PreferenceFileStore.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/FileTextOnTheConsole.h"
#include "Tests/TestSupport/ReadOnlyFolder.h"
#include "Tests/TestSupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <sys/resource.h>

namespace
{
namespace fs = std::filesystem;

// Reads in binary so that control bytes and line ends compare exactly. A file that cannot be
// opened gives "", the same as an empty one, so where that matters a test must check existence
// separately.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces what the file held. The stream closes on return, so a store opened next sees all the
// bytes. The parent folder must exist already, and a failed write is not reported.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Folders are listed as well as files. The names are sorted because directory_iterator promises no
// order, and the callers compare whole lists.
std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Sets the kind together with its matching field, so a value built here can be compared with one
// the store has read.
PreferenceValue Int(int v)
{
    PreferenceValue value;
    value.kind = PreferenceValue::kInt;
    value.intValue = v;
    return value;
}

PreferenceValue Float(float v)
{
    PreferenceValue value;
    value.kind = PreferenceValue::kFloat;
    value.floatValue = v;
    return value;
}

PreferenceValue String(const std::string& v)
{
    PreferenceValue value;
    value.kind = PreferenceValue::kString;
    value.stringValue = v;
    return value;
}

// Stores value under key through the setter of its kind.
void Set(PreferenceFileStore& store, const std::string& key, const PreferenceValue& value)
{
    // What is neither an int nor a float is taken as a string. The setters' answers are dropped,
    // so a refused value shows up only in a later comparison of the values.
    if (value.kind == PreferenceValue::kInt)
        store.SetInt(key, value.intValue);
    else if (value.kind == PreferenceValue::kFloat)
        store.SetFloat(key, value.floatValue);
    else
        store.SetString(key, value.stringValue);
}

// Keys and values that exercise every escape of the format.
PreferenceMap AwkwardValues()
{
    PreferenceMap values;
    values[""] = String("empty key");
    values["tab\tkey"] = Int(INT_MIN);
    values["line\nbreak\r"] = Int(INT_MAX);
    // The backslash before the t is a real character here. A writer that did not double it would
    // have the reader turn the pair into a tab.
    values["back\\slash \\t not an escape"] = String("\\x41 stays as written");
    // The lengths 8 and 6 are needed because std::string would otherwise stop at the embedded nul
    // and leave "nul" and "a". They must be changed along with the literals.
    values[std::string("nul\0byte", 8)] = String(std::string("a\0b\x01\x7F\x1F", 6));
    values["caf\xC3\xA9"] = String("\xE2\x9C\x93 done");
    values["QueltGraphicsQuality"] = Int(3);
    // Rounds to the smallest subnormal float, so it is lost if writing or reading flushes tiny
    // numbers to zero.
    values["float tiny"] = Float(1e-45f);
    values["float inf"] = Float(-std::numeric_limits<float>::infinity());
    // One third has no exact decimal form; a float may need nine significant digits to come back
    // bit for bit.
    values["float third"] = Float(1.0f / 3.0f);
    // The reader must tell this key from the closing line by the kind field that comes before it
    // in a record.
    values["end"] = String("a key named like the end line");
    values["empty"] = String("");
    values["long"] = String(std::string(100000, 'x'));
    return values;
}

TEST(PreferenceFileFormat, WritesReadableLines)
{
    PreferenceMap values;
    values["Screenmanager Resolution Width"] = Int(480);
    values["sensitivity"] = Float(0.75f);
    values["name"] = String("Ann\tB\\");
    // Records come out in byte order of their keys, not in the order they were set: capital S
    // sorts before n and s. The tab in the name becomes a backslash and a t, its backslash is
    // doubled, and the last line counts the three records.
    EXPECT_EQ(PreferenceFileStore::Serialize(values), "QueltPreferences\t1\n"
                                                      "i\tScreenmanager Resolution Width\t480\n"
                                                      "s\tname\tAnn\\tB\\\\\n"
                                                      "f\tsensitivity\t0.75\n"
                                                      "end\t3\n");
}

TEST(PreferenceFileFormat, EveryKeyAndValueRoundTrips)
{
    PreferenceMap values = AwkwardValues();
    PreferenceMap back;
    PreferenceFileProblems problems =
        PreferenceFileStore::Parse(PreferenceFileStore::Serialize(values), back);
    // Both checks are needed: equal maps alone would let a sound file be reported as damaged, and
    // a silent parse alone would let a value change.
    EXPECT_FALSE(problems.Any()) << problems.Describe();
    EXPECT_EQ(back, values);
}

// One damaged file and what must come of it; the cases run through a single loop that loads,
// checks and saves.
struct DamageCase
{
    const char* name;
    std::string bytes;
    // Listed in the order of the store's map, since the test compares the whole list.
    std::vector<std::string> keptKeys;
    // A part of the console report, not all of it, so a case can pin down just the words that
    // matter.
    const char* described;
};

std::vector<DamageCase> DamageCases()
{
    // Three records and a matching count. The cut and appended cases are derived from this text,
    // so changing it moves their cut points.
    const std::string good = "QueltPreferences\t1\ni\ta\t1\ni\tb\t2\ns\tc\tthree\nend\t3\n";
    // The first cut leaves "th" of "three": a possible string value, yet the record is refused
    // because its line never ends. The second cut falls between lines, so just the missing end
    // line gives it away. 2147483648 is one more than INT_MAX. In the duplicate case three records
    // match the count of 3 though two keys remain. Wherever key a is kept it must be the integer
    // 1, because the test below checks that value.
    return {
        {"cut inside a record", good.substr(0, good.find("three") + 2), {"a", "b"}, "unreadable line"},
        {"cut at a line end", good.substr(0, good.find("s\tc")), {"a", "b"}, "no end line"},
        {"bad middle line",
         "QueltPreferences\t1\ni\ta\t1\ni\tb\tnot a number\ns\tc\tthree\nend\t3\n",
         {"a", "c"},
         "1 unreadable line from line 3"},
        {"unknown kind", "QueltPreferences\t1\nq\ta\t1\ni\tb\t2\nend\t2\n", {"b"}, "unreadable"},
        {"integer out of range",
         "QueltPreferences\t1\ni\ta\t2147483648\ni\tb\t2\nend\t2\n",
         {"b"},
         "unreadable"},
        {"float with trailing text",
         "QueltPreferences\t1\nf\ta\t1.5x\ni\tb\t2\nend\t2\n",
         {"b"},
         "unreadable"},
        {"bad escape",
         "QueltPreferences\t1\ns\ta\tbad\\q\ns\tb\thalf\\x4\ni\tc\t3\nend\t3\n",
         {"c"},
         "2 unreadable"},
        {"extra field", "QueltPreferences\t1\ni\ta\t1\textra\ni\tb\t2\nend\t2\n", {"b"}, "unreadable"},
        {"raw control byte", "QueltPreferences\t1\ns\ta\tbell\x07\ni\tb\t2\nend\t2\n", {"b"}, "unreadable"},
        {"wrong count", "QueltPreferences\t1\ni\ta\t1\nend\t5\n", {"a"}, "count"},
        {"duplicate key, count matching",
         "QueltPreferences\t1\ni\ta\t1\ni\tb\t2\ni\tb\t5\nend\t3\n",
         {"a", "b"},
         "1 duplicate key (the last one is kept)"},
        {"data after end", good + "i\tz\t9\n", {"a", "b", "c"}, "after the end"},
        {"missing header", "i\ta\t1\ni\tb\t2\nend\t2\n", {"a", "b"}, "first line"},
        {"newer version", "QueltPreferences\t2\ni\ta\t1\nend\t1\n", {"a"}, "first line"},
        {"empty file", "", {}, "first line"},
        {"binary garbage", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), {}, "first line"},
        {"blank lines", "QueltPreferences\t1\n\ni\ta\t1\n\nend\t1\n", {"a"}, "2 unreadable"},
    };
}

TEST(PreferenceFileStoreDamage, KeepsWhatCanBeReadAndReportsOnce)
{
    for (const DamageCase& c : DamageCases())
    {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case keeps the set-aside name at plain ".damaged"; a copy left
        // by an earlier case would push it to a numbered one.
        TemporaryFolder folder;
        const std::string path = folder / "Preferences.txt";
        WriteFile(path, c.bytes);

        // Must come before the store, which loads and reports in its constructor.
        ConsoleCapture console;
        PreferenceFileStore store(path);
        EXPECT_EQ(store.GetLoadState(), PreferenceFileStore::kDamaged);
        EXPECT_TRUE(console.Contains("are damaged (")) << console.Text();
        EXPECT_TRUE(console.Contains(path)) << "the report names the file";
        EXPECT_TRUE(console.Contains(c.described)) << console.Text();

        std::vector<std::string> keys;
        for (const auto& entry : store.GetValues())
            keys.push_back(entry.first);
        EXPECT_EQ(keys, c.keptKeys);
        if (!keys.empty() && keys[0] == "a")
        {
            // GetText gives an integer as its decimal text, so this works without knowing the
            // key's kind.
            std::string text;
            EXPECT_TRUE(store.GetText("a", text));
            EXPECT_EQ(text, "1") << "kept values keep their contents";
        }

        // The next write sets the damaged file aside and writes a sound one.
        EXPECT_TRUE(store.Synchronize());
        // No key was set since loading, so a damaged load alone is enough to make Synchronize
        // write. The copy must hold the original bytes, including the parts that could not be
        // read.
        EXPECT_EQ(ReadFile(path + ".damaged"), c.bytes);
        PreferenceFileStore reread(path);
        // Holds even when no key could be kept: the new file then has no records but is still a
        // sound one.
        EXPECT_EQ(reread.GetLoadState(), PreferenceFileStore::kLoaded);
        EXPECT_EQ(reread.GetValues(), store.GetValues());
    }
}

// Nothing is saved here, so the folder stays where it is; the next test covers what a save does
// with it.
TEST(PreferenceFileStoreDamage, AFolderWhereTheFileShouldBeIsReportedAndNotReplaced)
{
    TemporaryFolder folder;
    const std::string path = folder / "Preferences.txt";
    fs::create_directory(path);
    ConsoleCapture console;
    PreferenceFileStore store(path);
    EXPECT_EQ(store.GetLoadState(), PreferenceFileStore::kUnreadable);
    EXPECT_TRUE(console.Contains("not a readable file")) << console.Text();
    store.SetInt("a", 1);
    EXPECT_EQ(store.GetValues().size(), 1u) << "the store still works in memory";
}

// A file that cannot be used (damaged, a folder, too large) goes aside at the
// first save under a name no earlier copy has, and a line says where it
// went; earlier copies stay.
TEST(PreferenceFileStoreDamage, TheFileSetAsideAtTheFirstSaveIsNamedAndNeverOverwritesACopy)
{
    const struct
    {
        const char* name;
        std::function<void(const std::string&)> make;
    } files[] = {
        {"damaged", [](const std::string& p) { WriteFile(p, "QueltPreferences\t1\ni\ta\t1\n"); }},
        {"a folder", [](const std::string& p) { fs::create_directories(p + "/inside"); }},
    };
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.name);
        TemporaryFolder folder;
        const std::string path = folder / "Preferences.txt";
        // Takes the first free name, so the file has to go to ".damaged.2" and this copy must
        // survive.
        WriteFile(path + ".damaged", "an earlier copy");
        file.make(path);
        PreferenceFileStore store(path);
        // Starts after loading, so the damage report is left out and just the lines of the save
        // are counted.
        ConsoleCapture console;
        store.SetInt("b", 2);
        EXPECT_TRUE(store.Synchronize());
        EXPECT_EQ(console.Count("kept as " + path + ".damaged.2"), 1u) << console.Text();
        EXPECT_TRUE(console.Contains("The preferences file " + path)) << console.Text();
        EXPECT_EQ(ReadFile(path + ".damaged"), "an earlier copy");
        // Checks existence and not contents, because one of the two cases sets aside a folder.
        EXPECT_TRUE(fs::exists(path + ".damaged.2"));
        // The first save has put a sound file at the path, so the second finds nothing to set
        // aside and must stay silent.
        console.Clear();
        store.SetInt("b", 3);
        EXPECT_TRUE(store.Synchronize());
        EXPECT_EQ(console.Text(), "") << "said once";
    }
}

// The user-data folder may lie under a name of anyone's bytes: the lines
// about its preferences file show it escaped.
TEST(PreferenceFileStoreDamage, TheFilesPathIsShownEscaped)
{
    // The preferences file in a folder of the name, made by make (given its
    // path), then loaded and saved, and saved again at the quit, which
    // answers what it could not save.
    const auto loadAndSave = [](const std::string& folder, const std::string& name,
                                const std::function<void(const std::string&)>& make)
    {
        const std::string path = folder + "/" + name + "/Preferences.txt";
        fs::create_directories(folder + "/" + name);
        make(path);
        PreferenceFileStore store(path);
        store.SetInt("b", 2);
        store.Synchronize();
        // A different value is needed: setting 2 again would be no change and would leave the quit
        // nothing to save.
        store.SetInt("b", 3);
        return store.SynchronizeAtQuit();
    };
    // The header and the record are fine; the missing end line is what makes the file damaged.
    const auto damaged = [](const std::string& path) { WriteFile(path, "QueltPreferences\t1\ni\ta\t1\n"); };
    const auto row = [&](const char* what, const char* before, std::function<void(const std::string&)> make)
    {
        // Captures by copy because the inner function is called after row has returned, when its
        // parameters are gone.
        return FileTextLine::Printable(what, before,
                                       [=](const std::string& folder, const std::string& name)
                                       { return loadAndSave(folder, name, make); });
    };
    ExpectFileTextShownEscapedAndShort({
        row("a damaged file", "Saved preferences at @/", damaged),
        row("a folder in its place", "Saved preferences at @/",
            [](const std::string& path) { fs::create_directory(path); }),
        row("a damaged file set aside", "is kept as @/", damaged),
        row("a folder that cannot be made", "Could not save preferences to @/",
            [](const std::string& path)
            {
                // The caller has just made this folder, so it must be removed before a plain file
                // can take its name. Creating the folder at the save then fails.
                fs::remove_all(fs::path(path).parent_path());
                WriteFile(fs::path(path).parent_path().string(), "a file where the folder should be");
            }),
        FileTextLine::Printable(
            "a damaged file that cannot be set aside", "Could not keep the damaged preferences file @/",
            [&](const std::string& folder, const std::string& name)
            {
                const std::string path = folder + "/" + name + "/Preferences.txt";
                fs::create_directories(folder + "/" + name);
                damaged(path);
                PreferenceFileStore store(path);
                store.SetInt("b", 2);
                // Comes after the damaged file is written and loaded, since neither that file nor
                // a renamed copy can be added once the folder is read-only.
                ReadOnlyFolder readOnly(folder + "/" + name);
                EXPECT_TRUE(readOnly.IsEffective()) << "cannot make a folder read-only here";
                store.Synchronize();
                return std::string();
            }),
    });
}

// Seeded mutations of a sound file: reading never fails hard, and whatever it
// keeps is itself a sound set of values (writes and reads back unchanged).
TEST(PreferenceFileStoreDamage, MutatedFilesReadIntoSoundValues)
{
    const std::string good = PreferenceFileStore::Serialize(AwkwardValues());
    // A fixed seed gives the same edits on each run, so the round number in a failure message is
    // enough to reproduce it.
    std::mt19937 random(1234);
    for (int round = 0; round < 3000; ++round)
    {
        std::string bytes = good;
        int edits = 1 + static_cast<int>(random() % 4);
        // An edit may leave no bytes at all; stopping then avoids a remainder by zero when the
        // next position is drawn.
        for (int e = 0; e < edits && !bytes.empty(); ++e)
        {
            size_t at = random() % bytes.size();
            switch (random() % 4)
            {
            case 0:
                bytes[at] = static_cast<char>(random());
                break;
            case 1:
                // May ask for more bytes than remain after the position; erase then stops at the
                // end of the string.
                bytes.erase(at, 1 + random() % 8);
                break;
            case 2:
                // Picks one of five characters: tab, line feed, backslash, x or 0. They are the
                // ones that split fields and lines or form escapes, so they upset the reader more
                // often than random bytes.
                bytes.insert(at, 1, "\t\n\\x0"[random() % 5]);
                break;
            case 3:
                // Cuts the file at the position, and position 0 empties it.
                bytes.resize(at);
                break;
            }
        }
        PreferenceMap kept;
        // The problems found here are ignored on purpose, because an edit inside a value can leave
        // a file that is still sound. What counts is that the kept values survive a second trip.
        PreferenceFileStore::Parse(bytes, kept);
        PreferenceMap back;
        PreferenceFileProblems problems =
            PreferenceFileStore::Parse(PreferenceFileStore::Serialize(kept), back);
        ASSERT_FALSE(problems.Any()) << "round " << round << ": " << problems.Describe();
        ASSERT_EQ(back, kept) << "round " << round;
    }
}

TEST(PreferenceFileStore, AllKindsSurviveARestart)
{
    TemporaryFolder folder;
    const std::string path = folder / "Preferences.txt";
    {
        // The inner block ends this store's life before the file is opened again, so the second
        // store can know the values from the disk alone.
        PreferenceFileStore store(path);
        EXPECT_EQ(store.GetLoadState(), PreferenceFileStore::kNoFile);
        for (const auto& [key, value] : AwkwardValues())
            Set(store, key, value);
        EXPECT_TRUE(store.Synchronize());
        EXPECT_FALSE(store.HasUnsavedChanges());
    }
    PreferenceFileStore store(path);
    EXPECT_EQ(store.GetLoadState(), PreferenceFileStore::kLoaded);
    EXPECT_EQ(store.GetValues(), AwkwardValues());
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"Preferences.txt"})
        << "no temporary file is left behind";
}

// Temporaries a killed save left go when the file is next loaded, before
// anything is saved, with a line; the damaged copy and other files stay, a
// user's file named like a temporary too.
TEST(PreferenceFileStore, LoadingRemovesTemporariesOfACutShortSave)
{
    TemporaryFolder folder;
    const std::string path = folder / "Preferences.txt";
    WriteFile(folder / "Preferences.txt.quelt-k3J9x0.tmp", "half a file");
    // Begins with the preferences file's name and ends in .tmp like the leftover above, but lacks
    // the .quelt- part, and so must stay.
    WriteFile(folder / "Preferences.txt.backup.tmp", "kept");
    WriteFile(folder / "Preferences.txt.damaged", "kept");
    WriteFile(folder / "Preferences.txt.old", "kept");
    ConsoleCapture console;
    PreferenceFileStore store(path);
    // The half-written temporary is not taken for the preferences: with no file at the path
    // itself, the store starts as if nothing had been saved.
    EXPECT_EQ(store.GetLoadState(), PreferenceFileStore::kNoFile);
    EXPECT_EQ(FolderEntries(folder.Path()),
              (std::vector<std::string>{"Preferences.txt.backup.tmp", "Preferences.txt.damaged",
                                        "Preferences.txt.old"}));
    EXPECT_EQ(console.Count("Removed " + (folder / "Preferences.txt.quelt-k3J9x0.tmp")), 1u)
        << console.Text();
}

TEST(PreferenceFileStore, DeletedKeysStayDeletedAfterARestart)
{
    TemporaryFolder folder;
    const std::string path = folder / "Preferences.txt";
    {
        PreferenceFileStore store(path);
        store.SetInt("keep", 1);
        store.SetInt("drop", 2);
        store.Synchronize();
        EXPECT_TRUE(store.DeleteKey("drop"));
        // The key is already gone, so the second call answers false; the change made by the first
        // is still waiting to be saved.
        EXPECT_FALSE(store.DeleteKey("drop"));
        EXPECT_TRUE(store.HasUnsavedChanges());
        store.Synchronize();
    }
    {
        PreferenceFileStore store(path);
        std::string text;
        EXPECT_TRUE(store.GetText("keep", text));
        EXPECT_FALSE(store.GetText("drop", text));
        store.DeleteAll();
        store.Synchronize();
    }
    PreferenceFileStore store(path);
    // Saving after DeleteAll leaves a file with no records, which loads as a sound file and not as
    // a missing one.
    EXPECT_EQ(store.GetLoadState(), PreferenceFileStore::kLoaded);
    EXPECT_TRUE(store.GetValues().empty());
}

// Setting a key to the value it holds (as start-up does with the screen's
// keys) is no change: nothing is counted and nothing is written; a value of
// another kind, or another value, is a change.
TEST(PreferenceFileStore, TheSameValueAgainIsNoChange)
{
    TemporaryFolder folder;
    const std::string path = folder / "Preferences.txt";
    const PreferenceMap saved = {{"width", Int(480)}, {"volume", Float(0.5f)}, {"name", String("ball")}};
    {
        PreferenceFileStore first(path);
        for (const auto& [key, value] : saved)
            Set(first, key, value);
        ASSERT_TRUE(first.Synchronize());
    }
    PreferenceFileStore store(path);
    // Taken after loading, so the checks compare differences and do not depend on what loading
    // itself counts.
    const std::uint64_t changes = store.GetChangeCount();
    for (const auto& [key, value] : saved)
        Set(store, key, value);
    EXPECT_EQ(store.GetChangeCount(), changes);
    EXPECT_FALSE(store.HasUnsavedChanges());
    // Swaps the file behind the store's back. If Synchronize wrote anything, this text would be
    // gone; it must answer true and leave the file alone.
    WriteFile(path, "not rewritten");
    EXPECT_TRUE(store.Synchronize());
    EXPECT_EQ(ReadFile(path), "not rewritten");
    WriteFile(path, "");

    // The rows build on one another: width goes from the int 480 to the int 320, then to the
    // string "320". That last step keeps the same text but changes the kind, so it must count as
    // one more change.
    const std::pair<const char*, PreferenceValue> changed[] = {
        {"width", Int(320)}, {"width", String("320")}, {"volume", Float(0.25f)}, {"name", String("")}};
    for (const auto& [key, value] : changed)
    {
        SCOPED_TRACE(key);
        const std::uint64_t before = store.GetChangeCount();
        Set(store, key, value);
        EXPECT_EQ(store.GetChangeCount(), before + 1);
        EXPECT_TRUE(store.HasUnsavedChanges());
    }
    ASSERT_TRUE(store.Synchronize());
    // The file was emptied above, so matching values prove that the save wrote the whole map and
    // not just the changed keys.
    EXPECT_EQ(PreferenceFileStore(path).GetValues(), store.GetValues());
}

TEST(PreferenceFileStoreWriteFailure, ReadOnlyFolderIsReportedAndTheOldFileStays)
{
    TemporaryFolder folder;
    const std::string path = folder / "Preferences.txt";
    PreferenceFileStore store(path);
    store.SetInt("level", 3);
    ASSERT_TRUE(store.Synchronize());
    const std::string before = ReadFile(path);

    store.SetInt("level", 4);
    {
        ReadOnlyFolder readOnly(folder.Path());
        // Permissions do not bind every user; for root the write would succeed and the checks
        // below would fail for no fault of the store.
        if (!readOnly.IsEffective())
            GTEST_SKIP() << "this machine cannot make a folder read-only";
        ConsoleCapture console;
        EXPECT_FALSE(store.Synchronize()) << "a failed write is not reported as success";
        EXPECT_TRUE(console.Contains("Could not save preferences to " + path)) << console.Text();
        EXPECT_TRUE(console.Contains("Permission denied")) << console.Text();
    }
    EXPECT_EQ(ReadFile(path), before);
    // Neither a temporary nor a set-aside copy may appear: the old file is sound and the new one
    // never took its place.
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"Preferences.txt"});
    EXPECT_TRUE(store.HasUnsavedChanges());
    std::string text;
    EXPECT_TRUE(store.GetText("level", text));
    EXPECT_EQ(text, "4") << "the value stays in memory";

    // The read-only guard has ended with its block, so the folder can be written again. The change
    // is still marked unsaved, which is why this call writes without a new SetInt.
    EXPECT_TRUE(store.Synchronize()) << "the next sync tries again";
    EXPECT_EQ(PreferenceFileStore(path).GetValues().at("level"), Int(4));
}

// A full disk, simulated with the file-size limit: writes past it fail with
// EFBIG, part-way through the new file.
TEST(PreferenceFileStoreWriteFailure, FullDiskLeavesTheOldFileWhole)
{
    TemporaryFolder folder;
    const std::string path = folder / "Preferences.txt";
    PreferenceFileStore store(path);
    store.SetString("progress", std::string(1000, 'a'));
    ASSERT_TRUE(store.Synchronize());
    const std::string before = ReadFile(path);

    store.SetString("progress", std::string(200000, 'b'));
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Lies between the two sizes: the old file of about 1000 bytes fits, while the new one of over
    // 200000 breaks off part-way. Lowering just the soft limit lets it be raised again afterwards.
    small.rlim_cur = 65536;
    // Going past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with an error the store can handle.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ConsoleCapture console;
    bool written = store.Synchronize();
    // Restored before any check runs, because the limit holds for the whole process and would also
    // cut off other files it writes.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_TRUE(console.Contains("cannot write the temporary file")) << console.Text();
    EXPECT_EQ(ReadFile(path), before);
    // The part-written temporary must be removed by the failed save itself, not left for the next
    // load.
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"Preferences.txt"});
}

TEST(PreferenceFileStoreWriteFailure, FolderThatCannotBeCreatedIsReported)
{
    TemporaryFolder folder;
    WriteFile(folder / "blocker", "a file where a folder should be");
    // The path runs through a plain file, so neither "sub" nor anything below it can be made.
    // Building the store still works; the failure comes at the save.
    PreferenceFileStore store(folder / "blocker/sub/Preferences.txt");
    store.SetInt("a", 1);
    ConsoleCapture console;
    EXPECT_FALSE(store.Synchronize());
    EXPECT_TRUE(console.Contains("cannot create the folder")) << console.Text();
}

struct FolderCase
{
    const char* xdg;  // nullptr: unset
    const char* home; // nullptr: unset
    const char* expected;
};

// An absolute XDG_DATA_HOME is used with "Quelt" added. A relative, empty or unset one falls back
// to .local/share under HOME, so "relative/xdg" with "/home/u" gives "/home/u/.local/share/Quelt".
TEST(PreferencesFolder, FollowsTheUserDataFolder)
{
    const FolderCase cases[] = {
        {"/data/xdg", "/home/u", "/data/xdg/Quelt"},
        {"relative/xdg", "/home/u", "/home/u/.local/share/Quelt"},
        {"", "/home/u", "/home/u/.local/share/Quelt"},
        {nullptr, "/home/u", "/home/u/.local/share/Quelt"},
    };
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    const char* oldHome = std::getenv("HOME");
    // Copied because the setenv calls below may invalidate what getenv returned. Afterwards the
    // old pointers are just compared with nullptr, which tells an unset variable from an empty one
    // when restoring.
    const std::string savedXdg = oldXdg != nullptr ? oldXdg : "";
    const std::string savedHome = oldHome != nullptr ? oldHome : "";
    for (const FolderCase& c : cases)
    {
        c.xdg != nullptr ? setenv("XDG_DATA_HOME", c.xdg, 1) : unsetenv("XDG_DATA_HOME");
        c.home != nullptr ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        EXPECT_EQ(GetPreferencesFolder(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
    SetPreferencesFolder("/given/on/the/command/line");
    // A folder set by the program wins over the environment and is used as given, with no "Quelt"
    // added.
    EXPECT_EQ(GetPreferencesFolder(), "/given/on/the/command/line");
    EXPECT_EQ(GetPreferencesFilePath(), "/given/on/the/command/line/Preferences.txt");
    SetPreferencesFolder("");
    oldXdg != nullptr ? setenv("XDG_DATA_HOME", savedXdg.c_str(), 1) : unsetenv("XDG_DATA_HOME");
    oldHome != nullptr ? setenv("HOME", savedHome.c_str(), 1) : unsetenv("HOME");
}

TEST(PreferenceFileStoreLimit, ARecordOverTheLimitIsRefusedAndTheOldValueKept)
{
    TemporaryFolder folder;
    PreferenceFileStore store(std::string(folder.Path()) + "/Preferences.txt");
    ConsoleCapture console;
    EXPECT_TRUE(store.SetString("save", "small"));
    const std::string big(PreferenceFileStore::kMaxRecordBytes, 'x');
    // With an empty key the value alone fills the limit, so the record just fits.
    EXPECT_TRUE(store.SetString("", big)) << "exactly at the limit";
    // The same value under a four-byte key goes four bytes over, which shows that the key counts
    // towards the limit.
    EXPECT_FALSE(store.SetString("save", big));
    EXPECT_TRUE(console.Contains("The preference 'save' was not stored")) << console.Text();
    std::string text;
    ASSERT_TRUE(store.GetText("save", text));
    EXPECT_EQ(text, "small");
    // A refusal does not block the key: a small value, even of another kind, is accepted
    // afterwards.
    EXPECT_TRUE(store.SetInt("save", 3));
}
} // namespace
