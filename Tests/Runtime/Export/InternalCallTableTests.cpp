// The internal-call table: the names the engine assembly declares as
// internal calls and the names the engine registers are the same, in the
// engine's registration order; and the bodies behind them.

#include "Runtime/Export/ApplicationBindings.h"
#include "Runtime/Export/DebugBindings.h"
#include "Runtime/Export/InternalCallTable.h"
#include "Runtime/Export/InternalCallThunk.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/ScriptingService.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/Word.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LoadedObjectsScope.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/ScopedEngineClasses.h"
#include "Tests/TestSupport/ScriptingTestFixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace
{
// Every internal call of the engine API, in registration order: the table
// registers exactly these.
const char* const kRegistrationOrder[] = {
    "QueltEngine.Animation::Play",
    "QueltEngine.Animation::GetStateAtIndex",
    "QueltEngine.Animation::GetStateCount",
    "QueltEngine.AnimationCurve::Cleanup",
    "QueltEngine.AnimationEvent::Destroy",
    "QueltEngine.Application::Quit",
    "QueltEngine.Application::CancelQuit",
    "QueltEngine.Application::get_loadedLevel",
    "QueltEngine.Application::get_loadedLevelName",
    "QueltEngine.Application::LoadLevelAsync",
    "QueltEngine.Application::get_isLoadingLevel",
    "QueltEngine.Application::get_levelCount",
    "QueltEngine.Application::GetStreamProgressForLevelByName",
    "QueltEngine.Application::GetStreamProgressForLevel",
    "QueltEngine.Application::get_streamedBytes",
    "QueltEngine.Application::CanStreamedLevelBeLoadedByName",
    "QueltEngine.Application::CanStreamedLevelBeLoaded",
    "QueltEngine.Application::get_isPlaying",
    "QueltEngine.Application::get_isEditor",
    "QueltEngine.Application::get_isWebPlayer",
    "QueltEngine.Application::get_platform",
    "QueltEngine.Application::CaptureScreenshot",
    "QueltEngine.Application::get_runInBackground",
    "QueltEngine.Application::set_runInBackground",
    "QueltEngine.Application::DontDestroyOnLoad",
    "QueltEngine.Application::get_dataPath",
    "QueltEngine.Application::get_srcValue",
    "QueltEngine.Application::get_absoluteURL",
    "QueltEngine.Application::Internal_ExternalCall",
    "QueltEngine.Application::get_queltVersion",
    "QueltEngine.Application::GetBuildQueltVersion",
    "QueltEngine.Application::GetNumericQueltVersion",
    "QueltEngine.Application::get_webSecurityEnabled",
    "QueltEngine.Application::get_webSecurityHostUrl",
    "QueltEngine.Application::OpenURL",
    "QueltEngine.Application::CommitSuicide",
    "QueltEngine.Application::get_targetFrameRate",
    "QueltEngine.Application::set_targetFrameRate",
    "QueltEngine.Application::get_systemLanguage",
    "QueltEngine.Application::SetLogCallbackDefined",
    "QueltEngine.Application::get_backgroundLoadingPriority",
    "QueltEngine.Application::set_backgroundLoadingPriority",
    "QueltEngine.AsyncOperation::InternalDestroy",
    "QueltEngine.AudioSource::set_volume",
    "QueltEngine.AudioSource::get_isPlaying",
    "QueltEngine.AudioSource::PlayOneShot",
    "QueltEngine.Component::get_transform",
    "QueltEngine.Component::get_rigidbody",
    "QueltEngine.Component::get_renderer",
    "QueltEngine.Component::get_audio",
    "QueltEngine.Component::get_collider",
    "QueltEngine.Component::get_gameObject",
    "QueltEngine.Component::GetComponent",
    "QueltEngine.Component::get_tag",
    "QueltEngine.Coroutine::ReleaseCoroutine",
    "QueltEngine.Debug::Internal_Log",
    "QueltEngine.GameObject::get_transform",
    "QueltEngine.GameObject::get_animation",
    "QueltEngine.GameObject::get_renderer",
    "QueltEngine.GameObject::get_audio",
    "QueltEngine.GameObject::set_active",
    "QueltEngine.GameObject::Find",
    "QueltEngine.Graphics::DrawTexture",
    "QueltEngine.GUI::INTERNAL_CALL_Internal_UpdateColors",
    "QueltEngine.GUI::Internal_SetEnabled",
    "QueltEngine.GUI::get_depth",
    "QueltEngine.GUI::set_depth",
    "QueltEngine.GUI::InitializeGUIClipTexture",
    "QueltEngine.GUI::get_blendMaterial",
    "QueltEngine.GUI::get_blitMaterial",
    "QueltEngine.GUI::get_usePageScrollbars",
    "QueltEngine.GUI::InternalRepaintEditorWindow",
    "QueltEngine.GUIClip::INTERNAL_CALL_Push",
    "QueltEngine.GUIClip::Pop",
    "QueltEngine.GUIClip::get_enabled",
    "QueltEngine.GUIClip::INTERNAL_CALL_Unclip_Vector2",
    "QueltEngine.GUIClip::INTERNAL_CALL_Unclip_Rect",
    "QueltEngine.GUIClip::INTERNAL_CALL_Clip_Vector2",
    "QueltEngine.GUIClip::GetMatrix",
    "QueltEngine.GUIClip::INTERNAL_CALL_SetMatrix",
    "QueltEngine.GUIClip::Begin",
    "QueltEngine.GUIClip::INTERNAL_GetAbsoluteMousePosition",
    "QueltEngine.GUIClip::End",
    "QueltEngine.GUIClip::EndThroughException",
    "QueltEngine.GUISettings::Internal_GetCursorFlashSpeed",
    "QueltEngine.GUIStyle::Init",
    "QueltEngine.GUIStyle::Cleanup",
    "QueltEngine.GUIStyle::Internal_GetLineHeight",
    "QueltEngine.GUIStyle::Internal_ApplyToCache",
    "QueltEngine.GUIStyle::Internal_Draw",
    "QueltEngine.GUIStyle::Internal_GetCursorFlashOffset",
    "QueltEngine.GUIStyle::INTERNAL_CALL_Internal_DrawCursor",
    "QueltEngine.GUIStyle::Internal_DrawWithTextSelection",
    "QueltEngine.GUIStyle::SetDefaultFont",
    "QueltEngine.GUIStyle::INTERNAL_CALL_Internal_GetCursorPixelPosition",
    "QueltEngine.GUIStyle::INTERNAL_CALL_Internal_GetCursorStringIndex",
    "QueltEngine.GUIStyle::Internal_CalcSize",
    "QueltEngine.GUIText::set_text",
    "QueltEngine.GUIUtility::SetDidGUIWindowsEatLastEvent",
    "QueltEngine.GUIUtility::get_systemCopyBuffer",
    "QueltEngine.GUIUtility::set_systemCopyBuffer",
    "QueltEngine.GUIUtility::Internal_LoadSkin",
    "QueltEngine.GUIUtility::Internal_ExitGUI",
    "QueltEngine.GUIUtility::GetInGameWindowsIDList",
    "QueltEngine.GUIUtility::SetHasKeyboardControl",
    "QueltEngine.GUIUtility::SetKeyboardDirection",
    "QueltEngine.GUIUtility::GetKeyboardDirection",
    "QueltEngine.GUIUtility::CurrentScriptHasKeyboardFocus",
    "QueltEngine.GUIUtility::GetMouseUsed",
    "QueltEngine.GUIUtility::SetMouseUsed",
    "QueltEngine.GUIUtility::SetKeyboardScriptInstanceID",
    "QueltEngine.GUIUtility::get_textFieldInput",
    "QueltEngine.GUIUtility::set_textFieldInput",
    "QueltEngine.GUIUtility::get_compositionString",
    "QueltEngine.GUIUtility::INTERNAL_get_textFieldCursorPos",
    "QueltEngine.GUIUtility::INTERNAL_set_textFieldCursorPos",
    "QueltEngine.IDList::Internal_SkipToControlID",
    "QueltEngine.IDList::CalculateNextFromHintList",
    "QueltEngine.IDList::ResetIdx",
    "QueltEngine.Input::get_acceleration",
    "QueltEngine.Input::GetTouch",
    "QueltEngine.Input::get_touchCount",
    "QueltEngine.iPhoneKeyboard::Destroy",
    "QueltEngine.iPhoneKeyboard::iPhoneKeyboard_InternalConstructorHelper",
    "QueltEngine.iPhoneKeyboard::get_text",
    "QueltEngine.iPhoneKeyboard::get_done",
    "QueltEngine.iPhoneKeyboard::set_autorotateToPortrait",
    "QueltEngine.iPhoneKeyboard::set_autorotateToPortraitUpsideDown",
    "QueltEngine.iPhoneKeyboard::set_autorotateToLandscapeLeft",
    "QueltEngine.iPhoneKeyboard::set_autorotateToLandscapeRight",
    "QueltEngine.iPhoneSettings::set_screenCanDarken",
    "QueltEngine.Material::SetTexture",
    "QueltEngine.Material::INTERNAL_CALL_SetTextureOffset",
    "QueltEngine.Material::INTERNAL_CALL_SetTextureScale",
    "QueltEngine.Matrix4x4::INTERNAL_CALL_Inverse",
    "QueltEngine.Matrix4x4::INTERNAL_CALL_TRS",
    "QueltEngine.MonoBehaviour::Invoke",
    "QueltEngine.MonoBehaviour::CancelInvoke",
    "QueltEngine.MonoBehaviour::StartCoroutine_Auto",
    "QueltEngine.MonoBehaviour::get_useGUILayout",
    "QueltEngine.MonoBehaviour::set_useGUILayout",
    "QueltEngine.MonoBehaviour::.ctor",
    "QueltEngine.Object::CompareBaseObjects",
    "QueltEngine.Object::Destroy",
    "QueltEngine.Object::FindObjectsOfType",
    "QueltEngine.Object::get_name",
    "QueltEngine.Object::set_name",
    "QueltEngine.Object::DontDestroyOnLoad",
    "QueltEngine.Physics::INTERNAL_set_gravity",
    "QueltEngine.Physics::INTERNAL_CALL_Internal_Raycast",
    "QueltEngine.PlayerPrefs::TrySetInt",
    "QueltEngine.PlayerPrefs::TrySetFloat",
    "QueltEngine.PlayerPrefs::TrySetSetString",
    "QueltEngine.PlayerPrefs::GetInt",
    "QueltEngine.PlayerPrefs::GetFloat",
    "QueltEngine.PlayerPrefs::GetString",
    "QueltEngine.PlayerPrefs::HasKey",
    "QueltEngine.Quaternion::INTERNAL_CALL_Inverse",
    "QueltEngine.Quaternion::INTERNAL_CALL_Internal_FromEulerRad",
    "QueltEngine.Random::Range",
    "QueltEngine.Random::RandomRangeInt",
    "QueltEngine.Renderer::set_enabled",
    "QueltEngine.Renderer::get_material",
    "QueltEngine.Renderer::set_material",
    "QueltEngine.RenderTexture::Internal_GetWidth",
    "QueltEngine.RenderTexture::Internal_GetHeight",
    "QueltEngine.Resources::Load",
    "QueltEngine.Rigidbody::INTERNAL_get_velocity",
    "QueltEngine.Rigidbody::INTERNAL_set_velocity",
    "QueltEngine.Rigidbody::INTERNAL_CALL_AddForce",
    "QueltEngine.Rigidbody::INTERNAL_get_position",
    "QueltEngine.Rigidbody::INTERNAL_set_position",
    "QueltEngine.Screen::get_width",
    "QueltEngine.Screen::get_height",
    "QueltEngine.ScriptableObject::.ctor",
    "QueltEngine.TextAsset::get_text",
    "QueltEngine.Texture::Internal_GetWidth",
    "QueltEngine.Texture::Internal_GetHeight",
    "QueltEngine.Time::get_time",
    "QueltEngine.Time::get_timeSinceLevelLoad",
    "QueltEngine.Time::get_deltaTime",
    "QueltEngine.Time::get_timeScale",
    "QueltEngine.Time::set_timeScale",
    "QueltEngine.Time::get_realtimeSinceStartup",
    "QueltEngine.Transform::INTERNAL_get_position",
    "QueltEngine.Transform::INTERNAL_set_position",
    "QueltEngine.Transform::INTERNAL_get_rotation",
    "QueltEngine.Transform::INTERNAL_set_rotation",
    "QueltEngine.Transform::INTERNAL_get_localRotation",
    "QueltEngine.Transform::INTERNAL_set_localRotation",
    "QueltEngine.Transform::INTERNAL_CALL_TransformDirection",
    "QueltEngine.Transform::get_childCount",
    "QueltEngine.Transform::INTERNAL_CALL_RotateAround",
    "QueltEngine.Transform::GetChild",
    "QueltEngine.WWW::DestroyWWW",
    "QueltEngine.WWW::InitWWW",
    "QueltEngine.WWW::get_error",
    "QueltEngine.WWW::get_texture",
};

// Method implementation flag of internal calls (ECMA-335 II.23.1.11).
const uint32_t kMethodImplInternalCall = 0x1000;

// "Namespace.Class::method" of every method the image declares as an
// internal call, read from its metadata.
std::set<std::string> DeclaredInternalCalls(MonoImage* image)
{
    // A set folds overloads of one method into a single name, which fits a table keyed by name
    // without a signature.
    std::set<std::string> names;
    int types = mono_image_get_table_rows(image, MONO_TABLE_TYPEDEF);
    for (int row = 2; row <= types; ++row) // row 1 is the module's own type
    {
        // A type token is the table's tag combined with the row number, which starts at one: row 2
        // gives 0x02000002.
        MonoClass* klass = mono_class_get(image, MONO_TOKEN_TYPE_DEF | static_cast<uint32_t>(row));
        // A type that cannot be loaded is skipped, so its calls would later show up as registered
        // but not declared.
        if (klass == nullptr)
            continue;
        // The iterator has to start as null for each class; Mono advances it and returns null
        // after the last method.
        void* iter = nullptr;
        while (MonoMethod* method = mono_class_get_methods(klass, &iter))
        {
            uint32_t implFlags = 0;
            // The return value holds the ordinary method flags. The implementation flags, which
            // are the ones needed here, come back through the pointer.
            mono_method_get_flags(method, &implFlags);
            // Other implementation bits may be set as well, so the flag is masked instead of
            // compared.
            if (implFlags & kMethodImplInternalCall)
                names.insert(GetMonoClassFullName(klass) + "::" + mono_method_get_name(method));
        }
    }
    return names;
}

// Returns a vector and not a set, because the callers check for duplicates and for the order of
// registration.
std::vector<std::string> RegisteredInternalCalls()
{
    size_t count = 0;
    // The count comes back through the reference argument; the table itself is not copied.
    const InternalCallEntry* table = GetInternalCallTable(count);
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i)
        names.push_back(table[i].name);
    return names;
}

