// Levels loaded in the background on the booted fixture: the loading thread
// reads while frames run, the shared assets are integrated within the
// per-frame budget of the loading priority (on a fake clock), and the level
// replaces the scene; the preload list of a shared-assets file; the first
// level at start-up; the stored form of PreloadData.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Misc/PreloadLevelOperation.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Serialize/QueltWebStream.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Tests/TestSupport/PlayerBootTest.h"
#include "Tests/TestSupport/WebStreamWriter.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

namespace
{
class PreloadLevelTest : public PlayerBootTest
{
protected:
    void TearDown() override
    {
        if (GetPersistentManagerPtr() != nullptr)
            GetPersistentManager().SetIntegrationClock(nullptr);
        PlayerBootTest::TearDown();
    }

    bool BootWith(const BootFixtureOptions& options)
    {
        if (!WriteData(options) || !Boot())
            return false;
        ProbeEvents().clear();
        m_Log.Clear();
        return true;
    }

    // Waits, without running a frame, until the loading thread cannot go on
    // without the main thread (objects wait for integration, or a
    // main-thread part is handed over) or has nothing left to do.
    static bool WaitUntilLoadingThreadWaits()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;)
        {
            PreloadManager& manager = GetPreloadManager();
            PersistentManager& persistent = GetPersistentManager();
            if ((persistent.IsWaitingForIntegration() && persistent.HasThreadedObjectsToIntegrate()) ||
                manager.IsWaitingForMainThread() || !manager.IsLoadingOrQueued())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
    }

    static int CountEvents(const std::string& prefix)
    {
        return static_cast<int>(std::count_if(ProbeEvents().begin(), ProbeEvents().end(),
                                              [&](const std::string& e)
                                              { return e.compare(0, prefix.size(), prefix) == 0; }));
    }
};

// With a fake clock that advances 0.75 ms each time it is read, one frame
// integrates objects until more than the budget has passed.
int gFakeClockReads = 0;
double FakePreloadClock()
{
    return 0.00075 * gFakeClockReads++;
}

TEST_F(PreloadLevelTest, LevelLoadsInTheBackgroundWhileFramesRun)
{
    BootFixtureOptions options;
    options.extraSharedAssets = 40;
    ASSERT_TRUE(BootWith(options)) << m_Console.Text();
    // The budget spreads the shared assets over several frames.
    GetPersistentManager().SetIntegrationClock(&FakePreloadClock);
    GameObject* player = FindGameObjectByName("Player");
    DontDestroyOnLoad(player);
    const int lampID = FindGameObjectByName("Lamp")->GetInstanceID();

    PreloadLevelOperation* operation = LoadLevelAsyncFromBuild("Maze", -1, false, false);
    ASSERT_NE(operation, nullptr);
    EXPECT_EQ(operation->GetProgress(), 0.0f);
    EXPECT_TRUE(IsLoadingLevel());

    std::vector<float> progress;
    int frames = 0;
    int framesWithAssetsIntegrated = 0;
    while (!operation->IsDone() && frames < 100000)
    {
        ASSERT_TRUE(WaitUntilLoadingThreadWaits());
        if (GetPreloadManager().IsWaitingForMainThread())
            progress.push_back(operation->GetProgress());
        const int assetsBefore = CountEvents("asset ");
        PlayerLoop();
        ++frames;
        if (CountEvents("asset ") > assetsBefore)
            ++framesWithAssetsIntegrated;
        progress.push_back(operation->GetProgress());
        if (!operation->IsDone())
        {
            EXPECT_NE(Object::FindByInstanceID(lampID), nullptr)
                << "the old scene stays until the level is ready";
        }
    }
    ASSERT_TRUE(operation->IsDone());
    EXPECT_GT(frames, 1);
    // The loading thread wakes as soon as the queue is empty, so the level's
    // main-thread part may run in the frame that integrated the last asset
    // (progress then goes from 0 to 1 at once) or in a later one (0.9 first).
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 1.0f);
    for (float value : progress)
        EXPECT_TRUE(value == 0.0f || value == 0.9f || value == 1.0f) << value;
    EXPECT_GT(framesWithAssetsIntegrated, 1);
    EXPECT_EQ(CountEvents("asset extra asset"), 40);

    // The level replaced the scene; the kept player rode along.
    EXPECT_EQ(GetLoadedLevelIndex(), 1);
    EXPECT_EQ(Object::FindByInstanceID(lampID), nullptr);
    EXPECT_NE(FindGameObjectByName("Maze"), nullptr);
    EXPECT_EQ(FindGameObjectByName("Player"), player);
    EXPECT_NE(std::find(ProbeEvents().begin(), ProbeEvents().end(), "level maze 1"), ProbeEvents().end());
    EXPECT_TRUE(UnexpectedErrors().empty()) << UnexpectedErrors().front();

    // Finished: once the loading thread has ended the hand-over, the queue
    // lets go at the next frame; the creator's reference is the last.
    while (GetPreloadManager().IsLoading())
        std::this_thread::yield();
    PlayerLoop();
    EXPECT_FALSE(IsLoadingLevel());
    EXPECT_EQ(operation->GetRetainCount(), 1);
    operation->Release();
}

