// The serialized-file reader: a file written byte by byte from the format
// description, corrupt headers and metadata, the version rules, and reading
// single objects.

#include "Runtime/BaseClasses/TextAsset.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Tests/Runtime/Serialize/DataFolderTestSupport.h"
#include "Tests/Runtime/Serialize/HandWrittenFile.h"
#include "Tests/Runtime/Serialize/SerializedFileLayout.h"
#include "Tests/TestSupport/FileTextOnTheConsole.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace
{
// Lays the bytes out in memory blocks at baseOffset and opens the reader on them. The offset goes
// to the layout and to the reader, and both must agree. Length() counts it too, so 200 bytes at
// offset 1000 are passed as a length of 1200. The name "ignored" is not kept: the first test reads
// the path back as "none".
bool OpenFromMemory(SerializedFile& file, const FileBytes& bytes, std::uint32_t options = 0,
                    int baseOffset = 0)
{
    layout::MemoryBlocks* blocks = new layout::MemoryBlocks(bytes, baseOffset);
    // The blocks must outlive the reader; the tests keep both for their run.
    static std::vector<std::unique_ptr<layout::MemoryBlocks>> keep;
    // The vector owns the blocks from here on. When it grows it moves the unique_ptrs and not the
    // blocks, so the pointers handed to the reader stay valid until the process ends.
    keep.emplace_back(blocks);
    return file.InitializeFromMemory("ignored", blocks->Blocks(), blocks->Length(), baseOffset, options);
}

// Overwrites a metadata field in the little-endian order of the fixture: 10 becomes 0A 00 00 00.
// The caller must keep at + 4 within the vector, since the indexing does not check it.
void PutLittle32(FileBytes& bytes, size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// For the header words: metadata size at 0, file size at 4, format version at 8. They are
// big-endian whatever the byte order of the metadata, so PutLittle32 would not do here: 201
// becomes 00 00 00 C9.
void PutBig32(FileBytes& bytes, size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * (3 - i)));
}

// The fixture cut to `length` bytes with the header fixed so that the cut
// falls inside the metadata.
FileBytes CutMetadata(size_t length)
{
    // The length must lie between 88 and 200. Below that, length - 88 wraps around; above it, the
    // copy runs past the end of the fixture.
    FileBytes bytes(kHandWrittenFile.begin(), kHandWrittenFile.begin() + static_cast<long>(length));
    // File size less metadata size stays 88, so the reader still looks for the metadata where it
    // was. A cut to 95 bytes gives a metadata size of 7.
    PutBig32(bytes, 0, static_cast<std::uint32_t>(length - 88));
    PutBig32(bytes, 4, static_cast<std::uint32_t>(length));
    return bytes;
}

TEST(SerializedFile, HandWrittenFileReadsItsHeaderTableAndExternals)
{
    RegisterSerializedFileTestClasses();
    SerializedFile file;
    ASSERT_TRUE(OpenFromMemory(file, kHandWrittenFile));

    EXPECT_EQ(file.GetFormatVersion(), 8);
    // Derived from the header: 200 bytes of file less 112 of metadata. The two objects fill bytes
    // 12 to 87 in front of it.
    EXPECT_EQ(file.GetMetadataOffset(), 88);
    EXPECT_EQ(file.GetEngineVersion(), "3.0.0f5");
    EXPECT_EQ(file.GetBuildTarget(), 9);
    EXPECT_FALSE(file.IsSwapped());
    EXPECT_TRUE(file.IsFromMemory());
    // The test passed no options; opening from memory adds this bit by itself.
    EXPECT_EQ(file.GetOptions(), 0x100u);
    EXPECT_EQ(file.GetPathName(), "none");

    ASSERT_EQ(file.GetObjects().size(), 2u);
    const SerializedObjectInfo& holder = file.GetObjects()[0];
    EXPECT_EQ(holder.pathID, 1);
    EXPECT_EQ(holder.byteStart, 12);
    // 12 bytes for the name (a length of 4 bytes, six letters, two of padding), 4 for the value, 4
    // for the count and 32 for four references of 8 bytes.
    EXPECT_EQ(holder.byteSize, 52);
    EXPECT_EQ(holder.typeID, 194);
    EXPECT_EQ(holder.classID, 194);
    EXPECT_EQ(file.GetClassID(2), ClassID_TextAsset);
    EXPECT_TRUE(file.IsAvailable(1));
    EXPECT_TRUE(file.IsAvailable(2));
    EXPECT_FALSE(file.IsAvailable(3));

    ASSERT_EQ(file.GetExternals().size(), 1u);
    const FileIdentifier& external = file.GetExternals()[0];
    EXPECT_EQ(external.pathName, "sharedassets0.assets");
    EXPECT_EQ(external.assetPath, "");
    // The bytes 01 02 03 04 read as one little-endian word. Checking the first and the last word
    // shows a read that is shifted or swapped.
    EXPECT_EQ(external.guid[0], 0x04030201u);
    EXPECT_EQ(external.guid[3], 0x100F0E0Du);
    EXPECT_EQ(external.type, 3);
    EXPECT_EQ(file.GetUserInformation(), "");
}

