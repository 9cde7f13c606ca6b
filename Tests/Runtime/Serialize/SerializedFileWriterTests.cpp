// The writer: its bytes against the hand-written file, the format versions
// it can write, where references go, and what it refuses.

#include "Runtime/BaseClasses/TextAsset.h"
#include "Tests/Runtime/Serialize/DataFolderTestSupport.h"
#include "Tests/Runtime/Serialize/HandWrittenFile.h"
#include "Tests/Runtime/Serialize/SerializedFileLayout.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

#include <gtest/gtest.h>

namespace
{
// Builds a reference from an instance ID alone, so no object has to be loaded behind it. The tests
// rely on that to name an object that exists nowhere in memory (-7000) and to write a null
// reference (0).
PPtr<Object> WriterRef(int instanceID)
{
    return PPtr<Object>::FromInstanceID(instanceID);
}

// Adds nothing to the base fixture. It gives these tests a suite name of their own while they
// share its data folder (m_Folder) and its Resolve and WriteDataFile helpers.
class SerializedFileWriterTest : public DataFolderTest
{
};

// The same two objects the hand-written file holds give the same bytes,
// except where the writer has nothing to say: it cannot write a reference
// to a missing external (5, 7), and writes a zero guid and type.
TEST_F(SerializedFileWriterTest, WritesTheHandWrittenFileByteForByte)
{
    auto* text = CreateObjectFromCode<TextAsset>();
    text->SetName("notes");
    text->SetScript("hi!");
    auto* holder = CreateObjectFromCode<ReferenceHolder>();
    holder->SetName("holder");
    holder->m_Value = 0x12345678;
    const int farAway = -7000; // an object of sharedassets0.assets, written elsewhere
    // The order fixes where each reference lands in the bytes: the text in the same file, the
    // external object, then two nulls. One of the nulls takes the place of the (5, 7) reference
    // the writer cannot produce.
    holder->m_Refs = {WriterRef(text->GetInstanceID()), WriterRef(farAway), WriterRef(0), WriterRef(0)};

    SerializedFileWriter writer;
    // With no path ID given, objects are numbered from 1 in the order they are added, so the
    // holder must come first to match the fixture. It already refers to the text, which gets its
    // place only on the next line, so references are turned into path IDs when the file is
    // written, not when an object is added.
    EXPECT_EQ(writer.AddObject("fixture.assets", holder), 1);
    EXPECT_EQ(writer.AddObject("fixture.assets", text), 2);
    EXPECT_TRUE(writer.AddExternalObject(farAway, "sharedassets0.assets", 7));
    FileBytes written;
    ASSERT_TRUE(writer.WriteFileToMemory("fixture.assets", written));

    FileBytes expected = kHandWrittenFile;
    // The end is exclusive: bytes 48 to 55 are cleared, the eight bytes of one reference.
    std::fill(expected.begin() + 48, expected.begin() + 56, 0);   // the (5, 7) reference
    std::fill(expected.begin() + 158, expected.begin() + 178, 0); // guid and type
    EXPECT_EQ(written, expected);
    DeleteObject(holder);
    DeleteObject(text);
}

TEST_F(SerializedFileWriterTest, EveryVersionItWritesReadsBack)
{
    struct Case
    {
        int version;
        bool longObjectIDs;
    };
    // Long object IDs are paired only with versions 7 and 8, because the writer refuses them for
    // version 6. Both rows of version 8 show the same trace, so a failure there does not say which
    // of the two it was.
    const Case cases[] = {{8, false}, {8, true}, {7, true}, {6, false}, {5, false}, {2, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.version);
        auto* holder = CreateObjectFromCode<ReferenceHolder>();
        holder->m_Value = c.version;
        auto* other = CreateObjectFromCode<ReferenceHolder>();
        holder->m_Refs = {WriterRef(other->GetInstanceID())};
        SerializedFileWriter writer;
        SerializedFileWriteOptions options;
        options.formatVersion = c.version;
        options.longObjectIDs = c.longObjectIDs;
        options.userInformation = "baked";
        writer.SetOptions("v.assets", options);
        EXPECT_EQ(writer.AddObject("v.assets", holder, 40), 40);
        // Placing the target in another file makes the holder's reference cross files, which gives
        // v.assets its single external. Only v.assets is written; w.assets needs no bytes for its
        // path to be recorded.
        EXPECT_EQ(writer.AddObject("w.assets", other, 3), 3);
        FileBytes bytes;
        ASSERT_TRUE(writer.WriteFileToMemory("v.assets", bytes));
        DeleteObject(holder);
        DeleteObject(other);

        // Declared before the file, so the blocks are destroyed after it.
        layout::MemoryBlocks blocks(bytes);
        SerializedFile file;
        // Below version 7 a file carries no engine version; only the built-in file passes then.
        const std::uint32_t readOptions = c.version < 7 ? SerializedFile::kOptionBuiltinResources : 0;
        ASSERT_TRUE(file.InitializeFromMemory("", blocks.Blocks(), blocks.Length(), 0, readOptions));
        EXPECT_EQ(file.GetFormatVersion(), c.version);
        // The text is set for every case, but version 2 drops it and reads back an empty string.
        EXPECT_EQ(file.GetUserInformation(), c.version >= 5 ? "baked" : "");
        ASSERT_EQ(file.GetExternals().size(), 1u);
        EXPECT_EQ(file.GetExternals()[0].pathName, "w.assets");
        Object* object = nullptr;
        ASSERT_TRUE(file.ReadObject(40, 0, kCreateObjectDefault, nullptr, object));
        EXPECT_EQ(static_cast<ReferenceHolder*>(object)->m_Value, c.version);
        DeleteObject(object);
    }
}

TEST_F(SerializedFileWriterTest, AReferenceToALoadedFileObjectKeepsItsPlace)
{
    // A file written by hand, loaded, then referred to by a newly written file.
    FileBytes fixture = kHandWrittenFile;
    WriteDataFile("fixture.assets", fixture);
    // The text stays loaded until the end, so its instance ID still leads back to path ID 2 of
    // fixture.assets when the new file is written.
    Object* text = Resolve("fixture.assets", 2);
    ASSERT_NE(text, nullptr);

    auto* holder = CreateObjectFromCode<ReferenceHolder>();
    auto* stray = CreateObjectFromCode<ReferenceHolder>();
    // The stray is never added to the writer and comes from no file, so it has no place to point
    // to. The write still succeeds, with a log entry and a null in the second slot.
    holder->m_Refs = {WriterRef(text->GetInstanceID()), WriterRef(stray->GetInstanceID())};
    SerializedFileWriter writer;
    writer.AddObject("new.assets", holder);
    LogEntryCapture log;
    ASSERT_TRUE(writer.WriteDataFolder(m_Folder.Path()));
    EXPECT_NE(log.Find("which is in no serialized file; the reference is written as null"), nullptr);
    DeleteObject(holder);
    DeleteObject(stray);

    auto* loaded = dynamic_object_cast<ReferenceHolder>(Resolve("new.assets", 1));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->m_Refs.size(), 2u);
    // Comparing pointers shows that the reference leads to the object already in memory, not to a
    // second copy read from the fixture.
    EXPECT_EQ(loaded->m_Refs[0].Get(), text);
    EXPECT_EQ(loaded->m_Refs[1].GetInstanceID(), 0);
}