struct BudgetCase
{
    int priority;
    int objectsPerFrame;
};

class PreloadBudgetTest : public PreloadLevelTest, public ::testing::WithParamInterface<BudgetCase>
{
};

TEST_P(PreloadBudgetTest, FramesIntegrateWithinTheBudgetOfThePriority)
{
    // Enough for two full frames at the largest share and a few stopped ones.
    const int kExtraAssets = 400;
    BootFixtureOptions options;
    options.extraSharedAssets = kExtraAssets;
    ASSERT_TRUE(BootWith(options)) << m_Console.Text();
    GetPersistentManager().SetIntegrationClock(&FakePreloadClock);

    PreloadLevelOperation* operation = LoadLevelAsyncFromBuild("Maze", -1, false, false);
    ASSERT_NE(operation, nullptr);
    GetPreloadManager().UpdatePreloadingSingleStep();
    GetPreloadManager().SetThreadPriority(GetParam().priority);
    ASSERT_TRUE(WaitUntilLoadingThreadWaits());
    ASSERT_TRUE(GetPersistentManager().IsWaitingForIntegration());

    // Two budgeted frames, each exactly the priority's share. A frame whose
    // try-lock meets the loading thread (checking the queue as it starts to
    // wait), at its start or between two objects, stops there and leaves the
    // rest to the next frame: such frames are run again, a few times at most.
    for (int frame = 0; frame < 2; ++frame)
    {
        int integrated = 0;
        for (int attempt = 0; attempt < 50 && integrated < GetParam().objectsPerFrame; ++attempt)
        {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const int before = CountEvents("asset ");
            GetPreloadManager().UpdatePreloading();
            integrated = CountEvents("asset ") - before;
        }
        EXPECT_EQ(integrated, GetParam().objectsPerFrame) << "frame " << frame;
    }
    GetPreloadManager().WaitForAllAsyncOperationsToComplete();
    EXPECT_TRUE(operation->IsDone());
    EXPECT_EQ(CountEvents("asset extra asset"), kExtraAssets);
    operation->Release();
}

// Budgets 2, 4, 10, 50 ms and 4 ms for any other priority.
INSTANTIATE_TEST_SUITE_P(Priorities, PreloadBudgetTest,
                         ::testing::Values(BudgetCase{0, 3}, BudgetCase{1, 6}, BudgetCase{2, 14},
                                           BudgetCase{3, 6}, BudgetCase{4, 67}),
                         [](const ::testing::TestParamInfo<BudgetCase>& info)
                         { return "Priority" + std::to_string(info.param.priority); });

