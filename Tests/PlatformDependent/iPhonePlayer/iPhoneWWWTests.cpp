#include "PlatformDependent/iPhonePlayer/DownloadWebStream.h"
#include "PlatformDependent/iPhonePlayer/iPhoneWWW.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LocalHttpServer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Pumps until the download is done; at most about 10 s.
bool PumpUntilDone(WWW* www)
{
    for (int i = 0; i < 400 && !www->IsDone(); ++i)
        PumpWWWConnections(25);
    return www->IsDone();
}

template <typename Condition> bool PumpUntil(Condition condition)
{
    for (int i = 0; i < 400 && !condition(); ++i)
        PumpWWWConnections(25);
    return condition();
}

struct Download
{
    WWW* www;
    explicit Download(WWW* w) : www(w) {}
    ~Download()
    {
        if (www != nullptr)
            WWWDestroyForScript(www, false);
    }
    WWW* operator->() { return www; }
};

LocalHttpResponse Text(const std::string& body)
{
    LocalHttpResponse r;
    r.body = body;
    return r;
}

TEST(iPhoneWWW, GetReturnsTheBodyAndSendsNoCustomHeaders)
{
    LocalHttpServer server([](const LocalHttpRequest&) { return Text("hello world"); });
    Download d(WWWInitForScript(server.Url("/file.txt").c_str(), nullptr, 0, {"X-Custom", "1"}));
    ASSERT_TRUE(PumpUntilDone(d.www));
    EXPECT_EQ(d->GetError(), nullptr);
    EXPECT_EQ(d->GetText(), "hello world");
    EXPECT_EQ(d->GetSize(), 11u);
    EXPECT_EQ(d->GetProgress(), 1.0f);
    EXPECT_EQ(d->GetUploadProgress(), 1.0f);
    EXPECT_EQ(d->GetETA(), 0.0);
    EXPECT_STREQ(d->GetUrl(), server.Url("/file.txt").c_str());
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/file.txt");
    EXPECT_FALSE(requests[0].Has("x-custom")) << "a GET does not carry the header map";
    EXPECT_EQ(GetRunningWWWCount(), 0u);
}

TEST(iPhoneWWW, PostSendsBodyAndHeadersInKeyOrder)
{
    LocalHttpServer server([](const LocalHttpRequest& r) { return Text("got " + r.body); });
    const char body[] = "score=42&name=a b";
    Download d(WWWInitForScript(
        server.Url("/submit").c_str(), reinterpret_cast<const uint8_t*>(body), int(strlen(body)),
        {"X-Second", "2", "Content-Type", "text/plain", "X-First", "1", "X-First", "one", "Unpaired"}));
    ASSERT_TRUE(PumpUntilDone(d.www));
    EXPECT_EQ(d->GetError(), nullptr);
    EXPECT_EQ(d->GetText(), std::string("got ") + body);
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const LocalHttpRequest& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.body, body);
    EXPECT_EQ(r.Header("content-length"), std::to_string(strlen(body)));
    EXPECT_EQ(r.Header("content-type"), "text/plain");
    EXPECT_EQ(r.Header("x-first"), "one") << "a later pair with the same key replaces the earlier";
    EXPECT_EQ(r.Header("x-second"), "2");
    EXPECT_FALSE(r.Has("unpaired"));
    EXPECT_FALSE(r.Has("expect"));
}

TEST(iPhoneWWW, EmptyBodyMakesAGetWithoutHeaders)
{
    LocalHttpServer server([](const LocalHttpRequest&) { return Text("x"); });
    const uint8_t body[] = {0};
    Download d(WWWInitForScript(server.Url("/").c_str(), body, 0, {"X-Custom", "1"}));
    ASSERT_TRUE(PumpUntilDone(d.www));
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_FALSE(requests[0].Has("x-custom"));
}

TEST(iPhoneWWW, HeaderThatWouldSplitTheRequestIsLeftOut)
{
    LocalHttpServer server([](const LocalHttpRequest&) { return Text("x"); });
    const char body[] = "b";
    ConsoleCapture capture;
    Download d(WWWInitForScript(server.Url("/").c_str(), reinterpret_cast<const uint8_t*>(body), 1,
                                {"X-Good", "ok", "X-Bad", "v\r\nX-Injected: 1", "Bad Name", "v"}));
    ASSERT_TRUE(PumpUntilDone(d.www));
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header("x-good"), "ok");
    EXPECT_FALSE(requests[0].Has("x-injected"));
    EXPECT_FALSE(requests[0].Has("x-bad"));
    EXPECT_TRUE(capture.Contains("X-Bad")) << capture.Text();
}