class HandWrittenFileTest : public DataFolderTest
{
};

TEST_F(HandWrittenFileTest, ObjectsLoadWithTheirFieldsAndReferences)
{
    WriteDataFile("fixture.assets", kHandWrittenFile);
    // Must be the first ID this test asks of the manager, or the expected 2 would not hold. The ID
    // is given out before the object is loaded.
    const int holderID = Manager().GetInstanceIDFromPathAndFileID("fixture.assets", 1);
    EXPECT_EQ(holderID, 2) << "the first pair ever asked for gets 2";

    // Get() is what loads: the manager opens the file, reads the object and awakens it, which the
    // counters checked below record.
    auto* holder = dynamic_object_cast<ReferenceHolder>(PPtr<Object>::FromInstanceID(holderID).Get());
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(std::string(holder->GetName()), "holder");
    EXPECT_EQ(holder->m_Value, 0x12345678);
    EXPECT_TRUE(holder->IsPersistent());
    EXPECT_FALSE(holder->IsDirty());
    EXPECT_EQ(holder->m_AwakeCount, 1);
    EXPECT_EQ(holder->m_LastAwakenMode, kAwakenLoadedFromFile);

    // Four references with different outcomes: object 2 of the same file, object 7 of the
    // external, a file index with no external behind it, and one that ends up as ID 0.
    ASSERT_EQ(holder->m_Refs.size(), 4u);
    EXPECT_EQ(holder->m_Refs[0].GetInstanceID(),
              Manager().GetInstanceIDFromPathAndFileID("fixture.assets", 2));
    // The external's object gets its ID without its file being opened.
    EXPECT_EQ(holder->m_Refs[1].GetInstanceID(),
              Manager().GetInstanceIDFromPathAndFileID("sharedassets0.assets", 7));
    // Without this line the comparison above would also pass with 0 on both sides.
    EXPECT_NE(holder->m_Refs[1].GetInstanceID(), 0);
    // Checked before m_Refs[1].Get() at the end of the test, since that call is the one that goes
    // looking for the external's object.
    EXPECT_FALSE(Manager().HasOpenSerializedFile("sharedassets0.assets"));
    EXPECT_EQ(holder->m_Refs[2].GetInstanceID(), 0) << "(5, 7) names no external";
    EXPECT_EQ(holder->m_Refs[3].GetInstanceID(), 0);

    auto* text = dynamic_object_cast<TextAsset>(holder->m_Refs[0].Get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text->GetName()), "notes");
    EXPECT_EQ(text->GetScript(), "hi!");
    EXPECT_EQ(text->GetPathName(), "");
    EXPECT_EQ(holder->m_Refs[1].Get(), nullptr) << "sharedassets0.assets does not exist";
}

// Each corruption of the hand-written file is refused with its message, and
// nothing of the file loads.
struct CorruptCase
{
    const char* name;
    // Builds the damaged bytes anew on each call, because the memory test and the disk test both
    // walk this table.
    std::function<FileBytes()> make;
    // A part of the expected log line, not all of it. The engine-version text contains the name
    // "none", which is shown for a file opened from memory, so the disk test does not compare
    // messages.
    const char* message;
};

// Works on a copy, so the fixture stays whole for the next case. The patch may change the length
// as well, as the appended byte does.
FileBytes Patched(const std::function<void(FileBytes&)>& patch)
{
    FileBytes bytes = kHandWrittenFile;
    patch(bytes);
    return bytes;
}

