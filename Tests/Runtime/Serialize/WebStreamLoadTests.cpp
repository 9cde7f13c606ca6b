// Serialized files delivered by streamed web data: the stream registers its
// files with the persistent manager as their levels complete, objects load
// from its memory blocks with their references between the files, and the
// files close again with the stream.

#include "Runtime/BaseClasses/TextAsset.h"
#include "Runtime/Serialize/QueltWebStream.h"
#include "Tests/Runtime/Serialize/DataFolderTestSupport.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/WebStreamWriter.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace
{
// The same string names a file in the writer, in the stream and in the lookups through the
// persistent manager, so these must stay identical in all three places.
const char* kWebShared = "BuildPlayer-Maze.sharedAssets";
const char* kWebLevel = "BuildPlayer-Maze";
const char* kSecond = "BuildPlayer-Bonus";

// Records a failed write as a test failure and still returns, since a function with a result
// cannot use ASSERT.
webstream::Bytes FileBytesOf(SerializedFileWriter& writer, const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(writer.WriteFileToMemory(path, bytes)) << path;
    return bytes;
}

// Builds serialized files from live objects, packs them into levels and hands out streams that
// publish their files. The source objects are deleted before a stream is run, so what the tests
// resolve has to come out of the stream's data.
class WebStreamLoad : public DataFolderTest
{
protected:
    // Level 0: the shared assets (a text asset) and the level (a holder
    // that refers to it); level 1: a second level with a large text.
    std::vector<std::vector<webstream::FileEntry>> MakeLevels()
    {
        auto* text = CreateObjectFromCode<TextAsset>();
        text->SetName("maze notes");
        text->SetScript("walls and holes");
        auto* holder = CreateObjectFromCode<ReferenceHolder>();
        holder->SetName("maze");
        holder->m_Value = 42;
        // The reference is held by instance ID. Its target goes into another file than the holder,
        // which makes this a reference between two files of the same level.
        holder->m_Refs = {PPtr<Object>::FromInstanceID(text->GetInstanceID())};
        auto* big = CreateObjectFromCode<TextAsset>();
        big->SetName("bonus");
        // 700000 bytes make the second level far larger than the first. The text is kept in
        // m_BigText because the object is deleted below, before a test compares it.
        const webstream::Bytes noise = webstream::NoiseBytes(700000, 4);
        m_BigText.assign(noise.begin(), noise.end());
        big->SetScript(m_BigText);

        SerializedFileWriter writer;
        // The objects are handed to the writer before any file is written, so the file of the text
        // is known when the holder's reference is written.
        writer.AddObject(kWebShared, text);
        writer.AddObject(kWebLevel, holder);
        writer.AddObject(kSecond, big);
        std::vector<std::vector<webstream::FileEntry>> levels = {
            {{kWebShared, FileBytesOf(writer, kWebShared)}, {kWebLevel, FileBytesOf(writer, kWebLevel)}},
            {{kSecond, FileBytesOf(writer, kSecond)}}};
        // The bytes exist by now. Left alive, these objects could be mistaken for loaded ones.
        DeleteObject(text);
        DeleteObject(holder);
        DeleteObject(big);
        return levels;
    }

    // The caller owns one reference and must call Release, which is also what closes the published
    // files. Publishing is switched on before any data is fed, so the first level to complete is
    // already covered.
    QueltWebStream* NewStream()
    {
        QueltWebStream* stream = new QueltWebStream(nullptr, 0);
        stream->Retain();
        stream->SetPublishFiles(true);
        return stream;
    }

    std::string m_BigText;
};

TEST_F(WebStreamLoad, ObjectsLoadFromTheStreamsFiles)
{
    const webstream::Bytes file = webstream::MakeStream(MakeLevels());
    QueltWebStream* stream = NewStream();
    // Uneven pieces, the first ending inside the header.
    const size_t pieces[] = {20, 5000, 131072, 1, 77777};
    size_t at = 0;
    for (size_t i = 0; at < file.size(); ++i)
    {
        // The index wraps at 5, the number of pieces, and the last piece is cut to the rest of the
        // file and carries the end flag.
        const size_t n = std::min(pieces[i % 5], file.size() - at);
        stream->FeedData(file.data() + at, n, at + n == file.size());
        at += n;
    }
    ASSERT_TRUE(stream->WaitForCompletion());
    ASSERT_EQ(stream->GetError(), nullptr);
    EXPECT_EQ(stream->GetLevelsAvailable(), 2);
    for (const char* path : {kWebShared, kWebLevel, kSecond})
        EXPECT_TRUE(Manager().IsStreamLoaded(path)) << path;

    // Each file holds a single object, found under the ID 1.
    auto* holder = dynamic_object_cast<ReferenceHolder>(Resolve(kWebLevel, 1));
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(std::string(holder->GetName()), "maze");
    EXPECT_EQ(holder->m_Value, 42);
    ASSERT_EQ(holder->m_Refs.size(), 1u);
    // Following the pointer has to lead from the level's file into the shared assets.
    auto* text = dynamic_object_cast<TextAsset>(holder->m_Refs[0].Get());
    ASSERT_NE(text, nullptr) << "the reference leads into the other file of the stream";
    EXPECT_EQ(text->GetScript(), "walls and holes");
    auto* big = dynamic_object_cast<TextAsset>(Resolve(kSecond, 1));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->GetScript(), m_BigText) << "a file spread over many memory blocks";
    EXPECT_TRUE(std::filesystem::is_empty(m_Folder.Path())) << "nothing went to the disk";

    // Releasing the stream takes its files away from the manager, but the objects loaded from them
    // keep their memory, so holder and text may still be used below.
    stream->Release();
    for (const char* path : {kWebShared, kWebLevel, kSecond})
    {
        EXPECT_FALSE(Manager().IsStreamLoaded(path)) << "the stream's blocks are gone: " << path;
        EXPECT_FALSE(Manager().HasOpenSerializedFile(path));
    }
    EXPECT_EQ(holder->m_Refs[0].Get(), text) << "loaded objects stay";
}

