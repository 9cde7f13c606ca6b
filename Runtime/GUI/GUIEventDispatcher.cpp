/*
 * Delivers input events and repaints to the scripts' OnGUI. Producers fill m_Queue through
 * QueueEvent, and both ProcessQueuedEvents and SendRepaint lead to DispatchEvent. That calls
 * behaviours without automatic layout at once, runs a layout call for the others to learn their
 * depth, sorts them and then sends the real event in that order. Script calls report back through
 * shared members such as m_Depth, which CallOnGUI resets each time, so they must be read before
 * the next call.
 */
#include "Runtime/GUI/GUIEventDispatcher.h"

#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Mono/CommonMonoClasses.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoMethodCall.h"

#include <algorithm>

namespace
{
// Owned here: Initialize creates it once, and Cleanup deletes it and resets the pointer, so either
// may be called twice.
GUIEventDispatcher* gDispatcher = nullptr;

// Key-down characters that start keyboard-focus navigation.
constexpr std::uint16_t kTabCharacter = 9;
constexpr std::uint16_t kBackTabCharacter = 25;
constexpr int kModifierShift = 1;
// Every pass of the engine draws with skin 0.
constexpr int kSkinMode = 0;

// Calls a managed GUI method of the common cache; nothing when it is
// missing. An exception is logged and the call counts as done.
void CallGUIMethod(MonoMethod* method, void** arguments)
{
    if (method == nullptr)
        return;
    MonoObject* exception = nullptr;
    CallStaticMonoMethod(method, arguments, &exception);
}
} // namespace

void GUIEventDispatcher::Initialize()
{
    if (gDispatcher == nullptr)
        gDispatcher = new GUIEventDispatcher();
}

void GUIEventDispatcher::Cleanup()
{
    delete gDispatcher;
    gDispatcher = nullptr;
}

GUIEventDispatcher* GetGUIEventDispatcherPtr()
{
    return gDispatcher;
}

GUIEventDispatcher& GetGUIEventDispatcher()
{
    // Valid only between Initialize and Cleanup; callers that may run outside that span need the
    // pointer version.
    return *gDispatcher;
}

void GUIEventDispatcher::QueueEvent(const InputEvent& event)
{
    if (event.type == InputEvent::kMouseMove)
    {
        // Moves reach scripts through the next repaint, which is built from the last event.
        m_LastEvent = event;
        return;
    }
    if (event.type == InputEvent::kNoEvent)
        return;
    if (event.type == InputEvent::kMouseDown || event.type == InputEvent::kMouseUp ||
        event.type == InputEvent::kKeyDown)
    {
        if (TimeManager* time = GetTimeManagerPtr())
            m_LastInputTime = static_cast<float>(time->GetRealtimeSinceStartup());
    }
    m_LastEvent = event;
    m_Queue.push_back(event);
}

void GUIEventDispatcher::ProcessQueuedEvents()
{
    while (!m_Queue.empty())
    {
        // A copy: an OnGUI call may queue events and move the queue's storage.
        InputEvent event = m_Queue.front();
        DispatchEvent(event, true);
        // Removed only after the dispatch. Events queued meanwhile join at the back, so the front
        // is still the one just handled.
        m_Queue.pop_front();
    }
}

void GUIEventDispatcher::SendRepaint()
{
    if (InputManager* input = GetInputManagerPtr())
        input->SetTextFieldInput(false);
    // The copy keeps the mouse position and other data of the last event, while m_LastEvent keeps
    // its own type.
    InputEvent repaint = m_LastEvent;
    repaint.type = InputEvent::kRepaint;
    DispatchEvent(repaint, false);
}

bool GUIEventDispatcher::CallOnGUI(MonoBehaviour& behaviour, InputEvent& event, bool useLayout,
                                   bool endLayout, bool windows)
{
    // A script that sets no depth counts as 1, which places it behind the windows.
    m_Depth = 1;
    m_HasKeyboardControl = false;
    return behaviour.CallOnGUI(event, useLayout, endLayout, windows, kSkinMode);
}

bool GUIEventDispatcher::DoWindows(InputEvent& event)
{
    const CommonMonoClasses& common = GetCommonMonoClasses();
    MonoObject* managedEvent = InputEventToMonoEvent(event);
    if (managedEvent == nullptr)
        return false;
    m_WindowsAteEvent = false;
    MonoObject* idList = GetWindowsIDList();
    int skinMode = kSkinMode;
    int instanceID = 0;
    MonoBoolean useLayout = 1;
    // The managed call takes objects as they are and plain values by address, so the locals must
    // live until it returns.
    void* begin[] = {managedEvent, &skinMode, &instanceID, &useLayout, idList};
    CallGUIMethod(common.beginGUI, begin);
    int owner = 0;
    void* windows[] = {managedEvent, &skinMode, idList, &owner};
    CallGUIMethod(common.beginWindows, windows);
    // Use is read from the managed event, because that is the object the window code was given.
    return ManagedEventType(managedEvent) == InputEvent::kUsed;
}

bool GUIEventDispatcher::DoBehaviourGUI(const SortedEntry& entry, InputEvent& event, bool windows)
{
    auto* behaviour = dynamic_object_cast<MonoBehaviour>(Object::FindByInstanceID(entry.instanceID));
    if (behaviour == nullptr)
        return false;
    // Set before the call so that CurrentScriptHasKeyboardFocus answers for this behaviour. Layout
    // calls don't come through here and leave it alone.
    m_CurrentBehaviour = entry.instanceID;
    return CallOnGUI(*behaviour, event, true, true, windows);
}

