// The bake of the test fixture: the files it writes, byte-identical rebakes,
// every object reading back as it was written, the refusal that writes
// nothing, the scripts' constants generated from the same table, and the
// built-in shader texts parsing as the device will take them; the record of
// the build's own data folder.

#include "External/shaderlab/Library/IntShader.h"
#include "External/shaderlab/Library/ShaderErrors.h"
#include "Game/GameServiceCatalog.h"
#include "PlatformDependent/NativePlugins/GameService/GameServiceStandIn.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GfxDevice/GfxCapabilities.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/BinaryWriteTransfer.h"
#include "Runtime/Serialize/FileRecord.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Serialize/PathNamePersistentManager.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tests/TestSupport/LoadedObjectsScope.h"
#include "Tests/TestSupport/ScopedCurrentDirectory.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/TestSupport/TestPaths.h"
#include "Tests/Tools/PlayerDataBaker/BakeTestSupport.h"
#include "Tools/PlayerDataBaker/GameSkin.h"
#include "Tools/PlayerDataBaker/LevelPlan.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>

namespace fs = std::filesystem;

namespace
{
// Lists the plain files directly in the folder; subfolders are neither listed nor entered. A
// folder that cannot be opened gives an empty set instead of an exception, because the iterator is
// built with an error code.
std::set<std::string> FilesIn(const std::string& folder)
{
    std::set<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file())
            names.insert(entry.path().filename().string());
    return names;
}

