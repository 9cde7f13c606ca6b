// The render manager's "OnRenderObject" calls to script behaviours (the
// scripts are in Scripts/RenderObjectScripts.cs).

#include "Tests/Runtime/Mono/ScriptBehaviourFixture.h"

#include "Runtime/Camera/RenderManager.h"

namespace
{
class RenderObjectTest : public ScriptBehaviourTest
{
protected:
    void SetUp() override
    {
        ScriptBehaviourTest::SetUp();
        savedRenderManager = GetManagerPtrFromTable(kManagerRenderManager);
        manager = CreateObjectFromCode<RenderManager>();
        SetManagerPtrInTable(kManagerRenderManager, manager);
    }
    void TearDown() override
    {
        // The manager is one of the test's objects, destroyed with them.
        ScriptBehaviourTest::TearDown();
        SetManagerPtrInTable(kManagerRenderManager, savedRenderManager);
    }

    RenderManager* manager = nullptr;
    GameManager* savedRenderManager = nullptr;
};
} // namespace

TEST_F(RenderObjectTest, BehavioursWithOnRenderObjectAreCalledAfterTheirStart)
{
    MakeBehaviour(MakeScript("OnlyStart"), kAwakenFromScriptOrClone);
    EXPECT_FALSE(manager->HasOnRenderObjectBehaviours()) << "a script without OnRenderObject";

    MonoBehaviour* first = MakeBehaviour(MakeScript("DrawsAfterScene"), kAwakenFromScriptOrClone);
    MakeBehaviour(MakeScript("StopsDrawingAfterScene"), kAwakenFromScriptOrClone);
    Take();
    // The newest joined at the front; the one that disables itself during
    // its call does not disturb the walk and is gone from the next one.
    manager->CallOnRenderObject();
    EXPECT_EQ(Take(),
              "StopsDrawingAfterScene.OnRenderObject DrawsAfterScene.Start DrawsAfterScene.OnRenderObject");
    manager->CallOnRenderObject();
    EXPECT_EQ(Take(), "DrawsAfterScene.OnRenderObject");

    first->SetEnabled(false);
    EXPECT_FALSE(manager->HasOnRenderObjectBehaviours());
    manager->CallOnRenderObject();
    EXPECT_EQ(Take(), "");
}
