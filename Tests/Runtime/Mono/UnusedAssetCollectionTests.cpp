// The scripting host's part in unloading unused assets: the level change's
// collection runs a full collection of the managed heap, so assets whose
// wrappers scripts still hold survive and the others go.

#include "Runtime/BaseClasses/TextAsset.h"
#include "Runtime/Misc/UnusedAssetCollector.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/ScriptingTestFixture.h"

#include <vector>

namespace
{
class ScriptHeldAssets : public ScriptingTest
{
protected:
    void SetUp() override
    {
        TextAsset::RegisterClass();
        Object::InitializeAllClasses();
        ScriptingTest::SetUp();
        RebuildClassIDTables();
    }

    // A run-time asset with a managed wrapper that only the engine's handle holds.
    static int MakeWrappedAsset()
    {
        Object* asset = CreateObjectFromCode<TextAsset>();
        MonoClass* engineObject = EngineClass("Object");
        MonoObject* wrapper = InstantiateMonoObject(engineObject);
        int instanceID = asset->GetInstanceID();
        void* pointer = asset;
        mono_field_set_value(wrapper, mono_class_get_field_from_name(engineObject, "m_NativeInstanceID"),
                             &instanceID);
        mono_field_set_value(wrapper, mono_class_get_field_from_name(engineObject, "m_NativePointer"),
                             &pointer);
        asset->AttachManagedWrapper(wrapper);
        return instanceID;
    }

    // In a frame of its own, so that no stack slot of the test keeps a wrapper.
    __attribute__((noinline)) static std::vector<int> MakeUnheldAssets(int count)
    {
        std::vector<int> ids;
        for (int i = 0; i < count; ++i)
            ids.push_back(MakeWrappedAsset());
        return ids;
    }
};
} // namespace

TEST_F(ScriptHeldAssets, CollectionAsksTheManagedHeapWhichAssetsScriptsHold)
{
    const int heldID = MakeWrappedAsset();
    // What a script's field does: a strong reference the engine does not own.
    const std::uint32_t scriptReference =
        mono_gchandle_new(Object::FindByInstanceID(heldID)->GetManagedWrapper(), false);
    const std::vector<int> unheld = MakeUnheldAssets(64);

    ConsoleCapture console;
    CollectUnusedAssets(true);

    EXPECT_NE(Object::FindByInstanceID(heldID), nullptr) << "a script still holds it";
    EXPECT_NE(Object::FindByInstanceID(heldID)->GetManagedWrapper(), nullptr) << "attached again";
    int destroyed = 0;
    for (int id : unheld)
        destroyed += Object::FindByInstanceID(id) == nullptr ? 1 : 0;
    // The collector is conservative: a stray word may keep one wrapper alive,
    // but without the managed collection none would go at all.
    EXPECT_GT(destroyed, static_cast<int>(unheld.size()) / 2);
    EXPECT_TRUE(console.Contains("Unloading " + std::to_string(destroyed) + " unused Assets"));
    EXPECT_NE(Object::FindByInstanceID(ScriptingTestRuntime::Manager()->GetInstanceID()), nullptr);

    // What the test made and the collection kept goes, so that a later
    // collection counts only its own.
    mono_gchandle_free(scriptReference);
    for (int id : unheld)
        DeleteObject(Object::FindByInstanceID(id));
    DeleteObject(Object::FindByInstanceID(heldID));
}