// Cuts the name at the first double colon, so "QueltEngine.Animation::Play" gives
// "QueltEngine.Animation". A name without one comes back whole, since substr then runs to the end.
std::string ClassOf(const std::string& name)
{
    return name.substr(0, name.find("::"));
}

class InternalCalls : public ScriptingTest
{
protected:
    // Registers WrapAndCollectInNative as a blocking call and calls it from a script.
    static MonoObject* CallWrapAndCollectInNative();
};

// A body that blocks until the test lets it go.
struct Gate
{
    // Guards both flags below; they are read and written with it held.
    Mutex mutex;
    // The _any form is needed because the lock is the engine's own Mutex and not std::mutex.
    std::condition_variable_any changed;
    // Set by the blocked call to tell the test it has arrived; open goes the other way. Both share
    // one condition variable, so each waiter checks its own flag and wake-ups go to all.
    bool entered = false;
    bool open = false;
};
// The registered body takes no arguments, so it finds its gate here. It points at a local of the
// test and must stay set until the script thread has been joined.
Gate* gGate = nullptr;

// Announces its arrival and then waits. The wait gives up the mutex, which lets the other threads
// take it to see entered or set open, and the predicate covers spurious wake-ups.
void BlockInNative()
{
    std::unique_lock<Mutex> lock(gGate->mutex);
    gGate->entered = true;
    gGate->changed.notify_all();
    gGate->changed.wait(lock, [] { return gGate->open; });
}

