// Scripts read a text asset's text through "QueltEngine.TextAsset::get_text".

#include "Runtime/BaseClasses/TextAsset.h"
#include "Runtime/Export/TextAssetBindings.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Tests/TestSupport/ScriptingTestFixture.h"

namespace
{
// Text assets are created natively, while their managed wrappers are put together by hand from an
// instance ID and a cached pointer. A test can thus give one without the other, or a pair that
// names the wrong kind of object, and see what the script reads.
class TextAssetCalls : public ScriptingTest
{
protected:
    void SetUp() override
    {
        // The class has to be registered before the classes are initialised, and both come before
        // the scripting set-up.
        TextAsset::RegisterClass();
        Object::InitializeAllClasses();
        ScriptingTest::SetUp();
    }
    void TearDown() override
    {
        // Whatever is still listed is deleted here, so a test that deletes an object itself must
        // take it off the list first.
        for (Object* object : created)
            DeleteObject(object);
    }

    TextAsset* MakeAsset(const std::string& text)
    {
        auto* asset = CreateObjectFromCode<TextAsset>();
        asset->SetScriptText(text, true);
        created.push_back(asset);
        return asset;
    }

    // A managed QueltEngine.TextAsset naming the instance ID, caching pointer.
    MonoObject* Wrapper(int instanceID, void* pointer)
    {
        // Both fields are looked up on the base class Object, though the instance made is a
        // TextAsset.
        MonoClass* engineObject = EngineClass("Object");
        MonoObject* wrapper = InstantiateMonoObject(EngineClass("TextAsset"));
        mono_field_set_value(wrapper, mono_class_get_field_from_name(engineObject, "m_NativeInstanceID"),
                             &instanceID);
        // Mono copies a value field from the address it is given, so the pointer itself is passed
        // by address.
        mono_field_set_value(wrapper, mono_class_get_field_from_name(engineObject, "m_NativePointer"),
                             &pointer);
        return wrapper;
    }

    std::string Read(MonoObject* wrapper)
    {
        void* args[] = {wrapper};
        return Text(CallStaticMonoMethodNoOut(TestMethod("TextAssetCalls", "Read"), args));
    }

    std::vector<Object*> created;
};
} // namespace

TEST_F(TextAssetCalls, ScriptsReadTheTextUpToItsFirstNul)
{
    struct Case
    {
        const char* label;
        std::string stored;
        std::string read;
    };
    // Texts with a NUL inside are built with an explicit length, since a plain literal would end
    // at the NUL: "before\0after" is 6 + 1 + 5 = 12 bytes. The byte FF never occurs in UTF-8, and
    // it costs the whole text, even the valid "ab" before it.
    const Case cases[] = {
        {"plain", "level 1\nwalls: 12", "level 1\nwalls: 12"},
        {"utf-8", "Zo\xC3\xAB", "Zo\xC3\xAB"},
        {"nul inside", std::string("before\0after", 12), "before"},
        {"nul first", std::string("\0rest", 5), ""},
        {"not utf-8", "ab\xFF\xFE", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
    {
        TextAsset* asset = MakeAsset(c.stored);
        EXPECT_EQ(Read(Wrapper(asset->GetInstanceID(), asset)), c.read) << c.label;
    }
}

TEST_F(TextAssetCalls, AsAStringATextAssetIsItsText)
{
    TextAsset* asset = MakeAsset("as a string");
    void* args[] = {Wrapper(asset->GetInstanceID(), asset)};
    EXPECT_EQ(Text(CallStaticMonoMethodNoOut(TestMethod("TextAssetCalls", "AsString"), args)), "as a string");
}

TEST_F(TextAssetCalls, WithoutACachedObjectTheInstanceIDIsResolved)
{
    TextAsset* asset = MakeAsset("found by ID");
    // With no cached pointer the ID alone must lead to the asset.
    EXPECT_EQ(Read(Wrapper(asset->GetInstanceID(), nullptr)), "found by ID");
}

TEST_F(TextAssetCalls, NoNativeTextAssetRaisesANullReference)
{
    TextAsset* gone = MakeAsset("gone");
    // The ID is read before the deletion, as the object cannot be asked afterwards.
    const int goneID = gone->GetInstanceID();
    // The asset was the last one added, so this takes it off the list and TearDown does not delete
    // it again.
    created.pop_back();
    DeleteObject(gone);
    Object* notText = CreateObjectFromCode(ClassID_EditorExtension);
    ASSERT_NE(notText, nullptr);
    created.push_back(notText);

    EXPECT_EQ(Read(Wrapper(goneID, nullptr)), "<null reference>") << "destroyed, not in any file";
    EXPECT_EQ(Read(Wrapper(0, nullptr)), "<null reference>") << "names nothing";
    EXPECT_EQ(Read(Wrapper(notText->GetInstanceID(), nullptr)), "<null reference>") << "not a text asset";
    // A cached pointer is not taken at its word: an object of another class is turned down just as
    // it is when found by ID.
    EXPECT_EQ(Read(Wrapper(notText->GetInstanceID(), notText)), "<null reference>")
        << "cached, not a text asset";
    EXPECT_EQ(Text(CallStaticMonoMethodNoOut(TestMethod("TextAssetCalls", "ReadNull"), nullptr)),
              "<null reference>");
    // The native lookup answers null for a null wrapper; the exception is raised further up.
    EXPECT_EQ(GetTextAssetOfMonoObject(nullptr), nullptr);
}
