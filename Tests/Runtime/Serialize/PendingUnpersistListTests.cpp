// The list of deleted objects whose places in their files are forgotten later:
// threads holding the instance-ID map add to it while the thread that holds
// the persistent manager takes what is there.

#include "Runtime/Serialize/PendingUnpersistList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Every entry is taken exactly once, each thread's in the order it added them,
// and nothing added while a take ran is left behind unseen.
TEST(PendingUnpersistListTest, EntriesAddedWhileAnotherThreadTakesThemAreTakenOnceInOrder)
{
    constexpr int kThreads = 3;
    constexpr int kPerThread = 2000;
    PendingUnpersistList list;
    std::atomic<int> adding{kThreads};
    std::vector<std::thread> adders;
    for (int t = 0; t < kThreads; ++t)
    {
        adders.emplace_back(
            [&list, &adding, t]
            {
                // The mode carries the adding thread.
                for (int i = 1; i <= kPerThread; ++i)
                    list.Add(t * kPerThread + i, t);
                --adding;
            });
    }
    std::vector<PendingUnpersistList::Entry> taken;
    auto take = [&]
    {
        for (const PendingUnpersistList::Entry& entry : list.TakeAll())
            taken.push_back(entry);
    };
    while (adding.load() > 0)
        take();
    for (std::thread& adder : adders)
        adder.join();
    take();

    EXPECT_TRUE(list.TakeAll().empty());
    EXPECT_FALSE(list.Contains(1));
    ASSERT_EQ(taken.size(), static_cast<size_t>(kThreads * kPerThread));
    std::vector<int> next(kThreads, 1);
    for (const PendingUnpersistList::Entry& entry : taken)
    {
        ASSERT_GE(entry.mode, 0);
        ASSERT_LT(entry.mode, kThreads);
        ASSERT_EQ(entry.instanceID, entry.mode * kPerThread + next[static_cast<size_t>(entry.mode)]++);
    }
}
} // namespace
