// The crash report's action behind it reads whole, whenever the read comes:
// on another thread while actions are published again and again, and on the
// writer's own thread at every point of a publish that it interrupts (as a
// signal's handler does).

#include "Runtime/Utilities/CrashPublishedAction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
#define QUELT_PUBLISHED_ACTION_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUELT_PUBLISHED_ACTION_UNDER_TSAN 1
#endif
#endif

namespace
{
#if defined(QUELT_PUBLISHED_ACTION_UNDER_TSAN)
constexpr bool kPublishedUnderThreadSanitizer = true;
#else
constexpr bool kPublishedUnderThreadSanitizer = false;
#endif

void PublishedFirstHandler(int) {}
void PublishedSecondHandler(int, siginfo_t*, void*) {}

// Two actions that differ in every byte, so that a read made of both shows.
struct sigaction PublishedActionOfKind(int kind)
{
    struct sigaction action;
    std::memset(&action, kind == 0 ? 0x5a : 0xa5, sizeof(action));
    if (kind == 0)
    {
        action.sa_handler = &PublishedFirstHandler;
        sigfillset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
    }
    else
    {
        action.sa_sigaction = &PublishedSecondHandler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
    }
    return action;
}

bool SameBytes(const struct sigaction& a, const struct sigaction& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// A publish stopped at a chosen point: the page it writes into there is
// read-only, and the handler of the fault (on the writer's thread, as the
// crash handler runs) reads the action, then lets the write go on.
CrashPublishedAction* gStoppedPublish = nullptr;
struct sigaction gActionBeforeThePublish;
struct sigaction gActionBeingPublished;
char* gReadOnlyPage = nullptr;
size_t gPageBytes = 0;
std::atomic<int> gWholeReadsInside{0};
std::atomic<int> gMixedReadsInside{0};
struct sigaction gFaultActionBefore;

void ReadInsideThePublish(int signal, siginfo_t* info, void*)
{
    char* const address = static_cast<char*>(info->si_addr);
    if (address < gReadOnlyPage || address >= gReadOnlyPage + gPageBytes)
    {
        // Not the stop: the fault goes where it went before.
        sigaction(signal, &gFaultActionBefore, nullptr);
        return;
    }
    const struct sigaction read = gStoppedPublish->Read();
    if (SameBytes(read, gActionBeforeThePublish) || SameBytes(read, gActionBeingPublished))
        gWholeReadsInside.fetch_add(1);
    else
        gMixedReadsInside.fetch_add(1);
    mprotect(gReadOnlyPage, gPageBytes, PROT_READ | PROT_WRITE);
}
} // namespace

// The writer is stopped at each word of the record in turn (the record placed
// so that the word begins a read-only page), in each of several publishes one
// after the other, and a read on its thread there is one whole action: the
// one before or the one being published.
TEST(CrashPublishedAction, AReadOnTheWritersThreadInsideAPublishIsWhole)
{
    gPageBytes = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* pages = mmap(nullptr, 2 * gPageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    gReadOnlyPage = static_cast<char*>(pages) + gPageBytes;
    struct sigaction stop = {};
    stop.sa_sigaction = &ReadInsideThePublish;
    stop.sa_flags = SA_SIGINFO;
    sigemptyset(&stop.sa_mask);
    ASSERT_EQ(sigaction(SIGSEGV, &stop, &gFaultActionBefore), 0);

    const struct sigaction actions[] = {PublishedActionOfKind(0), PublishedActionOfKind(1)};
    constexpr int kPublishes = 4;
    int stopped = 0;
    // ThreadSanitizer holds a lock of its own through a release of the count
    // (the record's first member), which the read in the handler would wait
    // on: there the stops begin past the count.
    const size_t first = kPublishedUnderThreadSanitizer ? alignof(CrashPublishedAction) : 0;
    for (size_t at = first; at < sizeof(CrashPublishedAction); at += alignof(CrashPublishedAction))
    {
        SCOPED_TRACE(at);
        auto* published = new (gReadOnlyPage - at) CrashPublishedAction();
        gStoppedPublish = published;
        std::memset(&gActionBeforeThePublish, 0, sizeof(gActionBeforeThePublish));
        for (int publish = 0; publish < kPublishes; ++publish)
        {
            gActionBeingPublished = actions[publish % 2];
            mprotect(gReadOnlyPage, gPageBytes, PROT_READ);
            published->Publish(gActionBeingPublished);
            mprotect(gReadOnlyPage, gPageBytes, PROT_READ | PROT_WRITE);
            ++stopped;
            EXPECT_TRUE(SameBytes(published->Read(), gActionBeingPublished)) << "publish " << publish;
            gActionBeforeThePublish = gActionBeingPublished;
        }
        published->~CrashPublishedAction();
    }

    sigaction(SIGSEGV, &gFaultActionBefore, nullptr);
    munmap(pages, 2 * gPageBytes);
    EXPECT_EQ(gMixedReadsInside.load(), 0) << "reads inside a publish that mixed two actions";
    EXPECT_EQ(gWholeReadsInside.load(), stopped) << "every publish is stopped once";
    gWholeReadsInside.store(0);
    gMixedReadsInside.store(0);
}

// One thread publishes two actions in turn while another reads: every read is
// one of them. Bound by the reads made, not by time; each batch of reads
// waits for the writer to have moved on, so that the reads meet publishes
// however the two threads are run.
TEST(CrashPublishedAction, ReadsOnAnotherThreadDuringRepeatedPublishesAreWhole)
{
    constexpr int kBatches = 200;
    constexpr int kReadsInABatch = 1000;
    const struct sigaction actions[] = {PublishedActionOfKind(0), PublishedActionOfKind(1)};
    CrashPublishedAction published;
    published.Publish(actions[0]);
    std::atomic<bool> reading{true};
    std::atomic<long> publishes{0};
    std::thread writer(
        [&]
        {
            for (long n = 1; reading.load(std::memory_order_relaxed); ++n)
            {
                published.Publish(actions[n % 2]);
                publishes.store(n, std::memory_order_relaxed);
            }
        });
    int mixed = 0;
    for (int batch = 0; batch < kBatches; ++batch)
    {
        const long before = publishes.load();
        while (publishes.load() == before)
            std::this_thread::yield();
        for (int i = 0; i < kReadsInABatch; ++i)
        {
            const struct sigaction read = published.Read();
            if (!SameBytes(read, actions[0]) && !SameBytes(read, actions[1]))
                ++mixed;
        }
    }
    reading.store(false);
    writer.join();
    EXPECT_EQ(mixed, 0) << "of " << kBatches * kReadsInABatch << " reads during " << publishes.load()
                        << " publishes";
}

#undef QUELT_PUBLISHED_ACTION_UNDER_TSAN