TEST_F(PreloadLevelTest, SharedAssetsPreloadListIsLoadedFirst)
{
    BootFixtureOptions options;
    options.preloadData = true;
    ASSERT_TRUE(BootWith(options)) << m_Console.Text();
    PreloadLevelOperation* operation = LoadLevelAsyncFromBuild("Maze", -1, false, true);
    ASSERT_NE(operation, nullptr);
    GetPreloadManager().UpdatePreloading();
    ASSERT_TRUE(operation->IsDone());
    EXPECT_EQ(operation->GetPreloadList().size(), 2u);
    const auto preloaded = std::find(ProbeEvents().begin(), ProbeEvents().end(), "asset preloaded asset 3");
    const auto maze = std::find(ProbeEvents().begin(), ProbeEvents().end(), "asset maze asset 3");
    ASSERT_NE(preloaded, ProbeEvents().end()) << "only the preload list names it";
    ASSERT_NE(maze, ProbeEvents().end());
    EXPECT_LT(preloaded, maze);
    EXPECT_NE(FindGameObjectByName("Maze"), nullptr);
    EXPECT_TRUE(UnexpectedErrors().empty()) << UnexpectedErrors().front();
    operation->Release();
}

TEST_F(PreloadLevelTest, PreloadListAloneAndFilesThatCannotBeRead)
{
    BootFixtureOptions options;
    options.preloadData = true;
    options.extraSharedAssets = 2;
    ASSERT_TRUE(BootWith(options)) << m_Console.Text();
    const int lampID = FindGameObjectByName("Lamp")->GetInstanceID();
    // A level file whose header is cut short.
    {
        std::ofstream damaged(DataFolder() + "/level7", std::ios::binary);
        damaged << "seventeen bytes!!";
    }
    struct Case
    {
        const char* name;
        const char* level;
        const char* shared;
        LevelLoadMode mode;
        bool preloaded;
        bool failed;
        const char* fileLine;    // the serialized file's line naming the file, once
        const char* levelReason; // why, in the level loading's line naming the file
    };
    const Case cases[] = {
        // No level: only the preload list, no main-thread part.
        {"preload list alone", "", "sharedassets1.assets", kLevelLoadReplace, true, false, nullptr, nullptr},
        // A level file that cannot be opened loads nothing and ends the
        // operation as failed: the scene stays, whatever the mode.
        {"missing level, added", "level9", "", kLevelLoadAdditive, false, true,
         "level9' can not be read: it cannot be opened: No such file or directory",
         "it is missing or not a regular file"},
        {"missing level, replacing", "level8", "", kLevelLoadReplace, false, true,
         "level8' can not be read: it cannot be opened: No such file or directory",
         "it is missing or not a regular file"},
        {"damaged level, replacing", "level7", "", kLevelLoadReplace, false, true,
         "level7' can not be read: the header gives", "the header gives"},
        // A level without shared assets has no such file: nothing to say.
        {"missing shared assets", "", "nowhere.assets", kLevelLoadReplace, false, false, nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProbeEvents().clear();
        // Twice: a file that cannot be read is reported by the serialized
        // file's line the first time only; each failure names it once, the
        // first through that line, the second through the level loading's.
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            SCOPED_TRACE(attempt);
            m_Log.Clear();
            PreloadLevelOperation* operation =
                PreloadLevelOperation::LoadLevel(c.level, c.shared, 5, c.mode, true);
            GetPreloadManager().UpdatePreloading();
            EXPECT_TRUE(operation->IsDone());
            EXPECT_EQ(operation->HasFailed(), c.failed);
            EXPECT_EQ(operation->GetProgress(), 1.0f);
            EXPECT_TRUE(operation->GetLoadedInstanceIDs().empty());
            EXPECT_EQ(CountEvents("asset extra asset"), 0) << "the rest of the shared assets is not read";
            EXPECT_EQ(GetLoadedLevelIndex(), 0);
            EXPECT_NE(Object::FindByInstanceID(lampID), nullptr) << "the scene stays";
            operation->Release();

            size_t fileLines = 0;
            size_t levelLines = 0;
            size_t notLoaded = 0;
            for (const CapturedLogEntry& entry : m_Log.Entries())
            {
                fileLines += c.fileLine != nullptr && entry.message.rfind("The serialized file '", 0) == 0 &&
                             entry.message.find(c.fileLine) != std::string::npos;
                levelLines +=
                    c.levelReason != nullptr &&
                    entry.message.rfind("Level file '" + DataFolder() + "/" + c.level + "' can not be read: ",
                                        0) == 0 &&
                    entry.message.find(c.levelReason) != std::string::npos;
                notLoaded += entry.message == std::string("The level '") + c.level +
                                                  "' was not loaded: its file cannot be read";
            }
            const bool first = attempt == 0;
            EXPECT_EQ(fileLines, c.failed && first ? 1u : 0u);
            EXPECT_EQ(notLoaded, c.failed && first ? 1u : 0u);
            EXPECT_EQ(levelLines, c.failed && !first ? 1u : 0u);
            EXPECT_EQ(UnexpectedErrors().size(), fileLines + levelLines + notLoaded);
        }
        EXPECT_EQ(CountEvents("asset preloaded asset 3"), c.preloaded ? 1 : 0);
    }
}

