// The scripting manager: assembly loading, the common class cache with its
// messages, and the class-ID tables.

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Serialize/FileRecord.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/TestSupport/BlockedFifoReader.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/FileTextOnTheConsole.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/ScriptingTestFixture.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// One native class to register with the object system. A row refers to its parent by class ID, so
// the parent needs a row of its own or has to be registered elsewhere.
struct ClassRow
{
    int id;
    const char* name;
    // Class ID of the direct base class; -1 marks the root, which has none.
    int base;
};

// Native classes with and without a managed class of the same name; the
// manager's own classes (MonoManager and its bases) come with it.
const ClassRow kNativeClasses[] = {
    {0, "Object", -1},         {18, "EditorExtension", 0}, {2, "Component", 18},
    {4, "Transform", 2},       {8, "Behaviour", 2},        {20, "Camera", 8},
    {114, "MonoBehaviour", 8}, {130, "NamedObject", 18},   {43, "Mesh", 130},
};

// Runs each test against a manager that has loaded the usual assemblies with the native classes
// above registered. SetUp records the assembly names and the engine image it ended up with, and
// TearDown compares against them, so a test may load other assemblies without passing them on to
// the next one.
class MonoManagerTest : public ScriptingTest
{
protected:
    // Registers the native classes before the base fixture's SetUp, so that a runtime started
    // there already finds them. The reload that follows covers a runtime that an earlier test
    // started.
    void SetUp() override
    {
        // Registration follows table order, and the table lists each base before the classes
        // derived from it: 0, then 18, then 2, then 4 and 8, and so on.
        for (const ClassRow& row : kNativeClasses)
            Object::RegisterClassRTTI(row.id, row.base, row.name, 16, nullptr, false);
        // The limit has to lie above the highest ID in the table, which is 130.
        Object::SetMaxClassID(200);
        Object::InitializeAllClasses();
        ScriptingTest::SetUp();
        // The runtime may have started before these classes were registered:
        // load again, so that the caches that go by class ID see them.
        {
            // Both captures end with this block, so what the reload reports does not mix with what
            // a test captures later.
            LogEntryCapture quietLog;
            ConsoleCapture quiet;
            Manager().LoadAssemblies();
        }
        // Taken after the reload, because TearDown compares against the state a test actually
        // starts from.
        m_SavedNames = Manager().GetAssemblyNames();
        m_SavedEngine = Manager().GetEngineImage();
    }

    // A test that reloaded the assemblies under other names loads the usual
    // ones again.
    void TearDown() override
    {
        // Both parts matter. Different names mean the next test would load the wrong list; a
        // different engine image means a load happened that the names alone no longer show. A test
        // that changed the names, put them back and never loaded in between passes both checks and
        // costs no reload.
        if (Manager().GetAssemblyNames() == m_SavedNames && Manager().GetEngineImage() == m_SavedEngine)
            return;
        // The names come first, because LoadAssemblies works from the list that is set when it is
        // called.
        Manager().SetAssemblyNames(m_SavedNames);
        LogEntryCapture quietLog;
        ConsoleCapture quiet;
        Manager().LoadAssemblies();
    }

    // Dereferences the pointer without a check, so it may be used only once the scripting runtime
    // has its manager.
    MonoManager& Manager() { return *ScriptingTestRuntime::Manager(); }
    // Text collected while the runtime started. Output of the reload in SetUp goes to that
    // function's own capture instead.
    const std::string& Console() { return ScriptingTestRuntime::StartupConsoleText(); }

private:
    std::vector<std::string> m_SavedNames;
    MonoImage* m_SavedEngine = nullptr;
};

// Returns the offset of part in text. If it is absent, the test is marked as failed here but goes
// on with npos. That check is needed: npos is the largest size_t, so a later "x is less than this
// position" comparison would pass for a text that never appeared.
size_t Position(const std::string& text, const std::string& part)
{
    size_t at = text.find(part);
    EXPECT_NE(at, std::string::npos) << part;
    return at;
}
} // namespace

