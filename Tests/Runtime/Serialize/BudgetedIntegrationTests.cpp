// Integration of objects read off the main thread within a per-frame budget
// while a loading thread waits for the queue to empty.

#include "Runtime/BaseClasses/TextAsset.h"
#include "Tests/Runtime/Serialize/DataFolderTestSupport.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include "Runtime/Threads/Semaphore.h"

#include <atomic>
#include <thread>

namespace
{
// Advances one millisecond per reading.
int gFakeMilliseconds = 0;
double FakeClock()
{
    return (gFakeMilliseconds++) / 1000.0;
}

class BudgetedIntegrationTest : public DataFolderTest
{
protected:
    // Text assets named "t<pathID>" at path IDs 1..count.
    void WriteTexts(const std::string& path, int count)
    {
        SerializedFileWriter writer;
        std::vector<Object*> made;
        for (int pathID = 1; pathID <= count; ++pathID)
        {
            auto* text = CreateObjectFromCode<TextAsset>();
            text->SetName(("t" + std::to_string(pathID)).c_str());
            EXPECT_EQ(writer.AddObject(path, text, pathID), pathID);
            made.push_back(text);
        }
        ASSERT_TRUE(writer.WriteDataFolder(m_Folder.Path()));
        for (Object* object : made)
            DeleteObject(object);
    }

    // The integrated objects leave with the test: the next manager hands
    // out the same IDs.
    static void DeleteLoaded(const std::vector<int>& ids)
    {
        for (int id : ids)
            DeleteObject(Object::FindByInstanceID(id));
    }

    int CountInMap(const std::vector<int>& ids)
    {
        int count = 0;
        for (int id : ids)
            count += Object::FindByInstanceID(id) != nullptr ? 1 : 0;
        return count;
    }
};

TEST_F(BudgetedIntegrationTest, StopsOnceTheBudgetIsExceededAlwaysTakesOneAndOnlyWhileALoaderWaits)
{
    struct Case
    {
        double budget;
        int integrated; // by the first call, one fake millisecond per object
    };
    const Case cases[] = {{0.0, 1}, {0.002, 3}, {0.004, 5}, {0.010, 11}, {0.050, 20}};
    Manager().SetIntegrationClock(FakeClock);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.budget);
        // The waiting loader polls the queue under its mutex; a call that
        // meets the mutex busy stops early (it never blocks). Fewer objects
        // than the budget allows can only come from that, so such a run is
        // repeated on a fresh file; more is always a fault.
        int integrated = 0;
        for (int attempt = 0; attempt < 20 && integrated != c.integrated; ++attempt)
        {
            const std::string path = "assets" + std::to_string(c.integrated) + "-" + std::to_string(attempt);
            WriteTexts(path, 20);
            std::vector<int> ids;
            ASSERT_EQ(Manager().LoadFileCompletelyThreaded(path, nullptr, ids, false), 0);
            ASSERT_EQ(ids.size(), 20u);
            ASSERT_EQ(CountInMap(ids), 0);
            // No loader waiting: nothing is integrated.
            Manager().IntegrateThreadedObjects(1.0);
            EXPECT_EQ(CountInMap(ids), 0);

            std::thread loader([this] { Manager().WaitForIntegration(); });
            while (!Manager().IsWaitingForIntegration())
                std::this_thread::yield();
            gFakeMilliseconds = 0;
            Manager().IntegrateThreadedObjects(c.budget);
            integrated = CountInMap(ids);
            EXPECT_LE(integrated, c.integrated);
            // Queue order: the first path IDs come first.
            for (int k = 0; k < integrated; ++k)
                EXPECT_NE(Object::FindByInstanceID(ids[static_cast<std::size_t>(k)]), nullptr) << k;
            while (Manager().HasThreadedObjectsToIntegrate())
                Manager().IntegrateThreadedObjects(c.budget);
            loader.join();
            EXPECT_FALSE(Manager().IsWaitingForIntegration());
            EXPECT_EQ(CountInMap(ids), 20);
            auto* last = dynamic_cast<TextAsset*>(Object::FindByInstanceID(ids.back()));
            ASSERT_NE(last, nullptr);
            EXPECT_EQ(std::string(last->GetName()), "t20");
            DeleteLoaded(ids);
        }
        EXPECT_EQ(integrated, c.integrated);
    }
}

// The loader tells a sleeping main thread that it waits, and stays until the
// queue is empty whatever the main thread's budget.
TEST_F(BudgetedIntegrationTest, AWaitingLoaderSignalsItAndLeavesOnlyOnceTheQueueIsEmpty)
{
    WriteTexts("signalled", 3);
    std::vector<int> ids;
    ASSERT_EQ(Manager().LoadFileCompletelyThreaded("signalled", nullptr, ids, false), 0);
    Semaphore wanted;
    std::atomic<bool> left{false};
    std::thread loader(
        [&]
        {
            Manager().WaitForIntegration(&wanted);
            left = true;
        });
    wanted.Wait();
    EXPECT_TRUE(Manager().IsWaitingForIntegration());
    // One object at most: the fake clock passes the budget after it.
    Manager().SetIntegrationClock(FakeClock);
    Manager().IntegrateThreadedObjects(0.0);
    Manager().SetIntegrationClock(nullptr);
    EXPECT_FALSE(left.load());
    while (Manager().HasThreadedObjectsToIntegrate())
        Manager().IntegrateThreadedObjects(0.0);
    loader.join();
    EXPECT_TRUE(left.load());
    EXPECT_FALSE(Manager().IsWaitingForIntegration());
    EXPECT_EQ(CountInMap(ids), 3);
    DeleteLoaded(ids);
}
} // namespace