// A blocking body that binds fresh wrappers to one game object until an
// allocation collects, then asks the scripting service for a full collection.
// The runtime enters it outside its managed state; a collection started there
// aborts the process.
GameObject* gWrapped = nullptr;
// Bounds the loop, so a run in which no allocation collects ends with the answer 0 instead of
// going on forever.
const int kMostWrappers = 4000000;

// Returns 1 if both an allocation and the explicit request caused a collection, -1 if a wrapper
// could not be made, and 0 otherwise. Starting at a count of 5, a loop that ends at 6 gives
// byAllocation = 1; a count of 7 after the request gives 2 > 1, hence 1.
int WrapAndCollectInNative()
{
    const int before = mono_gc_collection_count(0);
    for (int i = 0; i < kMostWrappers && mono_gc_collection_count(0) == before; ++i)
    {
        // Cutting the link to the current wrapper makes the next line allocate a new one. Without
        // it the same wrapper would serve every round and nothing would fill the heap.
        DisconnectMonoObject(gWrapped);
        if (ObjectToMonoObject(gWrapped) == nullptr)
            return -1;
    }
    // Taken before the explicit request, so that the two causes of a collection can be told apart
    // in the return value.
    const int byAllocation = mono_gc_collection_count(0) - before;
    ServiceSlot<ScriptingService>::Get().CollectGarbage();
    return byAllocation > 0 && mono_gc_collection_count(0) - before > byAllocation ? 1 : 0;
}