TEST_F(SerializedFileWriterTest, FilesGoIntoSubfoldersOfTheDataFolder)
{
    auto* text = CreateObjectFromCode<TextAsset>();
    text->SetScript("deep");
    SerializedFileWriter writer;
    EXPECT_EQ(writer.AddObject("a/b/deep.assets", text), 1);
    // The path is kept as it was given, folders included, and the same string finds the object
    // again after the write. The test creates neither a nor b itself.
    EXPECT_EQ(writer.GetFilePaths(), std::vector<std::string>{"a/b/deep.assets"});
    ASSERT_TRUE(writer.WriteDataFolder(m_Folder.Path()));
    DeleteObject(text);
    auto* loaded = dynamic_object_cast<TextAsset>(Resolve("a/b/deep.assets", 1));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetScript(), "deep");
}

TEST_F(SerializedFileWriterTest, RefusesWhatTheReaderCouldNotUse)
{
    auto* text = CreateObjectFromCode<TextAsset>();
    auto* other = CreateObjectFromCode<TextAsset>();
    SerializedFileWriter writer;
    LogEntryCapture log;
    EXPECT_EQ(writer.AddObject("f.assets", nullptr), 0);
    EXPECT_EQ(writer.AddObject("../f.assets", text), 0);
    EXPECT_EQ(writer.AddObject("/tmp/f.assets", text), 0);
    EXPECT_EQ(writer.AddObject("f.assets", text, -3), 0);
    // The earlier refusals left no trace of this object, so it can still be placed. The next three
    // checks depend on it: path ID 5 is now taken, the text already has a file, and the next free
    // path ID is 6.
    EXPECT_EQ(writer.AddObject("f.assets", text, 5), 5);
    EXPECT_EQ(writer.AddObject("f.assets", other, 5), 0) << "path ID taken";
    EXPECT_EQ(writer.AddObject("g.assets", text), 0) << "already placed";
    EXPECT_EQ(writer.AddObject("f.assets", other), 6) << "after the largest path ID";
    // Refused because the text already has a place in f.assets. The two calls after it use an
    // unplaced ID, so there the cause is the path leading out of the folder, then the path ID of
    // 0.
    EXPECT_FALSE(writer.AddExternalObject(text->GetInstanceID(), "h.assets", 1));
    EXPECT_FALSE(writer.AddExternalObject(-999, "../h.assets", 1));
    EXPECT_FALSE(writer.AddExternalObject(-999, "h.assets", 0));
    FileBytes bytes;
    // The refused add to g.assets did not create that file, so there is nothing to write. The list
    // of paths at the end confirms it.
    EXPECT_FALSE(writer.WriteFileToMemory("g.assets", bytes));
    SerializedFileWriteOptions old;
    old.formatVersion = 6;
    old.longObjectIDs = true;
    // Both objects in f.assets are valid, so only the pairing of version 6 with long object IDs
    // can make this write fail.
    writer.SetOptions("f.assets", old);
    EXPECT_FALSE(writer.WriteFileToMemory("f.assets", bytes));
    // One entry per refusal: six from AddObject, three from AddExternalObject and two from
    // WriteFileToMemory. The two successful adds log nothing.
    EXPECT_EQ(log.Entries().size(), 11u);
    EXPECT_EQ(writer.GetFilePaths(), std::vector<std::string>{"f.assets"});
    DeleteObject(text);
    DeleteObject(other);
}
} // namespace