TEST(iPhoneWWW, LargeBodyArrivesWhole)
{
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 131 + 7);
    LocalHttpServer server([&](const LocalHttpRequest&) { return Text(big); });
    Download d(WWWInitForScript(server.Url("/big").c_str(), nullptr, 0, {}));
    ASSERT_TRUE(PumpUntilDone(d.www));
    EXPECT_EQ(d->GetError(), nullptr);
    ASSERT_EQ(d->GetSize(), big.size());
    EXPECT_EQ(memcmp(d->GetData(), big.data(), big.size()), 0);
}

TEST(iPhoneWWW, NotFoundIsAnErrorWithTheBodyKept)
{
    LocalHttpServer server(
        [](const LocalHttpRequest&)
        {
            LocalHttpResponse r;
            r.status = 404;
            r.reason = "Not Found";
            r.body = "no such file";
            return r;
        });
    Download d(WWWInitForScript(server.Url("/missing").c_str(), nullptr, 0, {}));
    ASSERT_TRUE(PumpUntilDone(d.www));
    ASSERT_NE(d->GetError(), nullptr);
    EXPECT_STREQ(d->GetError(), "404 Not Found");
    EXPECT_EQ(d->GetText(), "no such file");
}

TEST(iPhoneWWW, RefusedConnectionIsAnError)
{
    RefusingLocalPort port;
    Download d(
        WWWInitForScript(("http://127.0.0.1:" + std::to_string(port.Port()) + "/").c_str(), nullptr, 0, {}));
    ASSERT_TRUE(PumpUntilDone(d.www));
    ASSERT_NE(d->GetError(), nullptr);
    EXPECT_NE(std::string(d->GetError()).find("onnect"), std::string::npos) << d->GetError();
    EXPECT_EQ(d->GetSize(), 0u);
    EXPECT_EQ(d->GetUploadProgress(), 0.0f) << "no response arrived";
}

TEST(iPhoneWWW, MalformedUrlIsAnErrorNotACrash)
{
    const char* urls[] = {"", "not a url", "gopher://127.0.0.1/", "http://", "://@"};
    for (const char* url : urls)
    {
        Download d(WWWInitForScript(url, nullptr, 0, {}));
        ASSERT_TRUE(PumpUntilDone(d.www)) << url;
        EXPECT_NE(d->GetError(), nullptr) << url;
    }
    Download nullUrl(WWWInitForScript(nullptr, nullptr, 0, {}));
    ASSERT_TRUE(PumpUntilDone(nullUrl.www));
    EXPECT_NE(nullUrl->GetError(), nullptr);
}

std::string Base64(const std::string& in)
{
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3)
    {
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], table[v & 63]};
    }
    if (i + 1 == in.size())
    {
        unsigned v = (unsigned char)in[i] << 16;
        out += {table[v >> 18], table[(v >> 12) & 63], '=', '='};
    }
    else if (i + 2 == in.size())
    {
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], '='};
    }
    return out;
}

TEST(iPhoneWWW, CredentialsGoToTheUrlsHostOnlyAndOnlyWhenAsked)
{
    // The other server stands for another host: a redirect leads there.
    LocalHttpServer other([](const LocalHttpRequest&) { return Text("elsewhere"); });
    const std::string expected = "Basic " + Base64("alice:s3cr:t@x");
    LocalHttpServer server(
        [&](const LocalHttpRequest& r)
        {
            LocalHttpResponse response;
            if (r.Header("authorization") != expected)
            {
                response.status = 401;
                response.reason = "Unauthorized";
                response.headers.push_back({"WWW-Authenticate", "Basic realm=\"test\""});
                response.body = "denied";
                return response;
            }
            if (r.target == "/redirect")
            {
                response.status = 302;
                response.reason = "Found";
                response.headers.push_back({"Location", other.Url("/landing")});
                response.body = "moved";
                return response;
            }
            response.body = "secret page";
            return response;
        });
    std::string host = "127.0.0.1:" + std::to_string(server.Port());

    {
        // ':' and '@' inside the password are percent-encoded in the URL.
        Download d(WWWInitForScript(("http://alice:s3cr%3At%40x@" + host + "/page").c_str(), nullptr, 0, {}));
        ASSERT_TRUE(PumpUntilDone(d.www));
        EXPECT_EQ(d->GetError(), nullptr) << d->GetError();
        EXPECT_EQ(d->GetText(), "secret page");
        EXPECT_STREQ(d->GetUrl(), ("http://" + host + "/page").c_str())
            << "the URL is kept without credentials";
        auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_FALSE(requests[0].Has("authorization")) << "credentials are sent only when the server asks";
        EXPECT_EQ(requests[1].Header("authorization"), expected);
    }
    {
        Download d(
            WWWInitForScript(("http://alice:s3cr%3At%40x@" + host + "/redirect").c_str(), nullptr, 0, {}));
        ASSERT_TRUE(PumpUntilDone(d.www));
        EXPECT_EQ(d->GetError(), nullptr) << d->GetError();
        EXPECT_EQ(d->GetText(), "elsewhere");
        auto elsewhere = other.Requests();
        ASSERT_EQ(elsewhere.size(), 1u);
        EXPECT_EQ(elsewhere[0].target, "/landing");
        EXPECT_FALSE(elsewhere[0].Has("authorization"))
            << "credentials must not follow a redirect to another host";
    }
}