// Focus stays while its script is still listed, else it goes to the front-most one: if 42 had it
// and the list is 7, 9, then 7 gets it. An empty list gives 0.
void GUIEventDispatcher::FixKeyboardScript(const std::vector<SortedEntry>& sorted)
{
    for (const SortedEntry& entry : sorted)
        if (entry.instanceID == m_KeyboardScript && m_KeyboardScript != 0)
            return;
    m_KeyboardScript = sorted.empty() ? 0 : sorted.front().instanceID;
}

void GUIEventDispatcher::DispatchEvent(InputEvent& event, bool frontToBack)
{
    if (m_Behaviours.IsEmpty())
    {
        m_MouseUsed = false;
        return;
    }

    // Kept because the layout pass overwrites the event's type.
    const int type = event.type;
    int tabDirection = 0;
    if (type == InputEvent::kKeyDown &&
        (event.character == kTabCharacter || event.character == kBackTabCharacter))
    {
        tabDirection = (event.modifiers & kModifierShift) != 0 ? -1 : 1;
        CallGUIMethod(GetCommonMonoClasses().beginTabControlSearch, nullptr);
    }

    // The safe walk: each node goes back to the list just before its call,
    // so a behaviour may leave during its own call and one that joins is
    // visited from the next walk on.
    std::vector<int> layoutBehaviours;
    layoutBehaviours.reserve(m_Behaviours.Size());
    List<Behaviour> walk;
    walk.Swap(m_Behaviours);
    while (!walk.IsEmpty())
    {
        BehaviourListNode& node = walk.front();
        m_Behaviours.PushBack(node);
        auto* behaviour = static_cast<MonoBehaviour*>(node.GetData());
        if (behaviour->GetUseGUILayout())
            layoutBehaviours.push_back(behaviour->GetInstanceID());
        else
            CallOnGUI(*behaviour, event, false, false, false);
    }
    if (layoutBehaviours.empty())
        return;

    // Layout pass; the windows flag goes to the last collected behaviour.
    event.type = InputEvent::kLayout;
    DoWindows(event);
    std::vector<SortedEntry> sorted;
    sorted.reserve(layoutBehaviours.size());
    std::size_t position = 1;
    for (int instanceID : layoutBehaviours)
    {
        auto* behaviour = dynamic_object_cast<MonoBehaviour>(Object::FindByInstanceID(instanceID));
        if (behaviour == nullptr)
            continue;
        CallOnGUI(*behaviour, event, true, true, position == layoutBehaviours.size());
        // Stored at once, since the next call resets both members.
        sorted.push_back({m_Depth, instanceID, m_HasKeyboardControl});
        ++position;
    }
    // Lower depth means nearer the front, and the stable sort keeps list order among equals: A, B,
    // C with depths 1, 0, 1 become B, A, C.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const SortedEntry& a, const SortedEntry& b) { return a.depth < b.depth; });
    FixKeyboardScript(sorted);
    event.type = type;

    bool used = false;
    const std::size_t count = sorted.size();
    if (frontToBack)
    {
        if (type == InputEvent::kMouseDown || type == InputEvent::kMouseUp)
            m_MouseUsed = false;
        bool windowsDone = false;
        for (std::size_t i = 0; i < count && !used; ++i)
        {
            bool windows = false;
            // The windows get their turn just before the first behaviour with depth above 0, or
            // before the last one if there is none. Depths -1, 0, 2 give the order -1, 0, windows,
            // 2.
            if (!windowsDone && (i + 1 == count || sorted[i].depth > 0))
            {
                if (DoWindows(event))
                {
                    used = true;
                    break;
                }
                windowsDone = true;
                windows = true;
            }
            used = DoBehaviourGUI(sorted[i], event, windows);
        }
        // A click that nobody used takes the keyboard focus away from any control.
        if (type == InputEvent::kMouseDown && !used)
        {
            int none = 0;
            void* arguments[] = {&none};
            CallGUIMethod(GetCommonMonoClasses().setKeyboardControl, arguments);
        }
        // Combined with the old value, since a script may have set the flag itself through
        // SetMouseUsed during the pass.
        if (type == InputEvent::kMouseDown || type == InputEvent::kMouseUp)
            m_MouseUsed = m_MouseUsed || used;
    }
    else
    {
        m_MouseUsed = false;
        DoWindows(event);
        // The windows are drawn by the back-most behaviour whose front
        // neighbour has depth 0 or below, else by the front-most one.
        std::size_t flagged = 0;
        // Finds the same place as the input pass. For depths -1, 0, 2 it stops at index 2, as the
        // neighbour in front has depth 0; for 1, 2 nothing matches and index 0 stays.
        for (std::size_t i = count; i-- > 1;)
            if (sorted[i - 1].depth <= 0)
            {
                flagged = i;
                break;
            }
        // Back to front, so nearer behaviours paint over farther ones. The result is ignored
        // because a repaint must reach all of them.
        for (std::size_t i = count; i-- > 0;)
            DoBehaviourGUI(sorted[i], event, i == flagged);
    }

    // Focus moves only if no script used the Tab key itself.
    if (tabDirection != 0 && !used)
    {
        void* arguments[] = {&tabDirection};
        CallGUIMethod(GetCommonMonoClasses().endTabControlSearch, arguments);
    }
}
