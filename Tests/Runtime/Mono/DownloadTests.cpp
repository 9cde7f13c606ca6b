/*
 * Runs the WWW downloads of scripts through the player's own services, with a recorder in between
 * that notes each start and each release. The recorder is installed for the length of a test and
 * passes every call on, so the transfers are real while their number, thread and cancel flag can
 * be checked. Finalisers only queue their releases, which happen once RunQueuedManagedReleases is
 * called on the main thread. Every download a test starts must have been released exactly once by
 * TearDown.
 */
#include "PlatformDependent/iPhonePlayer/PlayerPlatformServices.h"
#include "PlatformDependent/iPhonePlayer/iPhoneWWW.h"
#include "Runtime/Threads/ThreadUtility.h"
#include "Tests/Runtime/Mono/SteppedScriptFixture.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LocalHttpServer.h"

#include <strings.h>

#include <optional>
#include <string>
#include <vector>

namespace
{
// Zeroes the stack below the caller. The collector scans stacks
// conservatively: a frame of the next call would otherwise still hold the
// address of an object that an earlier call made and dropped (once a method
// is compiled, nothing else overwrites that memory in between).
[[gnu::noinline]] void ClearStackBelowCaller()
{
    // Large enough to cover the frames that earlier calls left behind. The function must not be
    // inlined, or the array would become part of the caller's frame instead of lying below it.
    char area[64 * 1024];
    explicit_bzero(area, sizeof(area));
    // Tells the compiler that the zeroed memory is read, so that neither the array nor the writes
    // to it can be dropped.
    asm volatile("" : : "r"(area) : "memory");
}

// The player's downloads, with a record of what scripts asked for.
class RecordingDownloads final : public PlatformServices
{
public:
    struct Started
    {
        std::string url;
        int bodyLength;
        std::vector<std::string> headers;
        // Serves as the key that ties a start to its release. After the release it is compared but
        // not followed.
        WWW* download;
    };
    struct Destroyed
    {
        WWW* download;
        bool cancel;
        bool onMainThread;
    };

    WWW* StartDownload(const char* url, const std::uint8_t* body, int bodyLength,
                       const std::vector<std::string>& headers) override
    {
        // The download has to be started first, since the record needs the pointer that comes
        // back.
        WWW* download = Player().StartDownload(url, body, bodyLength, headers);
        started.push_back({url, bodyLength, headers, download});
        return download;
    }
    void DestroyDownload(WWW* download, bool cancel) override
    {
        // The thread is noted inside the call, so it is the one that really releases. The entry is
        // written before the download is handed on and goes away.
        destroyed.push_back({download, cancel, CurrentThreadIsMainThread()});
        Player().DestroyDownload(download, cancel);
    }
    const char* GetDownloadError(WWW* download) override { return Player().GetDownloadError(download); }
    bool GetDownloadBody(WWW* download, const std::uint8_t*& data, std::size_t& size) override
    {
        return Player().GetDownloadBody(download, data, size);
    }
    void* BeginDownloadWait(WWW* download, WaitResume resume, void* behaviour, void* userData,
                            WaitRelease release) override
    {
        return Player().BeginDownloadWait(download, resume, behaviour, userData, release);
    }
    bool StepDownloadWait(void* wait) override { return Player().StepDownloadWait(wait); }
    void EndDownloadWait(void* wait) override { Player().EndDownloadWait(wait); }

    int TimesDestroyed(WWW* download) const
    {
        int count = 0;
        for (const Destroyed& entry : destroyed)
            count += entry.download == download ? 1 : 0;
        return count;
    }

    std::vector<Started> started;
    std::vector<Destroyed> destroyed;

private:
    // Asked for directly and not through the installed service, which is this recorder: the calls
    // would come straight back here.
    static PlatformServices& Player() { return GetPlayerPlatformServices(); }
};

class DownloadTest : public SteppedScriptTest
{
protected:
    void SetUp() override
    {
        SteppedScriptTest::SetUp();
        installed.emplace(&downloads);
    }

    void TearDown() override
    {
        // A download a test leaves to the collector may outlive the process
        // (nothing need collect it before exit), so each test releases its own.
        for (const RecordingDownloads::Started& entry : downloads.started)
            EXPECT_EQ(downloads.TimesDestroyed(entry.download), 1) << entry.url << " was not released";
        // The recorder stays installed while the base class cleans up, so that scripts still find
        // a working service until their objects are gone.
        SteppedScriptTest::TearDown();
        installed.reset();
        // Downloads that were let go stop with their transfers.
        for (int i = 0; i < 80 && GetRunningWWWCount() > 0; ++i)
            PumpWWWConnections(25);
    }

    MonoBehaviour* MakeDownloader()
    {
        return MakeBehaviour(MakeScript("Downloader"), kAwakenFromScriptOrClone);
    }