// Offsets patched below, in the 200-byte fixture: byte order 88, engine version 89 to 96 with its
// NUL, build target 97, object count 109, table entries of 20 bytes at 113 and 133, external count
// 153, the external from 157 to 198, user information 199. In an entry the path ID is at +0, the
// start at +4 and the size at +8. A change to kHandWrittenFile that moves a field must move these
// numbers with it.
std::vector<CorruptCase> CorruptCases()
{
    // How some cases come about: 195 bytes of metadata in a file of 200 would begin at byte 5,
    // inside the 12-byte header. A second path ID of 1 equals the first, so repeated IDs are
    // refused like falling ones. The cut to 140 leaves 27 bytes for two entries that need 40, and
    // the cut to 160 leaves 3 bytes for the external. The table's counts are therefore refused
    // before the entries are read.
    return {
        {"eleven bytes", [] { return FileBytes(kHandWrittenFile.begin(), kHandWrittenFile.begin() + 11); },
         "shorter than a header"},
        {"fileSize one more", [] { return Patched([](FileBytes& b) { PutBig32(b, 4, 201); }); },
         "the header gives 201 bytes but the file holds 200"},
        {"one byte appended", [] { return Patched([](FileBytes& b) { b.push_back(0); }); },
         "the header gives 200 bytes but the file holds 201"},
        {"metadataSize 0", [] { return Patched([](FileBytes& b) { PutBig32(b, 0, 0); }); },
         "invalid metadata size 0"},
        {"metadataSize negative", [] { return Patched([](FileBytes& b) { PutBig32(b, 0, 0xFFFFFFF0u); }); },
         "invalid metadata size -16"},
        {"metadata larger than the file", [] { return Patched([](FileBytes& b) { PutBig32(b, 0, 300); }); },
         "does not fit"},
        {"metadata over the header", [] { return Patched([](FileBytes& b) { PutBig32(b, 0, 195); }); },
         "does not fit"},
        {"format version 1", [] { return Patched([](FileBytes& b) { PutBig32(b, 8, 1); }); },
         "unsupported format version 1"},
        {"format version 9", [] { return Patched([](FileBytes& b) { PutBig32(b, 8, 9); }); },
         "unsupported format version 9"},
        {"byte order 2", [] { return Patched([](FileBytes& b) { b[88] = 2; }); }, "invalid byte order 2"},
        {"engine version", [] { return Patched([](FileBytes& b) { b[95] = '6'; }); },
         "Invalid serialized file version. File: \"none\". Expected version: 3.0.0f5. Actual version: "
         "3.0.0f6."},
        {"build target", [] { return Patched([](FileBytes& b) { PutLittle32(b, 97, 10); }); },
         "created for another build target"},
        {"object count too large",
         [] { return Patched([](FileBytes& b) { PutLittle32(b, 109, 0x7FFFFFFF); }); },
         "object count 2147483647 does not fit"},
        {"object count negative",
         [] { return Patched([](FileBytes& b) { PutLittle32(b, 109, 0xFFFFFFFFu); }); },
         "object count -1 does not fit"},
        {"byteStart negative", [] { return Patched([](FileBytes& b) { PutLittle32(b, 117, 0xFFFFFFFCu); }); },
         "outside the object data"},
        {"byteSize negative", [] { return Patched([](FileBytes& b) { PutLittle32(b, 121, 0xFFFFFFFCu); }); },
         "outside the object data"},
        {"object one byte into the metadata",
         [] { return Patched([](FileBytes& b) { PutLittle32(b, 141, 25); }); },
         "object 2 has the byte range [64, 89)"},
        {"byteStart + byteSize overflows",
         []
         {
             return Patched(
                 [](FileBytes& b)
                 {
                     // 0x7FFFFFF0 + 0x20 is 0x80000010, which is negative as a signed 32-bit sum.
                     // A plain test that the end does not pass the object data would let this
                     // entry through.
                     PutLittle32(b, 137, 0x7FFFFFF0u);
                     PutLittle32(b, 141, 0x20);
                 });
         },
         "outside the object data"},
        {"path IDs out of order", [] { return Patched([](FileBytes& b) { PutLittle32(b, 133, 1); }); },
         "not in ascending path ID order"},
        {"external count too large", [] { return Patched([](FileBytes& b) { PutLittle32(b, 153, 1000); }); },
         "external reference count 1000 does not fit"},
        {"string without its NUL",
         []
         {
             return Patched(
                 [](FileBytes& b)
                 {
                     // Byte 198 ends the external's path and 199 is the empty user information.
                     // With 198 alone overwritten the path would end at 199, and the user
                     // information would be the field that runs out.
                     b[198] = 'x';
                     b[199] = 'x';
                 });
         },
         "ends inside its field 'pathName'"},
        {"cut inside the engine version", [] { return CutMetadata(95); },
         "ends inside its field 'engineVersion'"},
        {"cut inside the object count", [] { return CutMetadata(111); },
         "ends inside its field 'object count'"},
        {"cut inside the object table", [] { return CutMetadata(140); }, "object count 2 does not fit"},
        {"cut inside the external", [] { return CutMetadata(160); },
         "external reference count 1 does not fit"},
        {"cut before the user information", [] { return CutMetadata(199); },
         "ends inside its field 'userInformation'"},
    };
}

TEST(SerializedFile, CorruptHeadersAndMetadataAreRefusedWithTheirMessage)
{
    RegisterSerializedFileTestClasses();
    for (const CorruptCase& c : CorruptCases())
    {
        SCOPED_TRACE(c.name);
        LogEntryCapture log;
        SerializedFile file;
        EXPECT_FALSE(OpenFromMemory(file, c.make()));
        // The first entry is printed only if there is one, so a case that logs nothing fails with
        // an empty text instead of indexing an empty list.
        EXPECT_NE(log.Find(c.message), nullptr) << (log.Entries().empty() ? "" : log.Entries()[0].message);
    }
}