TEST(iPhoneWWW, AtSignOutsideTheAuthorityIsNotUserInfo)
{
    LocalHttpServer server([](const LocalHttpRequest& r) { return Text(r.target); });
    const char* targets[] = {"/search?mail=bob@example.org", "/users/@bob/page", "/a?x=1#frag@ment",
                             "/p?u=user:pw@host"};
    for (const char* target : targets)
    {
        std::string url = server.Url(target);
        Download d(WWWInitForScript(url.c_str(), nullptr, 0, {}));
        ASSERT_TRUE(PumpUntilDone(d.www)) << target;
        EXPECT_EQ(d->GetError(), nullptr) << target;
        EXPECT_STREQ(d->GetUrl(), url.c_str()) << "nothing is cut out of " << target;
        std::string sent = std::string(target).substr(0, std::string(target).find('#'));
        EXPECT_EQ(d->GetText(), sent);
    }
    for (const LocalHttpRequest& r : server.Requests())
        EXPECT_FALSE(r.Has("authorization")) << r.target;
}

TEST(ParseURLCredentials, FindsUserInfoOnlyInTheAuthority)
{
    struct
    {
        const char* url;
        bool found;
        const char* stripped;
        const char* user;
        const char* password;
    } cases[] = {
        {"http://u:p@host/x", true, "http://host/x", "u", "p"},
        {"http://u@host", true, "http://host", "u", ""},
        {"http://u:@host/", true, "http://host/", "u", ""},
        {"https://a%40b:c%3Ad@host:81/p?q", true, "https://host:81/p?q", "a@b", "c:d"},
        {"http://x@y:z@host/", true, "http://host/", "x@y", "z"}, // the last '@' ends the user info
        {"u:p@host/x", true, "host/x", "u", "p"},                 // no scheme: from the start
        {"http://host/p@q", false, "http://host/p@q", "", ""},
        {"http://host?a=b@c", false, "http://host?a=b@c", "", ""},
        {"http://host#@evil", false, "http://host#@evil", "", ""},
        {"http://host", false, "http://host", "", ""},
        {"", false, "", "", ""},
        {"http://%zz:%4@h/", true, "http://h/", "%zz", "%4"}, // broken escapes stay as written
    };
    for (auto& c : cases)
    {
        std::string stripped, user, password;
        EXPECT_EQ(ParseURLCredentials(c.url, stripped, user, password), c.found) << c.url;
        EXPECT_EQ(stripped, c.stripped) << c.url;
        EXPECT_EQ(user, c.user) << c.url;
        EXPECT_EQ(password, c.password) << c.url;
    }
}

TEST(BuildWWWHeaders, PairsKeysAndValues)
{
    struct
    {
        std::vector<std::string> array;
        WWWHeaders expected;
    } cases[] = {
        {{}, {}},
        {{"A"}, {}},
        {{"A", "1", "B"}, {{"A", "1"}}},
        {{"B", "2", "A", "1"}, {{"A", "1"}, {"B", "2"}}},
        {{"A", "1", "A", "2"}, {{"A", "2"}}},
    };
    for (auto& c : cases)
        EXPECT_EQ(BuildWWWHeaders(c.array), c.expected);
}

// A web stream that records what it was fed and when it was released.
struct FakeStreamLog
{
    std::string fed;
    int feeds = 0;
    bool allReceived = false;
    int released = 0;
    int factoryCalls = 0;
    int priority = -1;
};
FakeStreamLog* gLog = nullptr;

