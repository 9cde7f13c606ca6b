// Downloads that carry streamed web data feed a real web stream.

#include "PlatformDependent/NativePlugins/NativePluginHost.h"
#include "PlatformDependent/iPhonePlayer/DownloadWebStream.h"
#include "PlatformDependent/iPhonePlayer/iPhoneWWW.h"
#include "Runtime/Serialize/CachingManager.h"
#include "Runtime/Serialize/CompressedFileStreamMemory.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Serialize/QueltWebStream.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LocalHttpServer.h"
#include "Tests/TestSupport/ScopedPluginFolders.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/TestSupport/WebStreamWriter.h"

#include <gtest/gtest.h>

using namespace webstream;

namespace
{
// Pumps the connections until the condition holds, at most 400 times, and then evaluates it once
// more for the result. The condition can therefore run again after it was met and must not change
// anything.
template <typename Condition> bool PumpUntil(Condition condition)
{
    for (int i = 0; i < 400 && !condition(); ++i)
        PumpWWWConnections(25);
    return condition();
}

class DownloadWebStreams : public ::testing::Test
{
protected:
    // Downloads use the reader's factory from the start.
    void SetUp() override
    {
        // The factory and the caching root are global. The root lies in this test's temporary
        // folder, so TearDown clears it before that folder is removed.
        SetWebStreamFactory(&CreateDownloadWebStream);
        SetCachingRootFolder(m_Folder / "cache");
    }
    void TearDown() override
    {
        // One test replaces the factory with null, so it is put back here for whatever runs next.
        SetWebStreamFactory(&CreateDownloadWebStream);
        SetCachingRootFolder("");
    }
    TemporaryFolder m_Folder;
};

std::string AsText(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(DownloadWebStreams, ADownloadDecompressesIntoItsStream)
{
    const std::vector<std::vector<FileEntry>> levels = {{{"level0", NoiseBytes(400000, 1)}},
                                                        {{"level1", NoiseBytes(600000, 2)}}};
    const Bytes file = MakeStream(levels);
    LocalHttpServer server(
        [&](const LocalHttpRequest&)
        {
            LocalHttpResponse r;
            r.body = AsText(file);
            return r;
        });
    WWW* www = WWWInitForScript(server.Url("/world.quelt").c_str(), nullptr, 0, {});
    ASSERT_TRUE(PumpUntil([&] { return www->IsDone(); }));
    ASSERT_EQ(www->GetError(), nullptr);
    ASSERT_NE(www->GetWebStream(), nullptr) << "the body begins with a web-data header";

    // Levels are checked after this call, which brings the decompression of the finished download
    // to its end.
    www->FinishWebStream();
    // The cast holds because SetUp installed CreateDownloadWebStream as the factory.
    QueltWebStream& stream = static_cast<DownloadWebStream*>(www->GetWebStream())->GetStream();
    EXPECT_EQ(stream.GetError(), nullptr);
    EXPECT_EQ(stream.GetLevelsAvailable(), 2);
    EXPECT_FALSE(stream.GetDecompressor().IsDiskCache()) << "downloads decompress into memory";
    EXPECT_EQ(stream.GetDecompressor().GetDirectory().size(), 2u);
    // The count is 0 although the WWW still holds its stream: a finished stream no longer counts
    // as live, while the stalled one in the next test does.
    EXPECT_EQ(GetLiveWebStreamCount(), 0);
    WWWDestroyForScript(www, false);
}

TEST_F(DownloadWebStreams, AStalledDownloadIsNotWaitedForAndFreesItsStream)
{
    const Bytes file = MakeStream({{{"level0", NoiseBytes(400000, 1)}}});
    LocalHttpServer server(
        [&](const LocalHttpRequest&)
        {
            LocalHttpResponse r;
            r.body = AsText(Bytes(file.begin(), file.begin() + 200000));
            // The full length is announced but just 200000 bytes are sent, so the client keeps
            // waiting for the rest and the download does not end.
            r.announcedLength = static_cast<long long>(file.size());
            return r;
        });
    WWW* www = WWWInitForScript(server.Url("/slow").c_str(), nullptr, 0, {});
    // Waits for the size, since IsDone would not become true for this download.
    ASSERT_TRUE(PumpUntil([&] { return www->GetSize() == 200000; }));
    ASSERT_NE(www->GetWebStream(), nullptr);
    www->FinishWebStream(); // returns: the download has not ended
    QueltWebStream& stream = static_cast<DownloadWebStream*>(www->GetWebStream())->GetStream();
    EXPECT_EQ(stream.GetLevelsAvailable(), 0);
    EXPECT_EQ(GetLiveWebStreamCount(), 1);
    WWWDestroyForScript(www, true);
    // The download was still running when it was destroyed; one more pump lets it be dropped, and
    // its stream with it.
    PumpWWWConnections(0);
    EXPECT_EQ(GetRunningWWWCount(), 0u);
    EXPECT_EQ(GetLiveWebStreamCount(), 0) << "the released download released its stream";
}

TEST_F(DownloadWebStreams, TheFactoryDecidesFromTheFirstBytes)
{
    const Bytes file = MakeStream({{{"level0", NoiseBytes(1000, 1)}}});
    // The first 30 bytes end inside the header, so the factory has to ask for more.
    const Bytes header(file.begin(), file.begin() + 30);
    HeaderSpec longText;
    longText.firstText = std::string(200000, 't');
    Bytes endlessText = MakeHeader(longText);
    // 128 KB is 131072 bytes, so 140000 bytes are past the limit while the 200000-character text
    // is still open. The factory then gives up instead of asking for more.
    endlessText.resize(140000); // the first text has not ended after 128 KB
    struct Case
    {
        const char* what;
        Bytes bytes;
        WebStreamHeaderResult result;
    } cases[] = {
        {"text", Bytes{'<', 'h', 't', 'm', 'l', '>'}, kWebStreamHeaderNotWebData},
        {"nothing yet", Bytes{}, kWebStreamHeaderIncomplete},
        {"part of a header", header, kWebStreamHeaderIncomplete},
        {"a header not done within 128 KB", endlessText, kWebStreamHeaderNotWebData},
        {"a whole header", file, kWebStreamHeaderValid},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WWWWebStream* stream = nullptr;
        const WebStreamOptions options = {nullptr, 0, 1};
        EXPECT_EQ(CreateDownloadWebStream(c.bytes.data(), c.bytes.size(), options, &stream), c.result);
        // A stream is handed out with the valid result and in no other case.
        EXPECT_EQ(stream != nullptr, c.result == kWebStreamHeaderValid);
        // The caller owns the stream it was given; without the release the live count below would
        // not be 0.
        if (stream != nullptr)
            stream->Release();
    }
    EXPECT_EQ(GetLiveWebStreamCount(), 0);
}

TEST_F(DownloadWebStreams, ACachedDownloadWritesIntoTheDiskCache)
{
    const std::vector<std::vector<FileEntry>> levels = {{{"level0", NoiseBytes(3000, 1)}}};
    const Bytes file = MakeStream(levels);
    const char url[] = "https://example.com/cached.quelt";
    WWWWebStream* stream = nullptr;
    const WebStreamOptions options = {url, 2000000000, 2};
    // Too few bytes give no stream, and the same call can be repeated once more have arrived.
    ASSERT_EQ(CreateDownloadWebStream(file.data(), 20, options, &stream), kWebStreamHeaderIncomplete);
    ASSERT_EQ(CreateDownloadWebStream(file.data(), file.size(), options, &stream), kWebStreamHeaderValid);
    // The factory merely inspects the bytes to decide, so feeding begins again at the first one.
    // The second call continues at 1000, and its true marks the end of the data.
    stream->Feed(file.data(), 1000, false);
    stream->Feed(file.data() + 1000, file.size() - 1000, true);
    stream->FinishAndUpdate();
    QueltWebStream& web = static_cast<DownloadWebStream*>(stream)->GetStream();
    EXPECT_TRUE(web.GetDecompressor().IsDiskCache());
    EXPECT_EQ(web.GetError(), nullptr);
    EXPECT_EQ(web.GetLevelsAvailable(), 1);
    stream->Release();
    std::string written;
    // Each URL has its own folder below the caching root, named by MakeCacheFolderName, and the
    // stream's files lie in it under their own names.
    const std::string entry = m_Folder / ("cache/" + MakeCacheFolderName(url));
    ASSERT_TRUE(ReadStringFromFile(&written, entry + "/level0"));
    EXPECT_EQ(written, AsText(levels[0][0].bytes));
}

TEST_F(DownloadWebStreams, TheCacheGoesUnderTheDocumentsFolderUnlessARootWasSet)
{
    ScopedPluginFolders plugins(m_Folder / "data", m_Folder / "documents");
    // SetUp has set a root, which the installation would respect; it is cleared so that the
    // default under the documents folder can show.
    SetCachingRootFolder("");
    SetWebStreamFactory(nullptr);
    InstallDownloadWebStreams();
    EXPECT_EQ(GetCachingRootFolder(), m_Folder / "documents/WebCache");

    // A root set by the player stays.
    SetCachingRootFolder(m_Folder / "elsewhere");
    InstallDownloadWebStreams();
    EXPECT_EQ(GetCachingRootFolder(), m_Folder / "elsewhere");

    // The first cached stream sets it when nothing did.
    SetCachingRootFolder("");
    // No installation runs this time: creating a stream with a cache URL must set the default root
    // by itself.
    const Bytes file = MakeStream({{{"level0", NoiseBytes(10, 1)}}});
    WWWWebStream* stream = nullptr;
    const WebStreamOptions cached = {"https://example.com/c", 0, 2};
    ASSERT_EQ(CreateDownloadWebStream(file.data(), file.size(), cached, &stream), kWebStreamHeaderValid);
    EXPECT_EQ(GetCachingRootFolder(), m_Folder / "documents/WebCache");
    stream->Release();
}
} // namespace