// Sets the flag under the mutex, so the change cannot fall between a waiter's check and its sleep.
// Calling it twice does no harm, which matters because the watchdog and the test may both do so.
void OpenGate(Gate& gate)
{
    Mutex::AutoLock lock(gate.mutex);
    gate.open = true;
    gate.changed.notify_all();
}
} // namespace

// A collection forced while a blocking call waits on another thread completes
// without waiting for the call. A watchdog opens the gate after a while, so a
// collection that did wait makes the test fail instead of hang.
TEST_F(InternalCalls, CollectionRunsWhileABlockingCallWaits)
{
    Gate gate;
    // Must be set before the script thread starts, since the blocking body dereferences it at
    // once.
    gGate = &gate;
    RegisterInternalCall("QueltTests.EngineCalls::BlockInNative",
                         InternalCallThunk<&BlockInNative>::Address(), kInternalCallBlocking);
    // Looked up on this thread, so that the new thread needs nothing but the method pointer.
    MonoMethod* block = TestMethod("EngineCalls", "BlockInNative");
    std::thread script(
        [block]
        {
            // A thread made by the standard library is unknown to Mono; it has to attach before it
            // runs managed code and detach before it ends.
            AttachCurrentThreadToMonoRuntime();
            CallStaticMonoMethodNoOut(block, nullptr);
            mono_thread_detach(mono_thread_current());
        });
    {
        std::unique_lock<Mutex> lock(gate.mutex);
        // Waits until the call really is inside its native body. A collection started earlier
        // could finish before the call blocks and would prove nothing.
        gate.changed.wait(lock, [&] { return gate.entered; });
    }

    // Both flags are shared between this thread and the watchdog without a lock, hence atomic.
    std::atomic<bool> collected{false};
    std::atomic<bool> watchdogOpened{false};
    std::thread watchdog(
        [&]
        {
            // At most 1000 sleeps of 10 ms, about ten seconds. Polling the flag lets the watchdog
            // leave soon after the collection is done, so a passing run does not take the full
            // time.
            for (int i = 0; i < 1000 && !collected.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!collected.load())
            {
                watchdogOpened.store(true);
                OpenGate(gate);
            }
        });
    int before = mono_gc_collection_count(0);
    ForceFullGarbageCollection();
    // Stored as soon as the collection returns, ahead of the checks, to stop the watchdog from
    // opening the gate late.
    collected.store(true);
    EXPECT_GT(mono_gc_collection_count(0), before);
    // If the collection had waited for the call, it could have returned only after the watchdog
    // opened the gate, and this flag would tell.
    EXPECT_FALSE(watchdogOpened.load()) << "the collection waited for the blocking call";

    // On the passing path nobody has opened the gate yet, so joining the script thread before this
    // would hang.
    OpenGate(gate);
    script.join();
    watchdog.join();
    // Cleared after both joins, when no thread can reach the gate any more.
    gGate = nullptr;
}

