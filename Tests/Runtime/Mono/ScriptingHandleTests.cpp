// Engine objects keep their managed wrappers alive through GC handles the
// runtime hands out (the collector does not scan native memory).

#include "Runtime/BaseClasses/TextAsset.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Tests/TestSupport/ScriptingTestFixture.h"

namespace
{
class ScriptingHandles : public ScriptingTest
{
protected:
    void SetUp() override
    {
        TextAsset::RegisterClass();
        Object::InitializeAllClasses();
        ScriptingTest::SetUp();
    }

    // A wrapper of QueltEngine.Object naming object, as object binding makes it.
    MonoObject* NewWrapper(Object* object)
    {
        MonoObject* wrapper = InstantiateMonoObject(EngineClass("Object"));
        int instanceID = object->GetInstanceID();
        void* pointer = object;
        mono_field_set_value(wrapper, InstanceIDField(), &instanceID);
        mono_field_set_value(wrapper, PointerField(), &pointer);
        return wrapper;
    }

    MonoClassField* InstanceIDField()
    {
        return mono_class_get_field_from_name(EngineClass("Object"), "m_NativeInstanceID");
    }
    MonoClassField* PointerField()
    {
        return mono_class_get_field_from_name(EngineClass("Object"), "m_NativePointer");
    }
};
} // namespace

TEST_F(ScriptingHandles, StrongHandleKeepsTheWrapperAndDestructionDetachesIt)
{
    Object* asset = CreateObjectFromCode<TextAsset>();
    ASSERT_NE(asset, nullptr);
    MonoObject* wrapper = NewWrapper(asset);
    asset->AttachManagedWrapper(wrapper);
    std::uint32_t handle = asset->GetScriptingHandle();
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(asset->GetManagedWrapper(), wrapper);
    EXPECT_EQ(mono_gchandle_get_target(handle), wrapper);

    // A weak handle on the same wrapper tells whether the collector took it.
    std::uint32_t watcher = mono_gchandle_new_weakref(wrapper, 0);
    wrapper = nullptr;
    ForceFullGarbageCollection();
    EXPECT_NE(mono_gchandle_get_target(watcher), nullptr) << "the engine object's handle keeps the wrapper";

    MonoObject* kept = mono_gchandle_get_target(watcher);
    DeleteObject(asset);
    void* pointer = reinterpret_cast<void*>(1);
    mono_field_get_value(kept, PointerField(), &pointer);
    EXPECT_EQ(pointer, nullptr) << "a destroyed object's wrapper no longer points at it";
    int instanceID = 0;
    mono_field_get_value(kept, InstanceIDField(), &instanceID);
    EXPECT_NE(instanceID, 0) << "the wrapper still names the object";
    mono_gchandle_free(watcher);
}

TEST_F(ScriptingHandles, WeakHandleTurnsStrongWhileTheWrapperLives)
{
    Object* asset = CreateObjectFromCode<TextAsset>();
    asset->AttachManagedWrapper(NewWrapper(asset));
    asset->SwitchToWeakScriptingHandle();
    ASSERT_NE(asset->GetScriptingHandle(), 0u);
    EXPECT_TRUE(asset->SwitchToStrongScriptingHandle()) << "nothing collected it yet";
    EXPECT_NE(asset->GetManagedWrapper(), nullptr);
    DeleteObject(asset);
}