// A file that cannot be opened is refused with the system's reason, not as
// a file too short for a header.
TEST(SerializedFile, AFileThatCannotBeOpenedIsRefusedWithTheSystemsReason)
{
    RegisterSerializedFileTestClasses();
    TemporaryFolder folder;
    // A regular file stands where the second path needs a folder, so that open fails for another
    // reason than a missing name does.
    ASSERT_TRUE(WriteBytesToFileAtomically("x", 1, folder / "a file", nullptr));
    const struct
    {
        std::string path;
        const char* reason;
    } cases[] = {
        {folder / "missing", "it cannot be opened: No such file or directory"},
        {folder / "a file/level", "it cannot be opened: Not a directory"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        LogEntryCapture log;
        SerializedFile file;
        EXPECT_FALSE(file.InitializeFromFile(c.path, 16384, 2, 0));
        EXPECT_NE(log.Find(c.reason), nullptr) << (log.Entries().empty() ? "" : log.Entries()[0].message);
        // A failed open must not go on to be judged by its length, as if the file were there and
        // empty.
        EXPECT_EQ(log.Find("bytes long"), nullptr);
    }
}

class CorruptFileTest : public DataFolderTest
{
};

TEST_F(CorruptFileTest, NothingOfACorruptFileLoads)
{
    int index = 0;
    for (const CorruptCase& c : CorruptCases())
    {
        SCOPED_TRACE(c.name);
        // Each case gets a path of its own, so nothing the manager may keep about one broken file
        // can answer for the next.
        const std::string path = "broken" + std::to_string(index++) + ".assets";
        WriteDataFile(path, c.make());
        const std::size_t loadedBefore = Object::GetLoadedObjectCount();
        LogEntryCapture log;
        // Both objects are asked for, also where the damage lies in the entry of just one: a bad
        // entry refuses the whole file, so its intact neighbour must not load either.
        EXPECT_EQ(Resolve(path, 1), nullptr);
        EXPECT_EQ(Resolve(path, 2), nullptr);
        EXPECT_EQ(Manager().GetClassIDFromPathAndFileID(path, 1), -1);
        EXPECT_FALSE(Manager().HasOpenSerializedFile(path));
        // Catches an object that was created during the attempt and left behind although the
        // lookup returned null.
        EXPECT_EQ(Object::GetLoadedObjectCount(), loadedBefore);
        EXPECT_FALSE(log.Entries().empty()) << "a corrupt file is reported";
    }
}

TEST_F(CorruptFileTest, TheEngineVersionMessageNamesTheDiskFile)
{
    WriteDataFile("old.assets", Patched([](FileBytes& b) { b[95] = '4'; }));
    LogEntryCapture log;
    EXPECT_EQ(Resolve("old.assets", 1), nullptr);
    // Opened from disk, the line carries the full path below the test's folder, where the same
    // refusal from memory shows "none".
    const std::string expected = "Invalid serialized file version. File: \"" + (m_Folder / "old.assets") +
                                 "\". Expected version: 3.0.0f5. Actual version: 3.0.0f4.";
    EXPECT_NE(log.Find(expected), nullptr);
}

// The version string is the file's own bytes (nothing checks an unrecorded
// file's): control bytes and bytes that are no UTF-8 reach the console
// escaped, in the line and in the refusal.
TEST(SerializedFile, TheEngineVersionIsShownEscaped)
{
    RegisterSerializedFileTestClasses();
    const FileBytes bytes = Patched(
        [](FileBytes& b)
        {
            const unsigned char version[] = {0x1b, '[', '2', 'J', 0x07, '\n', 0xff};
            // Seven bytes, as many as 3.0.0f5 has, go to 89 to 95. The NUL at 96 still ends the
            // string, and the later fields keep their places.
            std::copy(std::begin(version), std::end(version), b.begin() + 89);
        });
    LogEntryCapture log;
    SerializedFile file;
    EXPECT_FALSE(OpenFromMemory(file, bytes));
    // The control bytes and 0xff each become \x and two hex digits, while the printable [2J stays
    // as it is.
    const std::string shown = "\\x1b[2J\\x07\\x0a\\xff";
    EXPECT_NE(log.Find("Expected version: 3.0.0f5. Actual version: " + shown + "."), nullptr);
    // The reader also keeps the reason for its refusal, and that text must be escaped just like
    // the logged line.
    EXPECT_EQ(file.GetRefusal(), "it was written by engine version " + shown);
    for (const auto& entry : log.Entries())
        EXPECT_EQ(entry.message.find_first_of("\x1b\x07\n\xff"), std::string::npos) << entry.message;
}

// The file may lie in a folder of anyone's bytes: the line that refuses its
// version shows its path escaped.
TEST(SerializedFile, ThePathOfAFileOfAnotherVersionIsShownEscaped)
{
    RegisterSerializedFileTestClasses();
    const FileBytes bytes = Patched([](FileBytes& b) { b[95] = '4'; });
    ExpectFileTextShownEscapedAndShort({
        FileTextLine::Printable("another engine version", "File: \"@/",
                                [&](const std::string& folder, const std::string& name)
                                {
                                    // The name under test becomes a folder, and the file lies one
                                    // level below it, so those bytes stand in the middle of the
                                    // path.
                                    std::filesystem::create_directories(folder + "/" + name);
                                    const std::string path = folder + "/" + name + "/old.assets";
                                    // The stream is a temporary, flushed and closed at the end of
                                    // this statement. The reader opened next therefore finds the
                                    // complete file.
                                    std::ofstream(path, std::ios::binary)
                                        .write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
                                    SerializedFile file;
                                    EXPECT_FALSE(file.InitializeFromFile(path, 16384, 2, 0));
                                    return std::string();
                                }),
    });
}

// Version rules: which fields each version has, and when the engine-version
// check applies.
TEST(SerializedFile, VersionsTwoToEightAreReadByTheirFieldRules)
{
    RegisterSerializedFileTestClasses();
    struct Case
    {
        int version;
        int typeTreeCount;
        std::uint32_t options;
        bool readable;
        const char* message; // expected in the log, or nullptr for none
    };
    // Versions 7 and 8 carry the engine version. Version 6 has no such field, so the check
    // compares an empty string and refuses the file, unless a type tree count other than 0 lets it
    // through with a message, as the count of 1 does here. The rows for 5, 2 and 0 lack the field
    // too and open because the built-in option skips the check.
    const Case cases[] = {
        {8, 0, 0, true, nullptr},
        {7, 0, 0, true, nullptr},
        {6, 0, 0, false, "Expected version: 3.0.0f5. Actual version: ."},
        {6, 1, 0, true, "Serialized file contains typetree's but the target can't use them."},
        {5, 0, SerializedFile::kOptionBuiltinResources, true, nullptr},
        {2, 0, SerializedFile::kOptionBuiltinResources, true, nullptr},
        {0, 0, SerializedFile::kOptionBuiltinResources, true, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.version);
        layout::File spec;
        spec.version = c.version;
        // The builder writes this count alone, with no tree data behind it. In the row with a
        // count of 1 the reader still finds the object count right after it.
        spec.typeTreeCount = c.typeTreeCount;
        spec.objects.push_back({3, ClassID_ReferenceHolder, layout::HolderBytes("h", 5, {{1, 9}})});
        spec.externals = {"other.assets"};
        spec.userInformation = "made by hand";
        LogEntryCapture log;
        SerializedFile file;
        EXPECT_EQ(OpenFromMemory(file, layout::Build(spec), c.options), c.readable);
        if (c.message != nullptr)
            EXPECT_NE(log.Find(c.message), nullptr);
        else
            EXPECT_TRUE(log.Entries().empty());
        // A refused reader has no contents worth comparing, so the rest is for the readable rows.
        if (!c.readable)
            continue;
        EXPECT_EQ(file.GetFormatVersion(), c.version);
        ASSERT_EQ(file.GetObjects().size(), 1u);
        EXPECT_EQ(file.GetObjects()[0].pathID, 3);
        ASSERT_EQ(file.GetExternals().size(), 1u);
        EXPECT_EQ(file.GetExternals()[0].pathName, "other.assets");
        // A field the version lacks reads as a default and not as the value given to the builder:
        // empty user information before version 5, and build target -2 before version 8.
        EXPECT_EQ(file.GetUserInformation(), c.version >= 5 ? "made by hand" : "");
        EXPECT_EQ(file.GetBuildTarget(), c.version >= 8 ? 9 : -2);
    }
}

// The object table reads the same in either byte order and with 4- or
// 8-byte path IDs (a little-endian table of 4-byte IDs is taken straight
// from its bytes), and a bad entry is refused the same way.
TEST(SerializedFile, TheObjectTableReadsTheSameInEveryLayout)
{
    RegisterSerializedFileTestClasses();
    for (bool bigEndian : {false, true})
    {
        for (bool longObjectIDs : {false, true})
        {
            SCOPED_TRACE(::testing::Message()
                         << "big-endian " << bigEndian << ", long IDs " << longObjectIDs);
            layout::File spec;
            spec.bigEndian = bigEndian;
            spec.longObjectIDs = longObjectIDs;
            // The sizes 12, 8 and 4 are multiples of 4, so the builder adds no padding and the
            // objects start at 12, 24 and 32. Zero bytes will do as contents, because no object is
            // read here.
            spec.objects.push_back({2, ClassID_TextAsset, layout::Bytes(12, 0)});
            spec.objects.push_back({7, ClassID_ReferenceHolder, layout::Bytes(8, 0)});
            spec.objects.back().isDestroyed = 1;
            // With its four bytes swapped, 0x12345 would be 0x45230100, and it does not fit in 16
            // bits, so a wrong byte order or width shows.
            spec.objects.push_back({0x12345, ClassID_TextAsset, layout::Bytes(4, 0)});
            SerializedFile file;
            ASSERT_TRUE(OpenFromMemory(file, layout::Build(spec)));
            const std::vector<SerializedObjectInfo>& objects = file.GetObjects();
            ASSERT_EQ(objects.size(), 3u);
            EXPECT_EQ(objects[0].pathID, 2);
            EXPECT_EQ(objects[0].byteSize, 12);
            EXPECT_EQ(objects[1].byteStart, objects[0].byteStart + 12);
            EXPECT_EQ(objects[1].typeID, ClassID_ReferenceHolder);
            EXPECT_EQ(objects[1].classID, ClassID_ReferenceHolder);
            EXPECT_EQ(objects[1].isDestroyed, 1);
            EXPECT_EQ(objects[2].pathID, 0x12345);
            EXPECT_EQ(objects[2].byteSize, 4);
            EXPECT_EQ(objects[2].isDestroyed, 0);

            // The table now claims 1048576 bytes for an object that still has 4, which runs far
            // past the object data. The message gives the path ID in decimal: 0x12345 is 74565.
            spec.objects[2].byteSizeOverride = 1 << 20;
            LogEntryCapture log;
            SerializedFile bad;
            EXPECT_FALSE(OpenFromMemory(bad, layout::Build(spec)));
            EXPECT_NE(log.Find("object 74565 has the byte range"), nullptr);
        }
    }
}

TEST(SerializedFile, LongPathIDsKeepTheirLow32BitsInEitherByteOrder)
{
    RegisterSerializedFileTestClasses();
    for (bool bigEndian : {false, true})
    {
        SCOPED_TRACE(bigEndian);
        layout::File spec;
        spec.bigEndian = bigEndian;
        spec.longObjectIDs = true;
        // Path ID 5 is stored as 0x0000000100000005. A reader that took the wrong half would get 1
        // for both objects.
        spec.pathIDHighBits = 1;
        spec.objects.push_back({5, ClassID_TextAsset, {}});
        spec.objects.push_back({6, ClassID_TextAsset, {}});
        spec.externals = {"a.assets", "b.assets"};
        SerializedFile file;
        ASSERT_TRUE(OpenFromMemory(file, layout::Build(spec)));
        EXPECT_EQ(file.IsSwapped(), bigEndian);
        ASSERT_EQ(file.GetObjects().size(), 2u);
        EXPECT_EQ(file.GetObjects()[0].pathID, 5);
        EXPECT_EQ(file.GetObjects()[1].pathID, 6);
        EXPECT_EQ(file.GetClassID(6), ClassID_TextAsset);
        // The externals follow the object table, so the right name here also shows that the 8-byte
        // IDs were stepped over at their full width.
        ASSERT_EQ(file.GetExternals().size(), 2u);
        EXPECT_EQ(file.GetExternals()[1].pathName, "b.assets");
    }
}

TEST(SerializedFile, AFileInMemoryMayStartAtABaseOffset)
{
    RegisterSerializedFileTestClasses();
    SerializedFile file;
    ASSERT_TRUE(OpenFromMemory(file, kHandWrittenFile, 0, 1000));
    EXPECT_EQ(file.GetBaseOffset(), 1000);
    Object* object = nullptr;
    // Object 2 starts at byte 64 of the file and so at 1064 of the blocks. The reader adds the
    // base itself; without it the read would meet the 0xEE filler.
    ASSERT_TRUE(file.ReadObject(2, -500, kCreateObjectFromNonMainThread, nullptr, object));
    EXPECT_EQ(static_cast<TextAsset*>(object)->GetScript(), "hi!");
    // The test owns what ReadObject hands out. Without this the object would stay loaded during
    // the tests that follow.
    DeleteObject(object);
}

TEST(SerializedFile, ReadObjectOfAnAbsentOrDestroyedEntryDoesNothingQuietly)
{
    RegisterSerializedFileTestClasses();
    SerializedFile file;
    ASSERT_TRUE(OpenFromMemory(file, kHandWrittenFile));
    EXPECT_TRUE(file.MarkDestroyed(2));
    LogEntryCapture log;
    // 2 is the entry just marked destroyed, 3 lies above the table's last path ID, and 0 and -1
    // lie below its first.
    for (int pathID : {2, 3, 0, -1})
    {
        Object* object = nullptr;
        // Starts as true, so the check below proves that ReadObject sets it to false even when it
        // finds nothing to read.
        bool converted = true;
        EXPECT_FALSE(file.ReadObject(pathID, 100, kCreateObjectFromNonMainThread, &converted, object));
        EXPECT_EQ(object, nullptr);
        EXPECT_FALSE(converted);
    }
    EXPECT_TRUE(log.Entries().empty());
}

TEST(SerializedFile, MarkDestroyedInsertsAnAbsentPathIDInOrder)
{
    RegisterSerializedFileTestClasses();
    layout::File spec;
    spec.objects.push_back({2, ClassID_TextAsset, {}});
    spec.objects.push_back({8, ClassID_TextAsset, {}});
    SerializedFile file;
    ASSERT_TRUE(OpenFromMemory(file, layout::Build(spec)));
    // False means there was no entry for 5. One is added, already destroyed, between 2 and 8,
    // because the table has to stay in ascending order. The call for 8 finds its entry and returns
    // true, so the table grows from two entries to three.
    EXPECT_FALSE(file.MarkDestroyed(5));
    EXPECT_TRUE(file.MarkDestroyed(8));
    ASSERT_EQ(file.GetObjects().size(), 3u);
    EXPECT_EQ(file.GetObjects()[1].pathID, 5);
    EXPECT_FALSE(file.IsAvailable(5));
    EXPECT_FALSE(file.IsAvailable(8));
    EXPECT_TRUE(file.IsAvailable(2));
}

TEST(SerializedFile, RegisteredClassListLeavesOutDestroyedAndUnknownClasses)
{
    RegisterSerializedFileTestClasses();
    layout::File spec;
    spec.objects.push_back({1, ClassID_TextAsset, {}});
    spec.objects.push_back({2, 108, {}}); // not a class of this engine
    spec.objects.push_back({3, ClassID_ReferenceHolder, {}});
    // The fourth value sets isDestroyed, so this entry drops out although entry 1 has the same
    // class and is listed.
    spec.objects.push_back({4, ClassID_TextAsset, {}, 1});
    spec.objects.push_back({5, ClassID_Object, {}}); // a record without a factory
    SerializedFile file;
    ASSERT_TRUE(OpenFromMemory(file, layout::Build(spec)));
    std::vector<int> pathIDs;
    file.GetAllObjectsWithRegisteredClass(pathIDs);
    EXPECT_EQ(pathIDs, (std::vector<int>{1, 3}));
}

TEST(SerializedFile, AClassThatCannotBeProducedIsReportedEveryTime)
{
    RegisterSerializedFileTestClasses();
    layout::File spec;
    spec.objects.push_back({1, 108, {}});
    SerializedFile file;
    ASSERT_TRUE(OpenFromMemory(file, layout::Build(spec)));
    // Each attempt has a capture of its own. An unknown class does not silence the entry, unlike a
    // damaged object, which the next test expects to be reported once.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        LogEntryCapture log;
        Object* object = nullptr;
        EXPECT_FALSE(file.ReadObject(1, 40, kCreateObjectFromNonMainThread, nullptr, object));
        EXPECT_EQ(object, nullptr);
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries()[0].message, "Could not produce class with ID 108");
    }
}