// Registers the body under the same name on each call, then runs it through a script method. The
// answer is a boxed int; gWrapped must point at a live game object beforehand.
MonoObject* InternalCalls::CallWrapAndCollectInNative()
{
    RegisterInternalCall("QueltTests.EngineCalls::WrapAndCollectInNative",
                         InternalCallThunk<&WrapAndCollectInNative>::Address(), kInternalCallBlocking);
    return CallStaticMonoMethodNoOut(TestMethod("EngineCalls", "WrapAndCollectInNative"), nullptr);
}

TEST_F(InternalCalls, ABlockingCallMakesWrappersAndCollectsInTheManagedState)
{
    ScopedEngineClasses classes;
    LoadedObjectsScope objects;
    gWrapped = CreateGameObject("Wrapped", {});
    MonoObject* answer = CallWrapAndCollectInNative();
    // Stops the test here on a null result, because the next line unboxes it.
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(*static_cast<int*>(mono_object_unbox(answer)), 1);
    // The game object belongs to this test, so the global must not keep pointing at it afterwards.
    gWrapped = nullptr;
}

// Declared by hand with C linkage to match the runtime's symbols. The linker does not compare
// parameter types, so these signatures have to be kept in step with the runtime manually.
extern "C"
{
    void* mono_threads_enter_gc_safe_region(void** stackdata);
    void mono_threads_exit_gc_safe_region(void* cookie, void** stackdata);
}