    // Collections until the download was released (or a few tries); the
    // finaliser's releases wait for the main thread.
    void CollectUntilReleased(MonoBehaviour* downloader, WWW* download)
    {
        for (int attempt = 0; attempt < 8 && downloads.TimesDestroyed(download) == 0; ++attempt)
        {
            // Compared after the collection and before the queue is run: a release in between
            // could only have come from the finaliser.
            const std::size_t before = downloads.destroyed.size();
            // Directly before the collection, so that no other call can leave the address of the
            // download on the stack again.
            ClearStackBelowCaller();
            Call(downloader, "Collect");
            EXPECT_EQ(downloads.destroyed.size(), before) << "released by the finaliser thread";
            RunQueuedManagedReleases();
        }
    }

    std::string Refused(const char* path)
    {
        // An address on this machine whose port belongs to the fixture, so these tests need no
        // server and no network.
        return "http://127.0.0.1:" + std::to_string(refusing.Port()) + path;
    }

    RecordingDownloads downloads;
    // Declared after the recorder it points to, so it is destroyed first. It is optional because
    // installing and removing happen at set points of SetUp and TearDown, not with the fixture
    // object.
    std::optional<ScopedService<PlatformServices>> installed;
    RefusingLocalPort refusing;
};
} // namespace

TEST_F(DownloadTest, HeadersArePassedFlatInTheTablesOrder)
{
    MonoBehaviour* downloader = MakeDownloader();
    const std::string url = Refused("/post");
    // The script returns the order in which its own table lists the headers. The test compares
    // with that and not with a fixed text, because a hash table promises no order.
    const std::string order = Text(Call(downloader, "StartWithHeaders", Str(url.c_str())));
    ASSERT_EQ(downloads.started.size(), 1u);
    const RecordingDownloads::Started& started = downloads.started[0];
    EXPECT_EQ(started.url, url);
    EXPECT_EQ(started.bodyLength, 3);
    // Two headers as name, value, name, value. Strings 0 and 1 form the first "name=value" and
    // strings 2 and 3 the second.
    ASSERT_EQ(started.headers.size(), 4u);
    EXPECT_EQ(started.headers[0] + "=" + started.headers[1] + " " + started.headers[2] + "=" +
                  started.headers[3],
              order);
    // TearDown expects the download to be released by then, so the script has to let go of it
    // here.
    Call(downloader, "Forget");
}

TEST_F(DownloadTest, DisposeReleasesOnceAndTheFinaliserLaterDoesNothing)
{
    MonoBehaviour* downloader = MakeDownloader();
    Call(downloader, "DisposeAndDrop", Str(Refused("/a").c_str()));
    EXPECT_EQ(Take(), "Downloader.disposed:WWW request was cancelled");
    ASSERT_EQ(downloads.started.size(), 1u);
    WWW* disposed = downloads.started[0].download;
    // Released within the call to Dispose, before any collection or queue has run.
    ASSERT_EQ(downloads.destroyed.size(), 1u);
    EXPECT_TRUE(downloads.destroyed[0].cancel);

    // An undisposed one goes when collected, released on the main thread.
    Call(downloader, "Drop", Str(Refused("/b").c_str()));
    WWW* dropped = downloads.started[1].download;
    CollectUntilReleased(downloader, dropped);
    EXPECT_EQ(downloads.TimesDestroyed(disposed), 1) << "the disposed one is not released again";
    ASSERT_EQ(downloads.TimesDestroyed(dropped), 1);
    for (const RecordingDownloads::Destroyed& entry : downloads.destroyed)
    {
        EXPECT_TRUE(entry.onMainThread);
        // Dispose passes cancel as true and the finaliser as false, so the flag must be set for
        // the disposed download and for no other.
        EXPECT_EQ(entry.cancel, entry.download == disposed);
    }
}

TEST_F(DownloadTest, TheTextureOfADisposedDownloadRaises)
{
    MonoBehaviour* downloader = MakeDownloader();
    EXPECT_TRUE(IsMonoBooleanTrue(Call(downloader, "TextureOfDisposedRaises", Str(Refused("/").c_str()))));
    EXPECT_EQ(Take(), "Downloader.WWW class has already been disposed.");
}

TEST_F(DownloadTest, ACoroutineYieldingADownloadResumesWhenItIsDone)
{
    LocalHttpServer server(
        [](const LocalHttpRequest&) {
            return LocalHttpResponse{200, "OK", {}, "payload"};
        });
    MonoBehaviour* downloader = MakeDownloader();
    ASSERT_TRUE(IsMonoBooleanTrue(Call(downloader, "StartFetch", Str(server.Url("/file").c_str()))));
    EXPECT_EQ(Take(), "Downloader.fetch");
    std::string log;
    for (int frame = 0; frame < 200 && log.empty(); ++frame)
    {
        // The transfer moves on while the connections are pumped, and the coroutine looks at it
        // during Step. Both are needed in each round. The loop ends at the first line logged, or
        // after 200 rounds with an empty log, which then fails below.
        PumpWWWConnections(25);
        log = Step();
    }
    EXPECT_EQ(log, "Downloader.done:ok");
    EXPECT_EQ(server.Requests().size(), 1u);
    // A further frame stays silent: the coroutine was resumed once and has ended.
    EXPECT_EQ(Step(), "");
}