// Looks for whole lines in the startup text; the closing newline or message tail in each pattern
// keeps a longer path with the same beginning from matching.
TEST_F(MonoManagerTest, StartPrintsPathsAndThePlatformAssemblyTest)
{
    std::string managed = ScriptingTestDataFolder() + "/Managed";
    EXPECT_NE(Console().find("Mono path[0] = '" + managed + "'\n"), std::string::npos) << Console();
    EXPECT_NE(
        Console().find("Platform assembly: " + managed + "/QueltEngine.dll (this message is harmless)\n"),
        std::string::npos)
        << Console();
    EXPECT_NE(Console().find("Platform assembly: " + managed +
                             "/QueltTestScripts.dll (this message is harmless)\n"),
              std::string::npos)
        << Console();
}

// Checks the cache from two sides: the entries that were filled in, and the startup messages,
// which must name none of them. A null entry without a message is legitimate when the entry is
// optional.
TEST_F(MonoManagerTest, CommonCacheReportsOnlyMissingRequiredEntries)
{
    const CommonMonoClasses& common = Manager().GetCommonClasses();
    EXPECT_EQ(common.object, EngineClass("Object"));
    EXPECT_EQ(common.component, EngineClass("Component"));
    EXPECT_EQ(common.int32, mono_get_int32_class());
    EXPECT_EQ(common.string, mono_get_string_class());
    EXPECT_EQ(common.enumClass, mono_get_enum_class());
    EXPECT_NE(common.iEnumerator, nullptr);
    EXPECT_NE(common.invokeMember, nullptr);
    EXPECT_NE(common.extractStringFromExceptionInternal, nullptr);
    EXPECT_NE(common.callLogCallback, nullptr);
    EXPECT_NE(common.beginGUI, nullptr);
    EXPECT_NE(common.beginWindows, nullptr);
    EXPECT_NE(common.endWindows, nullptr);
    // Null, yet the Terrain row below expects no message for it: a lookup may fail quietly.
    EXPECT_EQ(common.cullAllTerrains, nullptr);

    // Common tail of the message. Each row's text ends in a space, so joining the two gives one
    // full line, such as "Mono Class Camera couldn't be found! This might ...".
    const std::string missing = "couldn't be found! This might lead to random crashes later on!";
    struct Case
    {
        const char* text;
        bool reported;
    } cases[] = {
        {"Mono Class Camera ", false}, // required, present
        {"Mono Class Mesh ", false},
        {"Mono Class Rect ", false},
        {"Mono Class Vector2 ", false},
        {"Mono Class iPhoneKeyboard ", false},
        {"Mono Class IDList ", false}, // present
        {"Mono Class Event ", false},
        {"Mono Class AssetBundleRequest ", false},
        {"Mono Class RPC ", false},                                               // optional, missing
        {"Mono Class GUIUtility and method Internal_GetKeyboardControl ", false}, // reported method, present
        {"Mono Class AnimationState ", false},                                    // optional
        {"Mono Class WWW ", false},
        {"Mono Class GUI and method BeginWindows ", false}, // quiet lookup, present
        {"Mono Class Terrain ", false},
        {"Mono Class Object ", false}, // present
        {"Mono Class StackTraceUtility ", false},
    };
    // The row's text goes into the failure output, since the loop would otherwise not tell which
    // entry was reported.
    for (const Case& c : cases)
        EXPECT_EQ(Console().find(std::string(c.text) + missing) != std::string::npos, c.reported) << c.text;
    // The engine assembly has every required entry.
    EXPECT_EQ(Console().find(missing), std::string::npos) << Console();
}