// The runtime leaves the thread that starts it blocking; a runtime function
// that does not switch the state itself (a class lookup by token, say) then
// aborted the process whenever it met a contended lock. Entering the blocking
// state is refused with an abort unless the thread runs in the managed state,
// so this fails at once instead of now and then.
TEST_F(InternalCalls, TheStartingThreadRunsInTheManagedStateBetweenCalls)
{
    ScopedEngineClasses classes;
    LoadedObjectsScope objects;
    gWrapped = CreateGameObject("Wrapped", {});
    // The first round tests the state the thread starts with, the second the state it is left in
    // after a blocking call.
    for (int call = 0; call < 2; ++call)
    {
        void* stackData = nullptr;
        // Enter and exit form a pair: the cookie and the same stack address have to go back to the
        // exit call, which returns the thread to its managed state before the script call below.
        void* cookie = mono_threads_enter_gc_safe_region(&stackData);
        mono_threads_exit_gc_safe_region(cookie, &stackData);
        // A blocking call leaves the state and comes back to it.
        CallWrapAndCollectInNative();
    }
    gWrapped = nullptr;
}

TEST_F(InternalCalls, DeclaredAndRegisteredNamesAreTheSame)
{
    std::set<std::string> declared = DeclaredInternalCalls(ScriptingTestRuntime::Manager()->GetEngineImage());
    std::vector<std::string> registered = RegisteredInternalCalls();
    std::set<std::string> registeredSet(registered.begin(), registered.end());
    // The set drops repeated names, so a difference in size means the table lists one twice.
    EXPECT_EQ(registeredSet.size(), registered.size()) << "a name is registered twice";
    // Compared one name at a time in both directions, so a failure names each entry at fault and
    // the side on which it is absent.
    for (const std::string& name : declared)
        EXPECT_TRUE(registeredSet.count(name)) << "declared but not registered: " << name;
    for (const std::string& name : registered)
        EXPECT_TRUE(declared.count(name)) << "registered but not declared: " << name;
    // Two empty sides would agree in both loops; this makes sure the metadata was really read.
    EXPECT_FALSE(declared.empty());
}

// Needs no scripting fixture, because it reads just the native table and the list above.
TEST(InternalCallTable, FollowsTheRegistrationOrder)
{
    const std::vector<std::string> registered = RegisteredInternalCalls();
    const std::vector<std::string> order(std::begin(kRegistrationOrder), std::end(kRegistrationOrder));
    // Comparing vectors checks length, order and repetitions in one go.
    EXPECT_EQ(registered, order);
    // The reference itself: classes in case-insensitive alphabetical order.
    for (size_t i = 1; i < order.size(); ++i)
    {
        std::string previous = ClassOf(order[i - 1]);
        std::string current = ClassOf(order[i]);
        // Order is checked only where the class changes, since methods within a class are not
        // sorted: Animation has Play before GetStateAtIndex. The strict comparison also rejects a
        // class that turns up again further down.
        if (previous != current)
        {
            // Ignoring case matters: Input, iPhoneKeyboard, Material is in order here, but by
            // character code the small i would sort after M.
            EXPECT_LT(StrICmp(previous.c_str(), current.c_str()), 0) << previous << " before " << current;
        }
    }
    // A fixed count catches a name dropped from the table and the reference list together. It has
    // to be changed whenever a call is added or removed.
    EXPECT_EQ(order.size(), 198u);
}

