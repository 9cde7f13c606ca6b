#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/WorkerThread.h"
#include "Tests/TestSupport/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

namespace
{
// Jobs from two posting threads run one at a time on one other thread, each
// poster's in its order; a wait for a ticket returns once that job and the
// ones posted before it have run.
TEST(WorkerThread, RunsJobsInPostingOrderOnItsOwnThread)
{
    WorkerThread worker;
    std::vector<int> ran[2];
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> onPoster{false};
    WorkerThread::Ticket last[2] = {0, 0};
    auto post = [&](int poster)
    {
        const std::thread::id self = std::this_thread::get_id();
        for (int i = 0; i < 200; ++i)
            last[poster] = worker.Post(
                [&, poster, i, self]
                {
                    overlapped = overlapped || running.fetch_add(1) != 0;
                    onPoster = onPoster || std::this_thread::get_id() == self;
                    ran[poster].push_back(i);
                    running.fetch_sub(1);
                });
    };
    std::thread other(post, 1);
    post(0);
    other.join();
    worker.Wait(last[0]);
    EXPECT_TRUE(worker.HasRun(last[0]));
    EXPECT_EQ(ran[0].size(), 200u);
    worker.WaitForAll();
    EXPECT_TRUE(worker.HasRun(last[1]));
    for (const std::vector<int>& jobs : ran)
    {
        ASSERT_EQ(jobs.size(), 200u);
        for (int i = 0; i < 200; ++i)
            EXPECT_EQ(jobs[static_cast<size_t>(i)], i);
    }
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(onPoster);
}

TEST(WorkerThread, TicketsOfNoJobNeedNoWait)
{
    WorkerThread worker;
    EXPECT_TRUE(worker.HasRun(0));
    EXPECT_TRUE(worker.HasRun(7));
    worker.Wait(0);
    worker.Wait(7);
    worker.WaitForAll();
}

// A bounded wait gives up while the job is still running, and answers at
// once when it has run.
TEST(WorkerThread, ABoundedWaitGivesUpOnAJobThatDoesNotEnd)
{
    WorkerThread worker;
    Semaphore release;
    const WorkerThread::Ticket ticket = worker.Post([&] { release.Wait(); });
    EXPECT_FALSE(worker.WaitFor(ticket, 0.05));
    EXPECT_FALSE(worker.HasRun(ticket));
    release.Post();
    EXPECT_TRUE(worker.WaitFor(ticket, 600.0));
    EXPECT_TRUE(worker.WaitFor(ticket + 1, 0.0)) << "a ticket no job has";
}

// A worker that ends runs what was still queued.
TEST(WorkerThread, EndingRunsTheQueuedJobs)
{
    std::atomic<int> ran{0};
    {
        WorkerThread worker;
        for (int i = 0; i < 50; ++i)
            worker.Post([&] { ran.fetch_add(1); });
    }
    EXPECT_EQ(ran.load(), 50);
}
// A worker whose thread cannot be made says so and runs each job as it is
// posted, on the posting thread.
TEST(WorkerThread, WithoutItsThreadJobsRunWhenPosted)
{
    ConsoleCapture capture;
    // No machine can map a stack this large.
    WorkerThread worker(std::numeric_limits<size_t>::max() / 4);
    const std::thread::id self = std::this_thread::get_id();
    std::vector<int> ran;
    for (int i = 0; i < 3; ++i)
    {
        const WorkerThread::Ticket ticket = worker.Post(
            [&, i]
            {
                EXPECT_EQ(std::this_thread::get_id(), self);
                ran.push_back(i);
            });
        EXPECT_TRUE(worker.HasRun(ticket));
    }
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(capture.Contains("pthread_create")) << capture.Text();
}
} // namespace