class FakeStream : public WWWWebStream
{
public:
    void Feed(const uint8_t* data, size_t size, bool all) override
    {
        gLog->fed.append(reinterpret_cast<const char*>(data), size);
        gLog->feeds++;
        gLog->allReceived = all;
    }
    void SetThreadPriority(int p) override { gLog->priority = p; }
    void FinishAndUpdate() override {}
    void Release() override
    {
        gLog->released++;
        delete this;
    }
};

// Web data here: "QW" then six more header bytes.
WebStreamHeaderResult FakeFactory(const uint8_t* data, size_t size, const WebStreamOptions& options,
                                  WWWWebStream** stream)
{
    gLog->factoryCalls++;
    EXPECT_EQ(options.cacheName, nullptr) << "downloads decompress into memory";
    if (size >= 1 && data[0] != 'Q')
        return kWebStreamHeaderNotWebData;
    if (size >= 2 && data[1] != 'W')
        return kWebStreamHeaderNotWebData;
    if (size < 8)
        return kWebStreamHeaderIncomplete;
    *stream = new FakeStream();
    return kWebStreamHeaderValid;
}

// Drives the feeding rule directly, one data arrival at a time.
class FeedProbe : public WWW
{
public:
    std::string body;
    void Arrive(const std::string& bytes, bool last = false)
    {
        body += bytes;
        FeedWebStream(reinterpret_cast<const uint8_t*>(body.data()), body.size(), last);
    }
    void Retain() override {}
    void Release() override {}
    const uint8_t* GetData() override { return reinterpret_cast<const uint8_t*>(body.data()); }
    const uint8_t* GetPartialData() override { return GetData(); }
    size_t GetSize() override { return body.size(); }
    size_t GetPartialSize() override { return body.size(); }
    double GetETA() override { return 0; }
    void LockPartialData() override {}
    void UnlockPartialData() override {}
    void Cancel() override {}
    bool IsDone() override { return false; }
    float GetProgress() override { return 0; }
    float GetUploadProgress() override { return 0; }
    const char* GetError() override { return nullptr; }
    const char* GetUrl() override { return "http://example/"; }
    bool IsFinished() override { return false; }
};

class WebStreamFeeding : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gLog = &log;
        SetWebStreamFactory(&FakeFactory);
    }
    void TearDown() override
    {
        // The factory the process starts with.
        SetWebStreamFactory(&CreateDownloadWebStream);
        gLog = nullptr;
    }
    FakeStreamLog log;
};

TEST_F(WebStreamFeeding, IncompleteHeaderIsParsedAgainUntilComplete)
{
    {
        FeedProbe probe;
        probe.SetThreadPriority(0);
        probe.Arrive("QW12");
        probe.Arrive("34");
        EXPECT_EQ(log.factoryCalls, 2);
        EXPECT_EQ(probe.GetWebStream(), nullptr);
        probe.Arrive("56rest");
        EXPECT_EQ(log.factoryCalls, 3);
        ASSERT_NE(probe.GetWebStream(), nullptr);
        EXPECT_EQ(log.priority, 0) << "the stream's worker gets the download's priority";
        EXPECT_EQ(log.fed, "QW123456rest") << "everything received so far goes to the new stream";
        probe.Arrive("more", true);
        EXPECT_EQ(log.fed, "QW123456restmore") << "later feeds carry only the new bytes";
        EXPECT_TRUE(log.allReceived);
        EXPECT_EQ(log.factoryCalls, 3);
    }
    EXPECT_EQ(log.released, 1) << "the download releases its stream";
}

TEST_F(WebStreamFeeding, OtherDataIsParsedOnceAndNeverFed)
{
    FeedProbe probe;
    probe.Arrive("<html>");
    probe.Arrive("QW123456");
    probe.Arrive("", true);
    EXPECT_EQ(log.factoryCalls, 1);
    EXPECT_EQ(log.feeds, 0);
    EXPECT_EQ(probe.GetWebStream(), nullptr);
}

TEST_F(WebStreamFeeding, DownloadFeedsItsStream)
{
    LocalHttpServer server([](const LocalHttpRequest&) { return Text("QW123456payload"); });
    Download d(WWWInitForScript(server.Url("/level.web").c_str(), nullptr, 0, {}));
    ASSERT_TRUE(PumpUntilDone(d.www));
    EXPECT_EQ(log.fed, "QW123456payload");
    EXPECT_TRUE(log.allReceived);
}