// Feeds the stream in two parts and looks at the manager in between, to show that a level's files
// are usable before the rest has arrived.
TEST_F(WebStreamLoad, EachLevelsFilesComeWithTheLevel)
{
    const webstream::Bytes file = webstream::MakeStream(MakeLevels());
    QueltWebStream* stream = NewStream();
    // Two chunks must be enough for the small first level and too little for the second one with
    // its 700000 bytes of text; a change to either size has to keep that true.
    const size_t firstPart = 2 * QueltWebStream::kChunkSize;
    stream->FeedData(file.data(), firstPart, false);
    // The data is handled on another thread, so this polls until the payload count reaches the
    // bytes fed less the header. The header is checked first because its size is needed for the
    // comparison. After 20000 waits of at least 1 ms the loop gives up, and the checks below fail
    // instead of the test hanging.
    for (int i = 0; i < 20000 && !(stream->IsHeaderParsed() &&
                                   stream->GetPayloadBytesFed() ==
                                       static_cast<std::int64_t>(firstPart - stream->GetHeader().headerSize));
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Stands in for WaitForCompletion, which cannot be used yet because the stream has not been
    // given its end.
    UpdateWebStreams();
    EXPECT_EQ(stream->GetLevelsAvailable(), 1);
    EXPECT_TRUE(Manager().IsStreamLoaded(kWebLevel));
    EXPECT_TRUE(Manager().IsStreamLoaded(kWebShared));
    EXPECT_FALSE(Manager().IsStreamLoaded(kSecond)) << "its level is not complete yet";
    EXPECT_NE(dynamic_object_cast<ReferenceHolder>(Resolve(kWebLevel, 1)), nullptr);

    stream->FeedData(file.data() + firstPart, file.size() - firstPart, true);
    ASSERT_TRUE(stream->WaitForCompletion());
    EXPECT_EQ(stream->GetLevelsAvailable(), 2);
    EXPECT_TRUE(Manager().IsStreamLoaded(kSecond));
    stream->Release();
}

TEST_F(WebStreamLoad, FilesThatDoNotReadOrAreOpenAlreadyAreLeftOut)
{
    auto levels = MakeLevels();
    // The second level's file is damaged; the level file is open already
    // from another stream.
    levels[1][0].bytes.assign(levels[1][0].bytes.size(), 0x5A);
    const webstream::Bytes file = webstream::MakeStream(levels);

    QueltWebStream* first = NewStream();
    first->FeedData(file.data(), file.size(), true);
    // Must be in place before WaitForCompletion for the report of the damaged file to be caught.
    LogEntryCapture log;
    ASSERT_TRUE(first->WaitForCompletion());
    EXPECT_EQ(first->GetError(), nullptr) << "a damaged file is the reader's error, not the stream's";
    EXPECT_FALSE(log.Entries().empty()) << "the damaged file is reported";
    EXPECT_FALSE(Manager().IsStreamLoaded(kSecond));
    // The two files of the first level; the damaged one is left out without stopping the others.
    EXPECT_EQ(first->GetPublishedFiles().size(), 2u);

    // Carries the same names while the first stream still has them open, so it publishes none and
    // has nothing to close when it is released.
    QueltWebStream* second = NewStream();
    second->FeedData(file.data(), file.size(), true);
    ASSERT_TRUE(second->WaitForCompletion());
    EXPECT_TRUE(second->GetPublishedFiles().empty()) << "the files are open from the first stream";
    second->Release();
    EXPECT_TRUE(Manager().IsStreamLoaded(kWebLevel))
        << "closing the second stream leaves the first one's files";
    EXPECT_NE(Resolve(kWebLevel, 1), nullptr);
    first->Release();
    EXPECT_FALSE(Manager().IsStreamLoaded(kWebLevel));
}
// A streamed file must not take over a name the manager has already met, even when no file is open
// under it. Of three streamed names, only the new one may be published.
TEST_F(WebStreamLoad, NamesThePersistentManagerKnowsAreNotReplaced)
{
    // A build file on disk that was opened and closed again (as a level load
    // closes its file), and a build name that is known though it has no file.
    {
        // The file on disk holds just object 1, while the streamed file of the same name holds 1
        // and 2. Object 2 thus tells the two apart at the end.
        auto* disk = CreateObjectFromCode<TextAsset>();
        disk->SetName("on disk");
        SerializedFileWriter writer;
        writer.AddObject("level0", disk, 1);
        ASSERT_TRUE(writer.WriteDataFolder(m_Folder.Path()));
        DeleteObject(disk);
    }
    // Resolving opens the file from disk and makes its name known; the unload then closes the file
    // again, which the ASSERT confirms.
    ASSERT_NE(Resolve("level0", 1), nullptr);
    Manager().UnloadStream("level0");
    ASSERT_FALSE(Manager().HasOpenSerializedFile("level0"));
    // The returned ID is not needed. Asking for it is enough to make the manager know the name.
    Manager().GetInstanceIDFromPathAndFileID("sharedassets1.assets", 1);

    std::vector<webstream::FileEntry> files;
    {
        SerializedFileWriter writer;
        std::vector<Object*> made;
        for (const char* path : {"level0", "sharedassets1.assets", "BuildPlayer-Fresh"})
            for (int pathID : {1, 2})
            {
                auto* text = CreateObjectFromCode<TextAsset>();
                text->SetName((std::string("streamed ") + path).c_str());
                writer.AddObject(path, text, pathID);
                made.push_back(text);
            }
        // A second loop, so that both objects of each file have been added before its bytes are
        // written.
        for (const char* path : {"level0", "sharedassets1.assets", "BuildPlayer-Fresh"})
            files.push_back({path, FileBytesOf(writer, path)});
        for (Object* object : made)
            DeleteObject(object);
    }
    QueltWebStream* stream = NewStream();
    const webstream::Bytes data = webstream::MakeStream({files});
    stream->FeedData(data.data(), data.size(), true);
    ASSERT_TRUE(stream->WaitForCompletion());
    ASSERT_EQ(stream->GetError(), nullptr);

    // Refusing two of the files is not an error of the stream, which finished without one above.
    EXPECT_EQ(stream->GetPublishedFiles(), std::vector<std::string>{"BuildPlayer-Fresh"});
    EXPECT_FALSE(Manager().IsStreamLoaded("level0"));
    EXPECT_FALSE(Manager().IsStreamLoaded("sharedassets1.assets"));
    // The build file, which has no object 2, is still the one read.
    EXPECT_EQ(Manager().GetClassIDFromPathAndFileID("level0", 2), -1);
    // This name has no file on disk either, so -1 shows that the streamed file was not used in its
    // place.
    EXPECT_EQ(Manager().GetClassIDFromPathAndFileID("sharedassets1.assets", 2), -1);
    EXPECT_EQ(Manager().GetClassIDFromPathAndFileID("BuildPlayer-Fresh", 2), TextAsset::GetClassIDStatic());
    stream->Release();
}
} // namespace