// Binary mode keeps every "\n" a single byte. The parent folder must exist already, since an
// output stream creates none, and false comes back if it does not.
bool WriteText(const std::string& text, const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

// A failed read is recorded as a test failure and the caller goes on with whatever was read, so
// two unreadable files cannot pass as equal.
std::string Bytes(const std::string& path)
{
    std::string bytes;
    EXPECT_TRUE(ReadStringFromFile(&bytes, path)) << path;
    return bytes;
}

// Only the serialized files belong here, because the read-back test opens each name as a
// SerializedFile. A file of another format has to be added where it is expected, as the layout
// test does with the game service's configuration.
const std::set<std::string> kFixtureFiles = {"mainData",
                                             "resources.assets",
                                             "level0",
                                             "level1",
                                             "level2",
                                             "sharedassets2.assets",
                                             "sharedassets3.assets",
                                             "quelt default resources"};

TEST(GameDataBake, WritesTheLayoutAndRebakesByteForByte)
{
    TemporaryFolder first;
    TemporaryFolder second;
    DataBuildReport report;
    ConsoleCapture quiet;
    ASSERT_TRUE(BakeWithOwnClasses(FixtureSources(), first.Path(), report));
    EXPECT_TRUE(report.refusals.empty());
    // The same report goes into both bakes, so the checks of leftOut below see it as it stands
    // after the second one.
    ASSERT_TRUE(BakeWithOwnClasses(FixtureSources(), second.Path(), report));

    // mainData holds the startup scene; level0 the menu; level1 and level2
    // the scenes 4 and 7, each with its shared assets (materials; the level
    // with checkpoints also the flag mesh and clip).
    // Beside them, the game service's configuration.
    std::set<std::string> written = kFixtureFiles;
    written.insert(kGameServiceConfigurationFile);
    EXPECT_EQ(FilesIn(first.Path()), written);
    EXPECT_EQ(FilesIn(second.Path()), written);
    // The contents are compared inside EXPECT_TRUE, so a difference prints the file's name and not
    // two binary files.
    for (const std::string& name : written)
        EXPECT_TRUE(Bytes(first / name) == Bytes(second / name)) << name;

    // The built-in font is baked with its material and shader.
    for (const std::string& item : report.leftOut)
    {
        EXPECT_EQ(item.find("Arial.ttf"), std::string::npos) << item;
        EXPECT_EQ(item.find("Font.shader"), std::string::npos) << item;
        EXPECT_EQ(item.find("Default-Particle.mat"), std::string::npos) << item;
        // The search text starts with a quotation mark, so it matches a quoted name that begins
        // with "Particle " and not the word elsewhere in an item.
        EXPECT_EQ(item.find("\"Particle "), std::string::npos) << item << ": every particle shader is baked";
    }
    // The bake puts the built-in tags and layers back.
    EXPECT_EQ(StringToTag("Pickup"), -1);
    EXPECT_EQ(StringToLayer("Ground"), -1);
}

// Loads every object of a fresh bake through the persistent manager, adds it to a writer under its
// old file name and path ID, and compares the rewritten files with the baked ones byte by byte. A
// field that a class reads and writes differently shows up as a differing byte.
TEST(GameDataBake, EveryBakedObjectReadsBackEqual)
{
    TemporaryFolder folder;
    ConsoleCapture quiet;
    DataBuildReport report;
    ASSERT_TRUE(BakeWithOwnClasses(FixtureSources(), folder.Path(), report));

    // The bake's own registry ended with BakeWithOwnClasses, so the classes are registered again
    // in the same order: registry, classes, their initialization, then the manager IDs. All
    // loading below depends on this.
    ScopedClassRegistry registry;
    RegisterAllClasses();
    Object::InitializeAllClasses();
    ManagerTable::InitializeClassIDs();
    ScopedCurrentDirectory directory;
    // The manager is given bare names such as "level0", which resolve against the current
    // directory, so that must be the baked folder before anything is loaded.
    SetCurrentDirectory(folder.Path());
    {
        LoadedObjectsScope loaded;
        auto manager = std::make_unique<PathNamePersistentManager>(2);
        // The built-in file is asked for under a "library/" path, but the bake writes it at the
        // top of the folder. The remap joins the two.
        manager->SetPathRemap("library/quelt default resources", folder / "quelt default resources");

        // Each object of each file, loaded, and written again where it was.
        SerializedFileWriter writer;
        // The built-in file's objects go to a writer of their own. The choice made when an object
        // is added must match the one made when the file is written at the end.
        SerializedFileWriter builtinWriter;
        // The skin's fields are read only by the scripting runtime, which
        // does not run here: they are written again from the bake's own.
        std::map<std::string, Texture2D*> images;
        Font* skinFont = nullptr;
        // The images and the font are captured by reference, so the skin is made from what they
        // hold when this runs, and both must outlive the writing. An image name that was never
        // loaded gives a null texture, since the map's operator[] inserts an empty entry.
        const auto writeSkin = [&](BinaryWriteTransfer& transfer)
        {
            BakedGUISkin skin =
                MakeGameSkin([&](const std::string& image) { return images[image]; }, skinFont);
            skin.Transfer(transfer);
        };
        // So are the checkpoints': the marker each shows once reached, by name
        // in its own file.
        std::vector<std::pair<MonoBehaviour*, std::string>> checkpoints;      // and their file
        // The file is part of the key because levels repeat object names. Within one file a later
        // object of the same name replaces the earlier one, so only names unique in their file can
        // be looked up reliably.
        std::map<std::pair<std::string, std::string>, Object*> objectsByName; // (file, name)
        int objects = 0;
        // mainData first, as the player reads it: the Mono manager's list of
        // scripts is kept in the order of their instance IDs, which the first
        // file to refer to them gives.
        std::vector<std::string> loadOrder = {"mainData"};
        // The set iterates in sorted order, which would put "level0" ahead of "mainData"; hence
        // the list that starts with mainData and skips it here.
        for (const std::string& name : kFixtureFiles)
            if (name != "mainData")
                loadOrder.push_back(name);
        for (const std::string& name : loadOrder)
        {
            const bool builtin = name == "quelt default resources";
            const std::string path = builtin ? "library/quelt default resources" : name;
            // Opened directly only to walk the file's object table of path IDs and class IDs. The
            // objects themselves come from the manager, which is asked for each path ID under the
            // path chosen above.
            SerializedFile file;
            ASSERT_TRUE(file.InitializeFromFile(folder / name, 4096, 4, 0)) << name;
            for (const SerializedObjectInfo& info : file.GetObjects())
            {
                Object* object =
                    PPtr<Object>::FromInstanceID(manager->GetInstanceIDFromPathAndFileID(path, info.pathID))
                        .Get();
                ASSERT_NE(object, nullptr) << name << " path ID " << info.pathID;
                EXPECT_EQ(object->GetClassID(), info.classID) << name << " path ID " << info.pathID;
                (builtin ? builtinWriter : writer).AddObject(name, object, info.pathID);
                if (auto* image = dynamic_object_cast<Texture2D>(object); image != nullptr && builtin)
                    images.emplace(image->GetName(), image);
                if (auto* typeface = dynamic_object_cast<Font>(object); typeface != nullptr && builtin)
                    skinFont = typeface;
                // Every behaviour in the built-in file is taken to be the skin. Another kind of
                // behaviour baked there would need trailing fields of its own, or it would be
                // written with the skin's.
                if (object->GetClassID() == ClassID_MonoBehaviour && builtin)
                    builtinWriter.SetTrailingFields(object->GetInstanceID(), writeSkin);
                // Checkpoints are only collected here: the marker may come later in the same file,
                // so it is looked up once everything is loaded. The null check passes over
                // behaviours without a script.
                if (auto* behaviour = dynamic_object_cast<MonoBehaviour>(object);
                    behaviour != nullptr && behaviour->GetScript() != nullptr &&
                    behaviour->GetScript()->GetScriptClassName() == "Checkpoint")
                    checkpoints.push_back({behaviour, name});
                if (object->GetClassID() == ClassID_GameObject)
                    objectsByName[{name, object->GetName()}] = object;
                ++objects;
            }
        }
        // Guards against a pass on nearly empty files, where few objects would be compared.
        EXPECT_GT(objects, 100);
        EXPECT_FALSE(checkpoints.empty());
        for (const auto& [checkpoint, file] : checkpoints)
        {
            // "Checkpoint" has 10 characters, so "Checkpoint1" leaves "1", and the marker sought
            // is the prefix followed by "1" in the same file. A change to the checkpoint's name
            // prefix must change this number too.
            const std::string number = std::string(checkpoint->GetGameObject().GetName()).substr(10);
            const auto marker = objectsByName.find({file, kLevelMarkerPrefix + number});
            ASSERT_NE(marker, objectsByName.end()) << checkpoint->GetGameObject().GetName();
            Object* markerObject = marker->second;
            // The engine alone does not keep this reference when it loads the behaviour, so
            // without the callback the rewritten bytes would lack it. The callback holds the
            // marker's pointer by value and needs nothing of this loop's turn.
            writer.SetTrailingFields(checkpoint->GetInstanceID(),
                                     [markerObject](BinaryWriteTransfer& transfer)
                                     {
                                         PPtr<Object> reference(markerObject);
                                         transfer.Transfer(reference, "markerObject");
                                     });
        }
        // The built-in font draws with its material: "Font.shader" over its texture.
        const auto builtin = [&](int pathID)
        {
            return PPtr<Object>::FromInstanceID(
                       manager->GetInstanceIDFromPathAndFileID("library/quelt default resources", pathID))
                .Get();
        };
        // The font, its material, shader and texture are expected at path IDs 10102, 10100, 10101
        // and 10103. Comparing pointers shows that the references lead to those very objects and
        // not to equal copies.
        Font* font = dynamic_object_cast<Font>(builtin(10102));
        ASSERT_NE(font, nullptr);
        Material* fontMaterial = font->m_DefaultMaterial.Get();
        ASSERT_NE(fontMaterial, nullptr);
        EXPECT_EQ(static_cast<Object*>(fontMaterial), builtin(10100));
        EXPECT_EQ(static_cast<Object*>(fontMaterial->GetShader()), builtin(10101));
        EXPECT_EQ(static_cast<Object*>(fontMaterial->GetTexture(FastPropertyName("_MainTex"))),
                  builtin(10103));
        for (const std::string& name : kFixtureFiles)
        {
            std::vector<std::uint8_t> again;
            ASSERT_TRUE(
                (name == "quelt default resources" ? builtinWriter : writer).WriteFileToMemory(name, again));
            const std::string original = Bytes(folder / name);
            const std::string written(again.begin(), again.end());
            // With both ends given, the comparison stops at the shorter file, so both iterators
            // must have reached their ends. If 10 written bytes match the first 10 of a 12-byte
            // original, the first is at its end and the second is not, and the message names byte
            // 10.
            const auto differ =
                std::mismatch(written.begin(), written.end(), original.begin(), original.end());
            EXPECT_TRUE(differ.first == written.end() && differ.second == original.end())
                << name << " differs from byte " << (differ.first - written.begin());
        }
        // The loaded objects go first, while the manager and the class registrations they came
        // from still exist; then the manager, and the classes last.
        loaded.DestroyNewObjects();
        manager.reset();
    }
    // Loading mainData brought in the game's user tags and layers, which would otherwise remain
    // for the tests that follow in this process.
    TagManager::RegisterDefaultTagsAndLayers();
    Object::CleanupAllClasses();
}

TEST(GameDataBake, ARefusedLevelWritesNothing)
{
    TemporaryFolder sources;
    TemporaryFolder data;
    DataBuildSources broken = FixtureSources();
    // Copied without options, the new folder receives the files directly inside the fixture's, so
    // the broken levels are added to a copy and the fixture stays as it is.
    fs::copy(broken.levels, sources / "Levels");
    // Checkpoint 1 twice, a level with an unknown cell and one with a dead end.
    ASSERT_TRUE(WriteText("heights\n0000000\n0000000\n0000000\ncells\n#######\n#S1.1G#\n#######\n",
                          sources / "Levels/5.level"));
    ASSERT_TRUE(WriteText("heights\n000\ncells\nS?G\n", sources / "Levels/6.level"));
    ASSERT_TRUE(WriteText("heights\n44444\n44444\n40004\n44444\ncells\n#####\n#S.G#\n#..##\n#####\n",
                          sources / "Levels/8.level"));
    broken.levels = sources / "Levels";

    DataBuildReport report;
    ConsoleCapture quiet;
    EXPECT_FALSE(BakeWithOwnClasses(broken, data.Path(), report));
    EXPECT_TRUE(FilesIn(data.Path()).empty());
    // One refusal for level 6, two for level 8 and two for level 5. The count is asserted because
    // the lines below index the list, and their order is checked as well: the repeated names of
    // level 5 come after the refusals of 6 and 8.
    ASSERT_EQ(report.refusals.size(), 5u);
    EXPECT_EQ(report.refusals[0], "Levels/6.level, line 4, column 2: unknown cell '?'");
    // Row 3 is "#..##" over the heights 40004: its '.' cells in columns 2 and 3 lie at 0 while the
    // row of S and G lies at 4. Each is refused separately. Finding the text at position 0 is a
    // prefix test, which leaves the rest of the message free.
    EXPECT_EQ(report.refusals[1].rfind("Levels/8.level, cell (row 3, column 2): a dead end", 0), 0u);
    EXPECT_EQ(report.refusals[2].rfind("Levels/8.level, cell (row 3, column 3): a dead end", 0), 0u);
    EXPECT_EQ(report.refusals[3].rfind(
                  "Levels/5.level, cell (row 2, column 5): the name \"Checkpoint1\" is used twice", 0),
              0u);
    // In "#S1.1G#" the second '1' is in column 5. It repeats two names, the checkpoint's and its
    // flag's, so one cell gives two refusals.
    EXPECT_EQ(report.refusals[4].rfind("Levels/5.level, cell (row 2, column 5): the name \"Flag1\"", 0), 0u);
}

TEST(GameDataBake, ALevelOrderEntryWithoutItsSceneRefusesTheBake)
{
    TemporaryFolder sources;
    TemporaryFolder data;
    DataBuildSources broken = FixtureSources();
    fs::copy(broken.levels, sources / "Levels");
    fs::remove(sources / "Levels/4.level");
    broken.levels = sources / "Levels";
    DataBuildReport report;
    ConsoleCapture quiet;
    EXPECT_FALSE(BakeWithOwnClasses(broken, data.Path(), report));
    // The fixture's order is 7 and then 4, so the removed level is entry 2, counted from 1.
    // Comparing the whole list also shows that nothing else is refused.
    EXPECT_EQ(report.refusals, std::vector<std::string>{"level order, entry 2: no scene \"4\""});
    EXPECT_TRUE(FilesIn(data.Path()).empty());
}

TEST(GameDataBake, ASmallerRebakeRemovesTheLevelsItNoLongerHas)
{
    TemporaryFolder sources;
    TemporaryFolder data;
    DataBuildReport report;
    ConsoleCapture quiet;
    ASSERT_TRUE(BakeWithOwnClasses(FixtureSources(), data.Path(), report));
    // A file that is not the bake's own, which the rebake has to leave alone.
    ASSERT_TRUE(WriteText("keep", data / "notes.txt"));
    // An older bake's first shared assets, which held the named resources.
    ASSERT_TRUE(WriteText("old", data / "sharedassets0.assets"));

    DataBuildSources smaller = FixtureSources();
    // Copying a single file creates no folder, unlike the copy of a whole folder in the tests
    // above.
    fs::create_directories(sources / "Levels");
    fs::copy(smaller.levels + "/4.level", sources / "Levels/4.level");
    ASSERT_TRUE(WriteText("4 6\n", sources / "Levels/order.txt"));
    smaller.levels = sources / "Levels";
    ASSERT_TRUE(BakeWithOwnClasses(smaller, data.Path(), report));
    // With only level 4 left, level0 is the menu and level1 the level, whose shared assets are
    // numbered one higher. So level2, sharedassets3.assets and the planted sharedassets0.assets
    // must be gone, while notes.txt stays.
    EXPECT_EQ(FilesIn(data.Path()), (std::set<std::string>{"mainData", "resources.assets", "level0", "level1",
                                                           "sharedassets2.assets", "quelt default resources",
                                                           "GameServiceConfiguration.json", "notes.txt"}));
}

// The game service's configuration is the game's catalog: every board and
// achievement in its order, with its title and unit, read back by the
// service without a word.
TEST(GameDataBake, TheGameServiceConfigurationIsTheCatalog)
{
    GameServiceConfiguration configuration;
    ASSERT_EQ(configuration.Read(MakeGameServiceConfiguration()), "");
    // Asserted because the loop uses one index for both lists: equal lengths keep it within the
    // catalog, and entries are compared position by position, so a changed order fails too.
    ASSERT_EQ(configuration.boards.size(), std::size(kGameServiceBoards));
    for (size_t i = 0; i < configuration.boards.size(); ++i)
    {
        EXPECT_EQ(configuration.boards[i].identifier, kGameServiceBoards[i].identifier);
        EXPECT_EQ(configuration.boards[i].title, kGameServiceBoards[i].title);
        EXPECT_EQ(configuration.boards[i].unit, kGameServiceBoards[i].unit);
    }
    // This board's score carries the level in thousands: 12000 / 1000 gives level 12.
    EXPECT_EQ(configuration.FormatScore(GameLiteral::LevelsBoard, 12000), "Level 12");
    // 3725 seconds are 3600 + 2 * 60 + 5, which is 1 hour, 2 minutes and 5 seconds.
    EXPECT_EQ(configuration.FormatScore(GameLiteral::PlayTimeBoard, 3725), "1h 2min 5s");
    EXPECT_EQ(configuration.FormatScore(GameLiteral::PickupsBoard, 211), "211 pickups");
    ASSERT_EQ(configuration.achievements.size(), std::size(kGameServiceAchievements));
    for (size_t i = 0; i < configuration.achievements.size(); ++i)
    {
        EXPECT_EQ(configuration.achievements[i].identifier, kGameServiceAchievements[i].identifier);
        EXPECT_EQ(configuration.achievements[i].title, kGameServiceAchievements[i].title);
    }
}

// The build's data folder carries the record of every file in it, made once
// the bake and the script assemblies are written: each file is listed with
// its size and CRC-32, so the player takes none of them for a file the build
// did not write, nor for a damaged one.
TEST(GameDataBake, TheBuildsRecordListsEveryFileOfItsDataFolder)
{
    // This is the folder the build itself made, not a bake by this test, so the build must have
    // filled it before the test runs.
    const std::string data = TestBuildPath("Data");
    std::vector<FileRecordEntry> files;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(data, error))
    {
        // Names are kept relative to the data folder, subfolder included, as in
        // "Managed/QueltEngine.dll", because the record lists them that way.
        const std::string name = fs::relative(entry.path(), data).string();
        // Folders have no entry, and the record does not list itself.
        if (!entry.is_regular_file() || name == kDataFileRecordName)
            continue;
        FileRecordEntry file;
        file.name = name;
        std::string reason;
        ASSERT_TRUE(MeasureFile(entry.path().string(), file.size, file.crc, reason))
            << name << ": " << reason;
        files.push_back(file);
    }
    // A missing or unreadable folder makes the loop above run zero times without a word; only the
    // error code tells it from an empty one.
    ASSERT_FALSE(error) << error.message();
    std::string text;
    ASSERT_TRUE(ReadStringFromFile(&text, AppendPathName(data, kDataFileRecordName)));
    std::vector<FileRecordEntry> recorded;
    std::string reason;
    ASSERT_TRUE(ParseFileRecord(text, recorded, reason)) << reason;
    // Directory iteration has no fixed order, so both lists are sorted before they are compared. A
    // file missing from either side, or listed twice, still makes them differ.
    const auto byName = [](const FileRecordEntry& a, const FileRecordEntry& b) { return a.name < b.name; };
    std::sort(files.begin(), files.end(), byName);
    std::sort(recorded.begin(), recorded.end(), byName);
    EXPECT_EQ(recorded, files);
    std::set<std::string> names;
    for (const FileRecordEntry& entry : recorded)
        names.insert(entry.name);
    // The equality above would also hold for a half-filled folder with a matching record, so files
    // from both the bake and the script assemblies are required by name.
    for (const char* name :
         {"mainData", "level0", "level1", "sharedassets2.assets", "resources.assets",
          "quelt default resources", "Managed/QueltEngine.dll", "Managed/Assembly-CSharp.dll"})
        EXPECT_EQ(names.count(name), 1u) << name;
}