// The entries are looked up in table order (Keyframe after CacheIndex and
// GUI.BeginWindows right after GUIUtility.EndGUI, where those are missing);
// the order shows in the messages.
TEST_F(MonoManagerTest, CacheLookupOrderDecidesTheMessageOrder)
{
    // An engine assembly without the engine's classes: every required entry
    // is missing.
    Manager().SetAssemblyNames({"QueltTestScripts.dll"});
    // Starts just before the load, so the entries come from this load and not from the one in
    // SetUp.
    LogEntryCapture log;
    ConsoleCapture quiet;
    Manager().LoadAssemblies();
    std::string messages;
    // Joining the entries in logged order turns "logged earlier" into "found at a smaller offset",
    // which the comparisons below rely on.
    for (const CapturedLogEntry& entry : log.Entries())
        messages += entry.message + "\n";
    // The space after each class name keeps a longer name with the same beginning from being found
    // instead.
    size_t camera = Position(messages, "Mono Class Camera ");
    size_t mesh = Position(messages, "Mono Class Mesh ");
    size_t bundleRequest = Position(messages, "Mono Class AssetBundleRequest ");
    size_t cacheIndex = Position(messages, "Mono Class CacheIndex ");
    size_t keyframe = Position(messages, "Mono Class Keyframe ");
    size_t idList = Position(messages, "Mono Class IDList ");
    // Each comparison shares a class with the next, so the five together fix one order for all
    // six: Camera, Mesh, AssetBundleRequest, CacheIndex, Keyframe, IDList.
    EXPECT_LT(camera, mesh);
    EXPECT_LT(mesh, bundleRequest);
    EXPECT_LT(bundleRequest, cacheIndex);
    EXPECT_LT(cacheIndex, keyframe);
    EXPECT_LT(keyframe, idList);
    // Even with no engine classes at all, an optional entry stays unreported.
    EXPECT_EQ(messages.find("Mono Class WWW "), std::string::npos) << "optional";
}

// A native class without a managed class of its own name gets that of its closest ancestor that
// has one. NamedObject (130) has none, nor has its base EditorExtension (18), so the walk ends at
// Object (0). Mesh (43) also derives from 130 but has its own class and stops at once.
TEST_F(MonoManagerTest, ClassIDsMapToTheNearestManagedClass)
{
    struct Case
    {
        int classID;
        // Null is expected for an ID that stands for no registered class, and for a negative one,
        // which must not be used as an index.
        const char* managed; // null: none
    } cases[] = {
        {0, "Object"},   {18, "Object"},         {2, "Component"}, {4, "Transform"}, {8, "Behaviour"},
        {20, "Camera"},  {114, "MonoBehaviour"}, {9, "Object"},    {43, "Mesh"},     {130, "Object"},
        {116, "Object"}, {3, nullptr},           {-1, nullptr},    {117, nullptr},
    };
    for (const Case& c : cases)
    {
        MonoClass* expected = c.managed ? EngineClass(c.managed) : nullptr;
        EXPECT_EQ(Manager().ClassIDToMonoClass(c.classID), expected) << c.classID;
        // The vtable table is compared by presence only: an ID has a vtable exactly when it has a
        // managed class.
        EXPECT_EQ(Manager().ClassIDToVTable(c.classID) != nullptr, expected != nullptr) << c.classID;
    }
    EXPECT_EQ(Manager().GetCommonClasses().monoBehaviour, EngineClass("MonoBehaviour"));
    std::vector<int> registered;
    Object::FindAllDerivedClasses(ClassID_Object, registered, false);
    // The table is indexed by class ID directly, so it needs one slot more than the highest ID: a
    // highest ID of 130 would need 131 slots. The assertion also stops the test before the raw
    // array access below if the size is wrong.
    ASSERT_EQ(gClassIDTableSize, *std::max_element(registered.begin(), registered.end()) + 1);
    EXPECT_EQ(gClassIDToMonoClass[2], EngineClass("Component"));
}

