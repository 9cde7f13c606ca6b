/*
 * Compares two answers to pthread_getattr_np: the C library's own, and the one a caller in this
 * program gets. Each is read into a ThreadAttributes, and ExpectSame compares them field by field.
 * KeepMainThreadStackAttributes is called first, on the main thread, and the answers must then
 * agree for that thread and for others.
 */
#include "PlatformDependent/Linux/MainThreadStack.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace
{
using GetAttrFunction = int (*)(pthread_t, pthread_attr_t*);

struct ThreadAttributes
{
    int result = -1;
    void* stackAddress = nullptr;
    size_t stackSize = 0;
    size_t guardSize = 0;
    int detachState = -1;
    int policy = -1;
};

ThreadAttributes Read(GetAttrFunction getAttr, pthread_t thread)
{
    ThreadAttributes read;
    pthread_attr_t attr;
    read.result = getAttr(thread, &attr);
    // After a failure attr was never filled in, so it must be neither read nor destroyed.
    if (read.result != 0)
        return read;
    pthread_attr_getstack(&attr, &read.stackAddress, &read.stackSize);
    pthread_attr_getguardsize(&attr, &read.guardSize);
    pthread_attr_getdetachstate(&attr, &read.detachState);
    pthread_attr_getschedpolicy(&attr, &read.policy);
    pthread_attr_destroy(&attr);
    return read;
}

// What the C library itself answers.
ThreadAttributes ReadFromLibrary(pthread_t thread)
{
    // RTLD_NEXT searches the objects after this one, so it passes over a definition in the program
    // itself.
    auto library = reinterpret_cast<GetAttrFunction>(dlsym(RTLD_NEXT, "pthread_getattr_np"));
    return library != nullptr ? Read(library, thread) : ThreadAttributes();
}

// What a library calling pthread_getattr_np gets in this program.
ThreadAttributes ReadAsCalled(pthread_t thread)
{
    return Read(&pthread_getattr_np, thread);
}

void ExpectSame(const ThreadAttributes& expected, const ThreadAttributes& actual)
{
    // Two failed reads would hold the same defaults and seem equal, so the library's answer must
    // have succeeded first.
    ASSERT_EQ(expected.result, 0);
    EXPECT_EQ(actual.result, 0);
    EXPECT_EQ(actual.stackAddress, expected.stackAddress);
    EXPECT_EQ(actual.stackSize, expected.stackSize);
    EXPECT_EQ(actual.guardSize, expected.guardSize);
    EXPECT_EQ(actual.detachState, expected.detachState);
    EXPECT_EQ(actual.policy, expected.policy);
}

// Many small mappings of alternating protection, which the kernel cannot
// merge: the process's map grows by one line each, as when a driver loads.
class ManyMappings
{
public:
    explicit ManyMappings(int count)
    {
        const long page = sysconf(_SC_PAGESIZE);
        for (int i = 0; i < count; ++i)
        {
            void* region = mmap(nullptr, static_cast<size_t>(page), i % 2 == 0 ? PROT_READ : PROT_NONE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            // Only successful mappings are kept, so the destructor unmaps nothing else.
            if (region != MAP_FAILED)
                m_Regions.push_back(region);
        }
    }
    ~ManyMappings()
    {
        const long page = sysconf(_SC_PAGESIZE);
        for (void* region : m_Regions)
            munmap(region, static_cast<size_t>(page));
    }

private:
    std::vector<void*> m_Regions;
};
} // namespace

TEST(MainThreadStack, MainThreadIsAnsweredAsTheLibraryAnswersAfterTheMapGrew)
{
    ASSERT_EQ(getpid(), gettid()) << "the test must run on the process's main thread";
    KeepMainThreadStackAttributes();
    // The mappings come after the attributes were kept, so the answer is tested against a map that
    // has grown since.
    ManyMappings mappings(400);
    ExpectSame(ReadFromLibrary(pthread_self()), ReadAsCalled(pthread_self()));
}

TEST(MainThreadStack, OtherThreadsAndQuestionsFromThemAreTheLibrarys)
{
    KeepMainThreadStackAttributes();
    // Taken here because pthread_self inside the lambda would name the other thread.
    const pthread_t main = pthread_self();
    std::thread other(
        [main]
        {
            ExpectSame(ReadFromLibrary(pthread_self()), ReadAsCalled(pthread_self()));
            ExpectSame(ReadFromLibrary(main), ReadAsCalled(main));
        });
    other.join();
}