TEST_F(PreloadLevelTest, AdditiveLoadKeepsTheLevelManagers)
{
    ASSERT_TRUE(BootWith(BootFixtureOptions())) << m_Console.Text();
    GameManager* behaviours = GetManagerPtrFromTable(kManagerBehaviourManager);
    PreloadLevelOperation* operation = LoadLevelAsyncFromBuild("Maze", -1, true, false);
    ASSERT_NE(operation, nullptr);
    EXPECT_EQ(operation->GetMode(), kLevelLoadAdditive);
    GetPreloadManager().WaitForAllAsyncOperationsToComplete();
    ASSERT_TRUE(operation->IsDone());
    // The level file's managers are not among the objects read.
    EXPECT_TRUE(operation->GetLevelManagerInstanceIDs().empty());
    EXPECT_EQ(operation->GetLoadedInstanceIDs().size(), 9u);
    EXPECT_EQ(GetManagerPtrFromTable(kManagerBehaviourManager), behaviours);
    EXPECT_NE(FindGameObjectByName("Lamp"), nullptr);
    EXPECT_NE(FindGameObjectByName("Maze"), nullptr);
    operation->Release();
}

TEST_F(PreloadLevelTest, FirstLevelLoadsThroughThePreloadManager)
{
    ASSERT_TRUE(BootWith(BootFixtureOptions())) << m_Console.Text();
    ASSERT_NE(GetPreloadManagerPtr(), nullptr);
    EXPECT_FALSE(IsLoadingLevel());
    EXPECT_TRUE(GetPreloadManager().IsThreadRunning());
    EXPECT_NE(FindGameObjectByName("Lamp"), nullptr);
    // Quitting stops the thread before the persistent manager goes.
    GetPlayerLoadingServices().DestroyPreloadManager();
    EXPECT_EQ(GetPreloadManagerPtr(), nullptr);
}