TEST(InternalCallTable, EveryEntryHasABody)
{
    size_t count = 0;
    const InternalCallEntry* table = GetInternalCallTable(count);
    for (size_t i = 0; i < count; ++i)
    {
        EXPECT_NE(table[i].function, nullptr) << table[i].name;
        // Searching backwards from position 0 can match just at the start, so this is a prefix
        // test: 0 if the name begins with the namespace, npos if not.
        EXPECT_EQ(std::string(table[i].name).rfind("QueltEngine.", 0), 0u) << table[i].name;
    }
}

TEST_F(InternalCalls, ScriptLogLevelsBecomeLogModes)
{
    struct Case
    {
        int level;
        int mode;
    } cases[] = {{0, kLogModeScriptLog}, {1, kLogModeScriptWarning}, {2, kLogModeScriptErrorLog}};
    MonoMethod* log = TestMethod("EngineCalls", "Log");
    for (const Case& c : cases)
    {
        // A new capture for each level, so exactly one entry is expected every time.
        LogEntryCapture entries;
        ConsoleCapture quiet;
        // The case is const and the argument array holds plain void pointers, so the level is
        // copied into a writable local.
        int level = c.level;
        void* args[] = {&level, CreateMonoString("from a script")};
        CallStaticMonoMethodNoOut(log, args);
        // Asserted and not merely expected, because the lines below index the first entry.
        ASSERT_EQ(entries.Entries().size(), 1u) << c.level;
        EXPECT_EQ(entries.Entries()[0].message, "from a script");
        EXPECT_EQ(entries.Entries()[0].mode, c.mode);
        EXPECT_EQ(entries.Entries()[0].contextInstanceID, 0);
    }
    // A level beyond the three known ones is treated as an error.
    EXPECT_EQ(ScriptLogLevelToMode(7), kLogModeScriptErrorLog);
}

TEST_F(InternalCalls, DebugLogNamesItsContextByTheWrapperInstanceID)
{
    MonoObject* context = InstantiateMonoObject(TestClass("PlayerScript"));
    // The ID is written straight into the wrapper's field, so a recognisable value can be followed
    // into the log entry without a matching native object.
    int id = -42;
    mono_field_set_value(context, mono_class_get_field_from_name(EngineClass("Object"), "m_NativeInstanceID"),
                         &id);
    LogEntryCapture entries;
    ConsoleCapture quiet;
    // Calls the native body directly with a managed context, not by way of a script method.
    Debug_Internal_Log(0, CreateMonoString("with context"), context);
    Debug_Internal_Log(0, CreateMonoString("without"), nullptr);
    ASSERT_EQ(entries.Entries().size(), 2u);
    EXPECT_EQ(entries.Entries()[0].contextInstanceID, -42);
    // Without a context the ID is 0, so the -42 of the entry before does not carry over.
    EXPECT_EQ(entries.Entries()[1].contextInstanceID, 0);
}