// Index and image lookups have to agree in both directions. The engine assembly sits at index 0
// and the test scripts at index 2, and an index past the list gives null.
TEST_F(MonoManagerTest, AssemblyLookups)
{
    MonoImage* engine = Manager().GetEngineImage();
    MonoImage* scripts = Manager().GetAssemblyImage(2);
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(scripts, nullptr);
    EXPECT_EQ(Manager().GetAssemblyImage(1), nullptr) << "index 1 is never loaded";
    EXPECT_EQ(Manager().GetAssemblyImage(3), nullptr);
    EXPECT_EQ(Manager().GetAssemblyIndexFromImage(engine), 0);
    EXPECT_EQ(Manager().GetAssemblyIndexFromImage(scripts), 2);
    // The core library is loaded in the runtime but is not one of the manager's assemblies, hence
    // -1 and not some index.
    EXPECT_EQ(Manager().GetAssemblyIndexFromImage(mono_get_corlib()), -1);

    EXPECT_EQ(Manager().GetMonoClassInAssembly("Receiver", "QueltTests", "QueltTestScripts.dll"),
              TestClass("Receiver"));
    // The search stays within the named assembly: the class exists in the scripts assembly, but
    // asking the engine assembly for it gives null.
    EXPECT_EQ(Manager().GetMonoClassInAssembly("Receiver", "QueltTests", "QueltEngine.dll"), nullptr);
    EXPECT_EQ(Manager().GetMonoClassInAssembly("Receiver", "QueltTests", "QueltEditor.dll"), nullptr);
    EXPECT_EQ(Manager().GetMonoClassInAssembly("Receiver", "QueltTests", "Other.dll"), nullptr);

    // This lookup takes no namespace or assembly, so it succeeds just for classes in the
    // namespaces it searches by itself. An unknown method of a known class gives null.
    EXPECT_NE(FindMonoMethod("StackTraceUtility", "PostprocessStacktrace"), nullptr);
    EXPECT_EQ(FindMonoMethod("StackTraceUtility", "NoSuchMethod"), nullptr);
    EXPECT_EQ(FindMonoMethod("Receiver", "TakeNothing"), nullptr) << "script namespaces are not searched";
}

// The mask has one flag per name. The scripts assembly is listed at both 1 and 2, so the false at
// index 1 comes from its position and not from an absent file.
TEST_F(MonoManagerTest, LoadMaskSkipsIndexOneAndAbsentFiles)
{
    std::vector<std::string> saved = Manager().GetAssemblyNames();
    Manager().SetAssemblyNames(
        {"QueltEngine.dll", "QueltTestScripts.dll", "QueltTestScripts.dll", "Absent.dll"});
    EXPECT_EQ(Manager().BuildAssemblyLoadMask(), (std::vector<bool>{true, false, true, false}));
    // Index 0 is flagged although its file does not exist. The load then tries it and reports the
    // failure, where a skipped engine assembly would go unnoticed.
    Manager().SetAssemblyNames({"Absent.dll"});
    EXPECT_EQ(Manager().BuildAssemblyLoadMask(), (std::vector<bool>{true}));
    // No load took place, so with the names back TearDown finds nothing to undo.
    Manager().SetAssemblyNames(saved);
}