// A level that arrives as streamed web data: the stream's files, registered
// from memory as its level completes, load in the background like a build
// level, found by the streamed level's name.
TEST_F(PreloadLevelTest, LevelLoadsFromStreamedWebData)
{
    ASSERT_TRUE(BootWith(BootFixtureOptions())) << m_Console.Text();
    const int lampID = FindGameObjectByName("Lamp")->GetInstanceID();
    const char* kShared = "BuildPlayer-Bonus.sharedAssets";
    const char* kLevel = "BuildPlayer-Bonus";

    std::vector<webstream::FileEntry> files;
    {
        auto* asset = CreateObjectFromCode<ProbeAsset>();
        asset->SetName("bonus asset");
        GameObject* bonus = CreateGameObject("Bonus", {ClassID_Transform, ClassID_LevelProbe});
        GameObject* coin = CreateGameObject("Coin", {ClassID_Transform, ClassID_LevelProbe});
        coin->QueryComponent<Transform>()->SetParentInternal(bonus->QueryComponent<Transform>());
        bonus->QueryComponent<LevelProbe>()->m_Marker = "bonus";
        bonus->QueryComponent<LevelProbe>()->m_Asset = PPtr<Object>(asset);
        bonus->QueryComponent<LevelProbe>()->m_Link = PPtr<Object>(coin);
        coin->QueryComponent<LevelProbe>()->m_Marker = "coin";
        SerializedFileWriter writer;
        writer.AddObject(kShared, asset, 1);
        for (GameObject* go : {bonus, coin})
        {
            writer.AddObject(kLevel, go);
            for (int i = 0; i < go->GetComponentCount(); ++i)
                writer.AddObject(kLevel, go->GetComponentPtrAtIndex(i));
        }
        for (const char* path : {kShared, kLevel})
        {
            webstream::FileEntry file;
            file.name = path;
            ASSERT_TRUE(writer.WriteFileToMemory(path, file.bytes)) << path;
            files.push_back(file);
        }
        DeleteObject(coin);
        DeleteObject(bonus);
        DeleteObject(asset);
    }
    ProbeEvents().clear();
    EXPECT_EQ(FindGameObjectByName("Bonus"), nullptr);

    const webstream::Bytes data = webstream::MakeStream({files});
    QueltWebStream* stream = new QueltWebStream(nullptr, 0);
    stream->Retain();
    stream->SetPublishFiles(true);
    // Uneven pieces, the first ending inside the header.
    const size_t pieces[] = {13, 700, 4096, 1, 30000};
    size_t at = 0;
    for (size_t i = 0; at < data.size(); ++i)
    {
        const size_t n = std::min(pieces[i % 5], data.size() - at);
        stream->FeedData(data.data() + at, n, at + n == data.size());
        at += n;
    }
    ASSERT_TRUE(stream->WaitForCompletion());
    ASSERT_EQ(stream->GetError(), nullptr);
    ASSERT_TRUE(HasBuildPlayerFile("Bonus"));

    PreloadLevelOperation* operation = LoadLevelAsyncFromBuild("Bonus", -1, false, false);
    ASSERT_NE(operation, nullptr);
    EXPECT_EQ(operation->GetLevelPath(), kLevel);
    int frames = 0;
    while (!operation->IsDone() && frames < 100000)
    {
        ASSERT_TRUE(WaitUntilLoadingThreadWaits());
        PlayerLoop();
        ++frames;
    }
    ASSERT_TRUE(operation->IsDone());
    EXPECT_EQ(GetLoadedLevelIndex(), -1) << "a streamed level has no build index";
    EXPECT_EQ(Object::FindByInstanceID(lampID), nullptr);
    GameObject* bonus = FindGameObjectByName("Bonus");
    ASSERT_NE(bonus, nullptr);
    LevelProbe* probe = bonus->QueryComponent<LevelProbe>();
    EXPECT_EQ(probe->m_Link.Get(), FindGameObjectByName("Coin"));
    ASSERT_NE(probe->m_Asset.Get(), nullptr) << "the reference into the stream's shared assets";
    EXPECT_STREQ(probe->m_Asset->GetName(), "bonus asset");
    EXPECT_NE(std::find(ProbeEvents().begin(), ProbeEvents().end(), "level bonus -1"), ProbeEvents().end());
    EXPECT_TRUE(GetPersistentManager().IsStreamLoaded(kLevel)) << "a level from memory stays registered";
    EXPECT_TRUE(UnexpectedErrors().empty()) << UnexpectedErrors().front();
    operation->Release();
    stream->Release();
}

TEST(PreloadDataTest, StoredFormName)
{
    RegisterAllClasses();
    Object::InitializeAllClasses();
    auto* preload = CreateObjectFromCode<PreloadData>();
    EXPECT_EQ(preload->GetClassID(), 150);
    EXPECT_EQ(Object::ClassIDToString(150), "PreloadData");
    TypeTree tree;
    GenerateTypeTree(*preload, tree, 0);
    const TypeTree* data = FindTypeTreeNodeByPath(tree, "m_Assets.Array.data");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->m_Type, "PPtr<Object>");
    EXPECT_NE(FindTypeTreeNodeByPath(tree, "m_Assets.Array.data.m_FileID"), nullptr);
    EXPECT_NE(FindTypeTreeNodeByPath(tree, "m_Assets.Array.data.m_PathID"), nullptr);
    EXPECT_NE(FindTypeTreeNodeByPath(tree, "m_Name"), nullptr);
    DeleteObject(preload);
}
} // namespace