TEST_F(InternalCalls, LogCallbackReachesTheScriptHandler)
{
    ConsoleCapture quiet;
    // Mono reads a script bool from this address, so the variable has the runtime's own boolean
    // type.
    MonoBoolean threaded = 0;
    void* args[] = {&threaded};
    CallStaticMonoMethodNoOut(TestMethod("EngineCalls", "InstallLogCallback"), args);
    // Installing a handler from script sets the engine's callback to the forwarding function;
    // removing it below sets the callback back to null.
    EXPECT_EQ(GetLogCallback(), &ForwardLogToScripts);
    LogString("seen by the script");
    // The script handler stores the log type and the message joined by a bar, and keeps just the
    // latest, so an unchanged value later means the handler was not called.
    EXPECT_EQ(ReadStaticString("EngineCalls", "LastLog"), "Log|seen by the script");
    WarningString("a warning");
    EXPECT_EQ(ReadStaticString("EngineCalls", "LastLog"), "Warning|a warning");

    // The main-thread form is not called from other threads.
    std::thread([] { ErrorString("from another thread"); }).join();
    // The other thread has been joined by now, so an unchanged value is not merely a handler that
    // has yet to run.
    EXPECT_EQ(ReadStaticString("EngineCalls", "LastLog"), "Warning|a warning");

    CallStaticMonoMethodNoOut(TestMethod("EngineCalls", "RemoveLogCallback"), nullptr);
    EXPECT_EQ(GetLogCallback(), nullptr);
    LogString("after removal");
    EXPECT_EQ(ReadStaticString("EngineCalls", "LastLog"), "Warning|a warning");
}

TEST_F(InternalCalls, ThreadedLogCallbackRunsOnTheLoggingThread)
{
    ConsoleCapture quiet;
    MonoBoolean threaded = 1;
    void* args[] = {&threaded};
    CallStaticMonoMethodNoOut(TestMethod("EngineCalls", "InstallLogCallback"), args);
    // The test does not attach this thread to Mono, so that has to happen on the way to the
    // handler. Joining before the read makes the stored text complete and visible here.
    std::thread([] { ErrorString("from another thread"); }).join();
    EXPECT_EQ(ReadStaticString("EngineCalls", "LastLog"), "Error|from another thread");
    // The callback is engine-wide and would otherwise go on forwarding the logs of later tests.
    CallStaticMonoMethodNoOut(TestMethod("EngineCalls", "RemoveLogCallback"), nullptr);
}

TEST_F(InternalCalls, ApplicationAnswersOfThisPlatform)
{
    // Seven answers joined by bars; the fourth is an empty string, hence the two bars in a row.
    EXPECT_EQ(Text(CallStaticMonoMethodNoOut(TestMethod("EngineCalls", "ApplicationFacts"), nullptr)),
              "False|False|False||3.0.0f5|0|1");

    LogEntryCapture entries;
    ConsoleCapture quiet;
    void* args[] = {CreateMonoString("Notify"), CreateMonoString("a")};
    CallStaticMonoMethodNoOut(TestMethod("EngineCalls", "External"), args);
    ASSERT_EQ(entries.Entries().size(), 1u);
    // The script adds the last two arguments itself. Strings are put in quotes with inner quotes
    // escaped, while the number 2 stays bare.
    EXPECT_EQ(entries.Entries()[0].message, "External Call: Notify(\"a\", 2, \"q\\\"uote\");");
    EXPECT_EQ(entries.Entries()[0].mode, kLogModeLog);

    // Drops the entry of the external call, so the count below covers just the two calls that
    // follow.
    entries.Clear();
    Application_CommitSuicide(1);
    Application_CommitSuicide(3);
    // Two calls leave one entry, so one of the codes logs nothing here, and neither call ends the
    // process.
    ASSERT_EQ(entries.Entries().size(), 1u);
    EXPECT_EQ(entries.Entries()[0].message, "Intentionally caused fatal error");
    EXPECT_EQ(entries.Entries()[0].mode, kLogModeFatalData);
}

// The math calls return 16- and 64-byte structs by value.
TEST_F(InternalCalls, MathCallsReturnValueTypes)
{
    // Inverting a uniform scale of 2 gives 1 / 2 = 0.5. The other three values fit a translation
    // of 1, 2, 3, each negated and halved: -0.5, -1, -1.5.
    float scale = 2.0f;
    void* args[] = {&scale};
    EXPECT_EQ(Text(CallStaticMonoMethodNoOut(TestMethod("EngineCalls", "Inverse"), args)),
              "0.5,-0.5,-1,-1.5");
    // 0.7071 is the sine and cosine of 45 degrees, the half angle of a quarter turn. Inverting a
    // unit quaternion negates its vector part and keeps the scalar, so just the first number
    // changes sign.
    EXPECT_EQ(Text(CallStaticMonoMethodNoOut(TestMethod("EngineCalls", "QuaternionRoundTrip"), nullptr)),
              "0.7071,0.7071|-0.7071,0.7071");
}