TEST_F(WebStreamFeeding, GivenUpDownloadsAreFreed)
{
    // The server sends part of the body and then holds the connection.
    for (bool cancel : {true, false})
    {
        log = FakeStreamLog();
        LocalHttpServer server(
            [](const LocalHttpRequest&)
            {
                LocalHttpResponse r;
                r.body = "QW123456part";
                r.announcedLength = 100000;
                return r;
            });
        WWW* www = WWWInitForScript(server.Url("/slow").c_str(), nullptr, 0, {});
        ASSERT_TRUE(PumpUntil([&] { return log.fed.size() == 12; })) << "cancel " << cancel;
        EXPECT_FALSE(www->IsDone());
        EXPECT_GT(www->GetProgress(), 0.0f);
        EXPECT_LT(www->GetProgress(), 0.01f);
        WWWDestroyForScript(www, cancel);
        EXPECT_EQ(www, nullptr);
        EXPECT_EQ(WWWErrorForScript(www), std::string("WWW request was cancelled"));
        EXPECT_EQ(log.released, 0) << "still running: kept alive";
        PumpWWWConnections(0);
        EXPECT_EQ(GetRunningWWWCount(), 0u);
        EXPECT_EQ(log.released, 1) << "freed once its transfer stopped (cancel " << cancel << ")";
        EXPECT_FALSE(log.allReceived);
    }
}

TEST(iPhoneWWW, CancelKeepsTheScriptsReferenceUsable)
{
    LocalHttpServer server(
        [](const LocalHttpRequest&)
        {
            LocalHttpResponse r;
            r.body = "part";
            r.announcedLength = 1000;
            return r;
        });
    iPhoneWWW* www = static_cast<iPhoneWWW*>(WWWInitForScript(server.Url("/").c_str(), nullptr, 0, {}));
    ASSERT_TRUE(PumpUntil([&] { return www->GetSize() == 4; }));
    www->Cancel();
    www->Cancel(); // a second cancel takes no second reference
    EXPECT_EQ(www->GetReferenceCount(), 2);
    PumpWWWConnections(0);
    EXPECT_TRUE(www->IsDone());
    EXPECT_STREQ(www->GetError(), "WWW request was cancelled");
    EXPECT_EQ(www->GetReferenceCount(), 1);
    EXPECT_EQ(www->GetText(), "part") << "what arrived stays readable";
    WWW* w = www;
    WWWDestroyForScript(w, false);
}

TEST(iPhoneWWW, ShutdownStopsRunningTransfers)
{
    LocalHttpServer server(
        [](const LocalHttpRequest&)
        {
            LocalHttpResponse r;
            r.body = "x";
            r.announcedLength = 1000;
            return r;
        });
    Download d(WWWInitForScript(server.Url("/").c_str(), nullptr, 0, {}));
    PumpWWWConnections(0);
    ShutdownWWWConnections();
    EXPECT_EQ(GetRunningWWWCount(), 0u);
    EXPECT_TRUE(d->IsDone());
    EXPECT_NE(d->GetError(), nullptr);
}

struct WaitLog
{
    int resumed = 0;
    int cleaned = 0;
};

TEST(WWWWait, ResumesOnceDoneAndReleasesInCleanup)
{
    LocalHttpServer server([](const LocalHttpRequest&) { return Text("ok"); });
    WWW* www = WWWInitForScript(server.Url("/").c_str(), nullptr, 0, {});
    iPhoneWWW* concrete = static_cast<iPhoneWWW*>(www);
    WaitLog log;
    int behaviour = 0;
    WWWWaitRecord* record = CreateWWWWait(
        www,
        [](void* b, void* u)
        {
            EXPECT_NE(b, nullptr);
            static_cast<WaitLog*>(u)->resumed++;
        },
        &behaviour, &log, [](void* u) { static_cast<WaitLog*>(u)->cleaned++; });
    EXPECT_EQ(concrete->GetReferenceCount(), 2);
    EXPECT_FALSE(CheckWWWWait(record)) << "not done yet: the coroutine keeps waiting";
    EXPECT_EQ(log.resumed, 0);
    ASSERT_TRUE(PumpUntilDone(www));
    EXPECT_TRUE(CheckWWWWait(record));
    EXPECT_EQ(log.resumed, 1);
    CleanupWWWWait(record);
    EXPECT_EQ(log.cleaned, 1);
    EXPECT_EQ(concrete->GetReferenceCount(), 1);
    WWWDestroyForScript(www, false);
}
} // namespace