// A file that exists but is no assembly passes the load mask and fails on opening. The load
// reports it, carries on with the others and returns the partial-failure result.
TEST_F(MonoManagerTest, AssemblyThatCannotBeOpenedIsReported)
{
    // The process ID keeps test processes that run at the same time from using the same file.
    std::string name = "Broken" + std::to_string(getpid()) + ".dll";
    std::string path = PathToAbsolutePath(AppendPathName(kManagedFolderName, name));
    {
        // The stream closes at the end of this block, so the content is on disk before the load
        // reads it.
        std::ofstream broken(path);
        broken << "this is not an assembly";
    }
    std::vector<std::string> names = Manager().GetAssemblyNames();
    // Appended at the end, so the engine and script assemblies keep the indices that the checks
    // below use.
    names.push_back(name);
    Manager().SetAssemblyNames(names);

    LogEntryCapture log;
    ConsoleCapture quiet;
    EXPECT_EQ(Manager().LoadAssemblies(), kReloadAssembliesSomeFailed);
    // Removed right after the load, because a failing ASSERT below returns early and would leave
    // the file in the managed folder.
    std::remove(path.c_str());

    // SetUp has already loaded once, so this load counts as a repeat. That is logged as an error,
    // but the load still goes ahead.
    const CapturedLogEntry* again =
        log.Find("Reload Assembly may not be called multiple times in the player");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->mode, kLogModeError);
    const CapturedLogEntry* failed = log.Find("Loading script assembly");
    ASSERT_NE(failed, nullptr);
    // The message shows the path relative to the managed folder, not the absolute one used to
    // create the file. The entry carries the manager's instance ID as its identifier.
    EXPECT_EQ(failed->message, "Loading script assembly \"Managed/" + name + "\" failed!");
    EXPECT_EQ(failed->mode, kLogModeAssemblyError);
    EXPECT_EQ(failed->identifier, Manager().GetInstanceID());
    // The others still load.
    EXPECT_NE(Manager().GetAssemblyImage(2), nullptr);
    EXPECT_NE(Manager().GetCommonClasses().object, nullptr);
}

// An assembly's name comes from the data (anyone's bytes): the line of one
// that cannot be loaded shows it escaped.
TEST_F(MonoManagerTest, AnAssemblyNameThatDoesNotLoadIsShownEscaped)
{
    // A copy, since each call of the function below replaces the manager's list.
    const std::vector<std::string> names = Manager().GetAssemblyNames();
    ExpectFileTextShownEscapedAndShort({
        FileTextLine::Printable("an assembly that does not load", "Loading script assembly \"Managed/",
                                [&](const std::string&, const std::string& name)
                                {
                                    const std::string path =
                                        PathToAbsolutePath(AppendPathName(kManagedFolderName, name));
                                    // The temporary stream is destroyed at the end of this
                                    // statement, which closes the file before the load.
                                    std::ofstream(path) << "this is not an assembly";
                                    // Built from the original names each time, so a name from an
                                    // earlier call does not stay in the list.
                                    std::vector<std::string> withName = names;
                                    withName.push_back(name);
                                    Manager().SetAssemblyNames(withName);
                                    EXPECT_EQ(Manager().LoadAssemblies(), kReloadAssembliesSomeFailed);
                                    std::remove(path.c_str());
                                    return std::string();
                                }),
    });
}

// A FIFO or a folder where the engine assembly (which is always loaded) is
// expected is refused at once: the runtime never opens it (it would wait on
// the FIFO for good), and the load reports it as an assembly that cannot be
// opened.
TEST_F(MonoManagerTest, AnAssemblyThatIsNotARegularFileIsRefusedWithoutWaiting)
{
    const std::string name = "NotRegular" + std::to_string(getpid()) + ".dll";
    const std::string path = PathToAbsolutePath(AppendPathName(kManagedFolderName, name));
    // Both passes use the same path, so each has to clear it: mkdir in the second succeeds only if
    // the FIFO is gone by then.
    for (bool fifo : {true, false})
    {
        SCOPED_TRACE(fifo ? "a FIFO" : "a folder");
        // Declared inside the loop, so it is destroyed at the end of its pass; it stays empty in
        // the folder pass.
        std::optional<BlockedFifoReader> blocked;
        if (fifo)
        {
            blocked.emplace(path);
            ASSERT_TRUE(blocked->Made());
        }
        else
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        // The bad entry takes index 0, which is tried whatever the file is. The second entry just
        // fills index 1, keeping the scripts at index 2.
        Manager().SetAssemblyNames({name, "", "QueltTestScripts.dll"});

        LogEntryCapture log;
        ConsoleCapture quiet;
        EXPECT_EQ(Manager().LoadAssemblies(), kReloadAssembliesNoEngineAssembly);
        // The load returning is not proof enough: it could have been waiting until the helper let
        // it go, so the helper is asked whether it had to release a reader.
        if (blocked)
            EXPECT_FALSE(blocked->ReleasedAReader()) << "the load waited on the FIFO";
        else
            rmdir(path.c_str());
        EXPECT_NE(log.Find("Loading script assembly \"Managed/" + name + "\" failed!"), nullptr);
        EXPECT_EQ(Manager().GetEngineImage(), nullptr);
    }
}

