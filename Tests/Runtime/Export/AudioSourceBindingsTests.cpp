// Scripts play one-shots on an audio source, ask whether it plays and set its
// volume through the three QueltEngine.AudioSource internal calls
// (Tests/Runtime/Mono/Scripts/AudioSourceCalls.cs).

#include "External/AudioKit/RecordingAudioKit.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Tests/TestSupport/ScopedEngineClasses.h"
#include "Tests/TestSupport/ScriptingTestFixture.h"

#include <optional>

namespace
{
using RecordingChannel = RecordingAudioKit::RecordingChannel;

// Runs scripts against a real audio manager, clip and source on top of a recording kit, whose
// channels keep the volume they were given for the tests to read back. SetUp builds the manager
// first, then the clip, then the source on its game object; TearDown takes them down in the
// opposite order. A test wraps the native objects, passes the wrappers through Call and compares
// the text the script returns, then looks at the source itself for the effect. A test that deletes
// the game object must also set `go` to null.
class AudioSourceCalls : public ScriptingTest
{
protected:
    void SetUp() override
    {
        ScriptingTest::SetUp();
        classes.emplace();
        manager = static_cast<AudioManager*>(
            Object::CreateByClassID(ClassID_AudioManager, 0, nullptr, kCreateObjectDefault));
        // Put in its slot before the clip loads and the source awakens, so a lookup of the audio
        // manager during those steps finds this one.
        SetManagerPtrInTable(kManagerAudioManager, manager);
        manager->Awaken(kAwakenFromCode);
        clip = static_cast<AudioClip*>(
            Object::CreateByClassID(ClassID_AudioClip, 0, nullptr, kCreateObjectDefault));
        clip->SetAudioData(FMOD_SOUND_TYPE_OGGVORBIS, FMOD_SOUND_FORMAT_PCM16, {1, 2, 3});
        clip->Load();
        go = CreateGameObject("speaker", {ClassID_Transform});
        source = static_cast<AudioSource*>(
            Object::CreateByClassID(ClassID_AudioSource, 0, nullptr, kCreateObjectDefault));
        // Turned off before Awaken so the source starts silent; the first test relies on this when
        // it expects "not playing".
        source->SetPlayOnAwake(false);
        source->SetAudioClip(clip);
        go->AddComponentInternal(*source);
        source->Awaken(kAwakenFromCode);
    }
    void TearDown() override
    {
        // Null when the test has already deleted the object, and the source with it.
        if (go != nullptr)
            DeleteGameObjectWithComponents(*go);
        DeleteObject(clip);
        DeleteObject(manager);
        // Cleared so that the table does not keep a pointer to the deleted manager for the next
        // test.
        SetManagerPtrInTable(kManagerAudioManager, nullptr);
        classes.reset();
    }

    static std::string Call(const char* method, void** args)
    {
        MonoObject* answer = CallStaticMonoMethodNoOut(TestMethod("AudioSourceCalls", method), args);
        // A null answer becomes a marker that none of the expectations match, so a call without a
        // result fails the comparison and Text is never handed null.
        return answer != nullptr ? Text(answer) : "<no answer>";
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so the manager,
    // clip and source live entirely within its lifetime.
    RecordingAudioKit kit;
    // Optional so that the classes start only after the base SetUp has run and end in TearDown,
    // once the objects are deleted.
    std::optional<ScopedEngineClasses> classes;
    AudioManager* manager = nullptr;
    AudioClip* clip = nullptr;
    Quelt::GameObject* go = nullptr;
    AudioSource* source = nullptr;
};
} // namespace

TEST_F(AudioSourceCalls, ScriptsPlayOneShotsSetTheVolumeAndAskWhetherTheSourcePlays)
{
    MonoObject* wrapper = ObjectToMonoObject(source);
    MonoObject* clipWrapper = ObjectToMonoObject(clip);
    ASSERT_NE(wrapper, nullptr);
    ASSERT_NE(clipWrapper, nullptr);

    float volume = 0.8f;
    // Objects are passed as their wrapper pointers, value types such as this float by address.
    void* setArgs[] = {wrapper, &volume};
    EXPECT_EQ(Call("SetVolume", setArgs), "set");
    EXPECT_FLOAT_EQ(source->GetVolume(), 0.8f);

    float scale = 0.5f;
    void* playArgs[] = {wrapper, clipWrapper, &scale};
    EXPECT_EQ(Call("PlayOneShot", playArgs), "played");
    void* fullArgs[] = {wrapper, clipWrapper};
    EXPECT_EQ(Call("PlayOneShotAtFullScale", fullArgs), "played");
    ASSERT_EQ(source->GetOneShots().size(), 2u);
    // A one-shot's channel gets the source's volume times the scale: 0.8 * 0.5 = 0.4 for the
    // first, and 0.8 unchanged for the one at full scale.
    EXPECT_FLOAT_EQ(static_cast<RecordingChannel*>(source->GetOneShots()[0]->channel.Get())->volume, 0.4f);
    EXPECT_FLOAT_EQ(static_cast<RecordingChannel*>(source->GetOneShots()[1]->channel.Get())->volume, 0.8f);

    // One-shots do not count as playing; the main channel does.
    void* queryArgs[] = {wrapper};
    EXPECT_EQ(Call("IsPlaying", queryArgs), "not playing");
    source->Play(0);
    EXPECT_EQ(Call("IsPlaying", queryArgs), "playing");

    // A missing clip plays nothing and raises nothing.
    void* noClipArgs[] = {wrapper, nullptr, &scale};
    EXPECT_EQ(Call("PlayOneShot", noClipArgs), "played");
    // "played" only tells that the script call came back; the count staying at 2 shows that no
    // one-shot was started.
    EXPECT_EQ(source->GetOneShots().size(), 2u);
}

TEST_F(AudioSourceCalls, ADestroyedSourceRaisesANullReferenceUnlessTheOneShotHasNoClip)
{
    // Both wrappers are made while the source is alive, since the managed object outlasts the
    // native one and that leftover is what the calls below receive.
    MonoObject* wrapper = ObjectToMonoObject(source);
    MonoObject* clipWrapper = ObjectToMonoObject(clip);
    DeleteGameObjectWithComponents(*go);
    go = nullptr;
    float volume = 0.5f, scale = 1.0f;
    void* setArgs[] = {wrapper, &volume};
    void* queryArgs[] = {wrapper};
    void* playArgs[] = {wrapper, clipWrapper, &scale};
    EXPECT_EQ(Call("SetVolume", setArgs), "<null reference>");
    EXPECT_EQ(Call("IsPlaying", queryArgs), "<null reference>");
    EXPECT_EQ(Call("PlayOneShot", playArgs), "<null reference>");
    void* nullArgs[] = {nullptr, clipWrapper, &scale};
    EXPECT_EQ(Call("PlayOneShot", nullArgs), "<null reference>");
    // The clip is looked at first: without one nothing happens, whatever the source.
    void* noClipArgs[] = {wrapper, nullptr, &scale};
    EXPECT_EQ(Call("PlayOneShot", noClipArgs), "played");
}