TEST(GameDataBake, ScriptConstantsComeFromTheTableAndTheLevelOrder)
{
    std::string csharp;
    std::string error;
    ASSERT_TRUE(MakeScriptConstants(FixtureSources().levels, csharp, &error)) << error;
    // The levels appear in the order of play, 7 before 4, not by number, and the second array
    // follows the same order: 9.5 belongs to 7 and 6 to 4.
    for (const char* line :
         {"public const string Ball = \"Ball\";", "public const string HDPrefix = \"hd/\";",
          "public const string CheckpointPrefix = \"Checkpoint\";",
          "public const string PauseButtonImage = \"Buttons/pause\";", "public const int LevelCount = 2;",
          "return new int[] { 7, 4 };", "return new float[] { 9.5f, 6f };"})
        EXPECT_NE(csharp.find(line), std::string::npos) << line << "\n" << csharp;
    // A line break of a text is written as its escape: a C# string holds none.
    EXPECT_NE(csharp.find("public const string CaptionSeparator = \"\\n\\n\\n\";"), std::string::npos)
        << csharp;

    // This folder has no order.txt. The message says "Levels/" whatever the folder given is
    // called.
    EXPECT_FALSE(MakeScriptConstants(TestSourcePath("Tests/Tools/PlayerDataBaker"), csharp, &error));
    EXPECT_EQ(error, "Levels/order.txt: could not be read");
}
} // namespace