// An object whose read ends before its end stays as read, with the size
// message; one whose read fails or would pass its end is not handed out:
// bytes missing, and a count that runs past the object.
TEST(SerializedFile, AnObjectIsKeptWhenItsReadEndsInsideItsBytesAndOtherwiseNotLoaded)
{
    RegisterSerializedFileTestClasses();
    struct Case
    {
        const char* name;
        layout::Bytes bytes;
        int byteSizeOverride;
        const char* message;
        bool loaded;
    };
    // 24 bytes: 8 for the name with its padding, 4 for the value, 4 for the count and 8 for one
    // reference. The second case has 28 and reads 24 of them; the third declares 20, so the last
    // path ID falls outside.
    layout::Bytes good = layout::HolderBytes("ok", 1, {{0, 1}});
    layout::Bytes leftOver = good;
    leftOver.insert(leftOver.end(), {0, 0, 0, 0});
    // The object ends right after its count, while 1000000 references of 8 bytes would need
    // 8000000 bytes.
    layout::Bytes hugeCount = layout::ObjectBytes().String("x").Int(3).Int(1000000).Get();
    const Case cases[] = {
        {"bytes left over", leftOver, -1, "position - byteStart != info.byteSize", true},
        {"bytes missing", good, static_cast<int>(good.size()) - 4, "is corrupted", false},
        {"count past the end", hugeCount, -1, "[Size larger than the data]", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        layout::File spec;
        spec.objects.push_back({1, ClassID_ReferenceHolder, c.bytes});
        // -1 keeps the real size. In the short case only the table entry shrinks and the bytes
        // remain in the file, so it is the declared size that has to stop the read.
        spec.objects.back().byteSizeOverride = c.byteSizeOverride;
        SerializedFile file;
        ASSERT_TRUE(OpenFromMemory(file, layout::Build(spec)));
        const std::size_t loadedBefore = Object::GetLoadedObjectCount();
        LogEntryCapture log;
        Object* object = nullptr;
        EXPECT_EQ(file.ReadObject(1, 400, kCreateObjectDefault, nullptr, object), c.loaded);
        EXPECT_NE(log.Find(c.message), nullptr);
        // A refused object logs this general line besides the particular reason; a kept one logs
        // the size message without it.
        EXPECT_EQ(log.Find("could not be read and was not loaded") != nullptr, !c.loaded);
        if (c.loaded)
        {
            ASSERT_NE(object, nullptr);
            // A kept object is registered under the ID that was asked for. Deleting it ends that,
            // as the lookup after this block confirms.
            EXPECT_EQ(Object::FindByInstanceID(400), object);
            auto* holder = static_cast<ReferenceHolder*>(object);
            EXPECT_STREQ(holder->GetName(), "ok");
            EXPECT_EQ(holder->m_Value, 1);
            ASSERT_EQ(holder->m_Refs.size(), 1u);
            DeleteObject(object);
        }
        EXPECT_EQ(object == nullptr, !c.loaded);
        EXPECT_EQ(Object::FindByInstanceID(400), nullptr);
        if (!c.loaded)
        {
            // The damage is reported once: a later lookup gets nothing, quietly.
            LogEntryCapture again;
            // Asks with 401 instead of 400, so the silence comes from the entry itself and not
            // from something remembered about the first instance ID.
            EXPECT_FALSE(file.ReadObject(1, 401, kCreateObjectDefault, nullptr, object));
            EXPECT_EQ(object, nullptr);
            EXPECT_TRUE(again.Entries().empty()) << again.Entries()[0].message;
        }
        // Holds for both outcomes: the kept object was deleted above, and a refused one must not
        // linger after its failed read.
        EXPECT_EQ(Object::GetLoadedObjectCount(), loadedBefore);
    }
}

TEST(SerializedFile, BuiltinResourcesSkipTheVersionCheckAndGetAllObjectFlags)
{
    RegisterSerializedFileTestClasses();
    FileBytes bytes = Patched([](FileBytes& b) { b[95] = '9'; });
    SerializedFile plain;
    {
        LogEntryCapture log;
        EXPECT_FALSE(OpenFromMemory(plain, bytes));
    }
    SerializedFile builtin;
    // The same bytes the first reader refused; the option is the only thing that differs.
    ASSERT_TRUE(OpenFromMemory(builtin, bytes, SerializedFile::kOptionBuiltinResources));
    Object* object = nullptr;
    ASSERT_TRUE(builtin.ReadObject(2, 42, kCreateObjectFromNonMainThread, nullptr, object));
    // 15 has the four lowest flag bits set.
    EXPECT_EQ(object->GetObjectFlags(), 15);
    EXPECT_TRUE(object->IsPersistent());
    DeleteObject(object);
}

TEST(SerializedFile, ObjectsOfABigEndianFileKeepTheValuesTheyWereCreatedWith)
{
    // No class reads byte-swapped data: the read ends where it starts, and
    // the object stays as it was made, with the size message.
    RegisterSerializedFileTestClasses();
    layout::File spec;
    spec.bigEndian = true;
    spec.objects.push_back({1, ClassID_ReferenceHolder, layout::HolderBytes("be", 1, {})});
    SerializedFile file;
    ASSERT_TRUE(OpenFromMemory(file, layout::Build(spec)));
    LogEntryCapture log;
    Object* object = nullptr;
    // The call succeeds although nothing is read. Ending before the object's 16 bytes are used up
    // counts as bytes left over, which keeps the object, and not as a failed read.
    EXPECT_TRUE(file.ReadObject(1, 44, kCreateObjectFromNonMainThread, nullptr, object));
    ASSERT_NE(object, nullptr);
    // The file holds the name "be" and the value 1, so an empty name and 0 show that no field was
    // taken from it.
    EXPECT_STREQ(static_cast<ReferenceHolder*>(object)->GetName(), "");
    EXPECT_EQ(static_cast<ReferenceHolder*>(object)->m_Value, 0);
    EXPECT_NE(log.Find("position - byteStart != info.byteSize"), nullptr);
    DeleteObject(object);
}

TEST(SerializedFile, ReadingIntoAnExistingObjectReplacesItsFields)
{
    RegisterSerializedFileTestClasses();
    SerializedFile file;
    ASSERT_TRUE(OpenFromMemory(file, kHandWrittenFile));
    Object* object = Object::CreateByClassID(ClassID_TextAsset, 0, nullptr, kCreateObjectDefault);
    auto* text = static_cast<TextAsset*>(object);
    // Gives the script a value that differs from the file's, so that "hi!" afterwards can only
    // come from the read.
    text->SetScript("changed");
    Object* same = object;
    // A pointer that is not null, passed with the object's own instance ID, asks for a read into
    // that object. The pointer comes back unchanged and no second object is made.
    ASSERT_TRUE(file.ReadObject(2, object->GetInstanceID(), kCreateObjectDefault, nullptr, same));
    EXPECT_EQ(same, object);
    EXPECT_EQ(text->GetScript(), "hi!");
    DeleteObject(object);
}
TEST(SerializedFile, AnObjectOfAnotherClassIsNotReadAgainFromTheEntry)
{
    RegisterSerializedFileTestClasses();
    SerializedFile file;
    ASSERT_TRUE(OpenFromMemory(file, kHandWrittenFile));
    Object* object = Object::CreateByClassID(ClassID_ReferenceHolder, 0, nullptr, kCreateObjectDefault);
    Object* same = object;
    LogEntryCapture log;
    // Entry 2 is a TextAsset, class 49, and the object passed in is a ReferenceHolder, class 194.
    // The classes are compared before any field is read, so the call fails with a message.
    EXPECT_FALSE(file.ReadObject(2, object->GetInstanceID(), kCreateObjectDefault, nullptr, same));
    EXPECT_EQ(same, object);
    EXPECT_NE(log.Find("is of class 49, not 194"), nullptr);
    // The refusal must leave the object as it was, which includes not marking it as one that came
    // from a file.
    EXPECT_FALSE(object->IsPersistent());
    // A failed read does not destroy an object the caller passed in, so the test still has to
    // delete it.
    DeleteObject(object);
}
} // namespace