// Without the engine assembly the load gives up as a whole. The scripts at index 2 are not
// available either, unlike after a broken assembly further down the list.
TEST_F(MonoManagerTest, MissingEngineAssemblyClearsEveryCache)
{
    Manager().SetAssemblyNames({"NoEngine.dll", "", "QueltTestScripts.dll"});
    LogEntryCapture log;
    ConsoleCapture quiet;
    EXPECT_EQ(Manager().LoadAssemblies(), kReloadAssembliesNoEngineAssembly);
    EXPECT_NE(log.Find("Loading script assembly \"Managed/NoEngine.dll\" failed!"), nullptr);
    EXPECT_EQ(Manager().GetEngineImage(), nullptr);
    EXPECT_EQ(Manager().GetAssemblyImage(2), nullptr);
    EXPECT_EQ(Manager().GetCommonClasses().object, nullptr);
    // This class comes from the core library, which is still there, but the cache is emptied
    // completely and not just of engine classes.
    EXPECT_EQ(Manager().GetCommonClasses().int32, nullptr);
    EXPECT_EQ(Manager().GetCommonClasses().extractStringFromExceptionInternal, nullptr);
    EXPECT_EQ(Manager().ClassIDToMonoClass(2), nullptr);
    // The free function has to show the same cleared cache as the manager's own accessor.
    EXPECT_EQ(GetCommonMonoClasses().object, nullptr);
}

// Uses no fixture, because serialising the manager needs its native class but no managed runtime.
// The test therefore registers the class itself before it can create one by ID.
TEST(MonoManagerTransfer, ScriptsAndAssemblyNamesRoundTrip)
{
    MonoManager::RegisterClass();
    Object::InitializeAllClasses();
    MonoManager* written = static_cast<MonoManager*>(
        Object::CreateByClassID(ClassID_MonoManager, 0, nullptr, kCreateObjectDefault));
    ASSERT_NE(written, nullptr);
    TypeTree tree;
    GenerateTypeTree(*written, tree, 0);
    // The dump fixes the serialised layout: field order, types, sizes and flags. A size of -1
    // marks variable length; a script reference is 8 bytes, made of two 4-byte integers.
    EXPECT_EQ(tree.DebugString(), "MonoManager Base size -1 index 0 flags 0x8000 version 2\n"
                                  "  set m_Scripts size -1 index 1 flags 0x0\n"
                                  "    Array Array size -1 index 2 flags 0x0 array\n"
                                  "      SInt32 size size 4 index 3 flags 0x0\n"
                                  "      PPtr<MonoScript> data size 8 index 4 flags 0x0\n"
                                  "        SInt32 m_FileID size 4 index 5 flags 0x1\n"
                                  "        SInt32 m_PathID size 4 index 6 flags 0x1\n"
                                  "  vector m_AssemblyNames size -1 index 7 flags 0x8000\n"
                                  "    Array Array size -1 index 8 flags 0x8000 array\n"
                                  "      SInt32 size size 4 index 9 flags 0x0\n"
                                  "      string data size -1 index 10 flags 0x8000\n"
                                  "        Array Array size -1 index 11 flags 0x4001 array\n"
                                  "          SInt32 size size 4 index 12 flags 0x1\n"
                                  "          char data size 1 index 13 flags 0x1\n");

    // Scripts are kept and written in instance-ID order.
    written->SetScripts({{-12}, {4}, {-2}});
    written->SetAssemblyNames({"QueltEngine.dll", "QueltEditor.dll", "Game.dll"});
    Bytes bytes = WriteObjectBytes(*written);
    // Three scripts, each as its ID followed by 0, sorted from the given -12, 4, -2 to -12, -2, 4;
    // then three names, the first 15 characters long ("QueltEngine.dll").
    Bytes expected = Ints({3, -12, 0, -2, 0, 4, 0, 3, 15});
    // Compares just this leading part; the characters of the names are covered by reading
    // everything back.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(expected.size())), expected);

    MonoManager* read = static_cast<MonoManager*>(
        Object::CreateByClassID(ClassID_MonoManager, 0, nullptr, kCreateObjectDefault));
    // A script that is not in the written data, so the check below fails if reading adds to the
    // old set instead of replacing it.
    read->SetScripts({{100}});
    ByteStream stream(bytes);
    // Starts as true, so a read that never sets the flag is noticed too. The returned count must
    // equal the written size, meaning nothing is left unread.
    bool error = true;
    EXPECT_EQ(stream.ReadObject(*read, 0, &error), static_cast<int>(bytes.size()));
    EXPECT_FALSE(error);
    EXPECT_EQ(read->GetScripts(), written->GetScripts());
    EXPECT_EQ(read->GetAssemblyNames(), written->GetAssemblyNames());
    DeleteObject(read);
    DeleteObject(written);
}