TEST(GameDataBake, EveryBuiltinShaderTextParsesForTheDevice)
{
    // What the OpenGL ES 1.1 device reports of its pipeline and blending.
    const GfxCapabilities saved = gGraphicsCaps;
    gGraphicsCaps.fixedFunctionPipeline = true;
    gGraphicsCaps.constantBlendFactors = false;
    gGraphicsCaps.colorBlendFactors = true;
    gGraphicsCaps.separateAlphaBlending = false;
    int shaders = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(TestSourcePath("Game/Builtin")))
    {
        if (entry.path().extension() != ".shader")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++shaders;
        const std::string text = Bytes(entry.path().string());
        ShaderErrors errors;
        std::string name;
        // The parser returns a plain pointer that the caller owns, null on failure.
        std::unique_ptr<ShaderLab::IntShader> shader(
            ShaderLab::ParseShader(text.data(), text.size(), errors, name));
        // Reported before the null check below, which ends the test, so the parser's own messages
        // and line numbers are shown as well.
        for (const ShaderErrors::ShaderError& error : errors.GetErrors())
            ADD_FAILURE() << "line " << error.line << ": " << error.message;
        ASSERT_NE(shader, nullptr);
        EXPECT_FALSE(name.empty());
        // Asserted, since the next check reads subshader 0.
        ASSERT_GE(shader->GetSubShaderCount(), 1);
        EXPECT_FALSE(shader->GetSubShader(0).GetPasses().empty());
    }
    // Without this, a folder that holds no shader texts would pass.
    EXPECT_GT(shaders, 0);
    gGraphicsCaps = saved;
}
