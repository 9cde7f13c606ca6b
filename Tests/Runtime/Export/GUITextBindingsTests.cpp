// Scripts set a GUI text's text (Tests/Runtime/Mono/Scripts/GUITextCalls.cs);
// a null or destroyed GUI text raises NullReferenceException.

#include "Runtime/Camera/RenderLayers/GUILayer.h"
#include "Runtime/Camera/RenderLayers/GUIText.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Tests/TestSupport/ScopedEngineClasses.h"
#include "Tests/TestSupport/ScriptingTestFixture.h"

#include <optional>

namespace
{
// Sends strings from scripts to a native GUIText and reads back what it stored, after checking
// that the text and layer components are wrapped as their own managed classes. SetUp puts both
// components on one game object, and `text` points into it, so it dangles once that object is
// deleted. A test that deletes the object sets `go` to null, which keeps TearDown from deleting it
// again.
class GUITextCalls : public ScriptingTest
{
protected:
    void SetUp() override
    {
        ScriptingTest::SetUp();
        classes.emplace();
        go = CreateGameObject("Score", {ClassID_Transform, ClassID_GUIText, ClassID_GUILayer});
        text = go->QueryComponent<GUIText>();
    }
    void TearDown() override
    {
        if (go != nullptr)
            DeleteObject(go);
        // Comes after the delete, so that layer changes still pending from it are applied here and
        // not carried into the next test.
        GUILayer::ApplyPendingChanges();
        classes.reset();
    }

    static std::string Call(const char* method, void** args)
    {
        MonoObject* answer = CallStaticMonoMethodNoOut(TestMethod("GUITextCalls", method), args);
        return answer != nullptr ? Text(answer) : "<no answer>";
    }

    std::optional<ScopedEngineClasses> classes;
    Quelt::GameObject* go = nullptr;
    GUIText* text = nullptr;
};
} // namespace

TEST_F(GUITextCalls, ScriptsSetTheTextAsUTF8)
{
    MonoObject* wrapper = ObjectToMonoObject(text);
    void* classArgs[] = {wrapper};
    EXPECT_EQ(Call("ClassOf", classArgs), "GUIText");
    void* layerArgs[] = {ObjectToMonoObject(go->QueryComponent<GUILayer>())};
    EXPECT_EQ(Call("ClassOf", layerArgs), "GUILayer");

    struct Case
    {
        const char* managed; // null: a null string
        const char* stored;
    };
    // The second row mixes one-, two- and three-byte characters: five characters in nine bytes,
    // which must come back byte for byte. An empty and a null string both end up stored as empty
    // text.
    const Case cases[] = {{"Score 10", "Score 10"},
                          {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},
                          {"", ""},
                          {nullptr, ""}};
    for (const Case& c : cases)
    {
        // Without a non-empty starting value, the empty and null rows would pass even if the call
        // stored nothing.
        text->SetText("before");
        void* args[] = {wrapper, c.managed != nullptr ? CreateMonoString(c.managed) : nullptr};
        EXPECT_EQ(Call("SetText", args), "set");
        EXPECT_EQ(text->GetText(), c.stored);
    }
}

TEST_F(GUITextCalls, ANullOrDestroyedGUITextRaisesNullReference)
{
    // Taken before the delete below, so the last call gets a live managed object whose native text
    // is gone, unlike the plain null just after this.
    MonoObject* wrapper = ObjectToMonoObject(text);
    void* nullArgs[] = {nullptr, CreateMonoString("x")};
    EXPECT_EQ(Call("SetText", nullArgs), "<null reference>");

    DeleteObject(go);
    go = nullptr;
    void* args[] = {wrapper, CreateMonoString("x")};
    EXPECT_EQ(Call("SetText", args), "<null reference>");
}