// Loading the assemblies gives the stack-trace code the working folder, which
// traces are then shown relative to; the class's static constructor, running
// after that at its first use, keeps it.
TEST_F(MonoManagerTest, AssemblyLoadGivesStackTracesTheWorkingFolder)
{
    MonoClass* klass = EngineClass("StackTraceUtility");
    ASSERT_NE(klass, nullptr);
    // Finds a static method by name and parameter count and calls it. A method that is not found
    // fails the test and yields null without being called.
    auto callStatic = [klass](const char* name, int parameters, void** arguments)
    {
        MonoMethod* method = mono_class_get_method_from_name(klass, name, parameters);
        EXPECT_NE(method, nullptr) << name;
        return method != nullptr ? CallStaticMonoMethodNoOut(method, arguments) : nullptr;
    };
    // The closing slash belongs to the prefix: without it, a shortened path would keep a leading
    // slash.
    const std::string folder = GetCurrentDirectory() + "/";

    // A trace line under the working folder loses the folder.
    const std::string raw = "  at Game.E.F () [0x00003] in " + folder + "src/E.cs:7 \n";
    MonoBoolean strip = 1;
    // Runtime call arguments are pointers: a string is passed as the object itself, a value type
    // as the address of its value.
    void* postprocess[] = {CreateMonoStringFromStd(raw), &strip};
    // With a working folder of /work, "/work/src/E.cs:7" becomes "src/E.cs:7"; the leading "at"
    // and the bracketed offset are dropped as well.
    EXPECT_EQ(
        MonoStringToStd(reinterpret_cast<MonoString*>(callStatic("PostprocessStacktrace", 2, postprocess))),
        "Game.E.F () (at src/E.cs:7)\n");

    // Another folder set by the script API is replaced at the next load.
    void* elsewhere[] = {CreateMonoStringFromStd("/elsewhere/")};
    callStatic("SetProjectFolder", 1, elsewhere);
    Manager().LoadAssemblies();
    MonoString* stored = nullptr;
    // Reads the static field directly, so the check sees the stored folder itself and not its
    // effect on a trace.
    mono_field_static_get_value(mono_class_vtable(mono_domain_get(), klass),
                                mono_class_get_field_from_name(klass, "projectFolder"), &stored);
    EXPECT_EQ(MonoStringToStd(stored), folder);
}
