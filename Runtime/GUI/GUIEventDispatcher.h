#pragma once
// The native half of the immediate-mode GUI: the behaviours whose script has
// OnGUI, the queue of input events for them and the state kept between OnGUI
// calls (depth, keyboard focus, the mouse-used flag, the last input time, the
// last event).
//
// Twice a frame the player loop hands it work: ProcessQueuedEvents before the
// behaviours' Update (each queued input event, front to back) and SendRepaint
// after the cameras (one repaint, back to front). For each event the
// behaviours with automatic layout get a layout pass first, are sorted by the
// depth they set, and the in-game windows take their place among them:
// in front of every behaviour with depth above 0, behind those with depth 0
// or below, and always in front of the back-most one. Behaviours without
// automatic layout get each event once, at once, in list order.
//
// One dispatcher lives from engine start to shut-down (GUIManagerServices).
// Main thread only.

#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Input/InputEvent.h"
#include "Runtime/Utilities/LinkedList.h"

#include <deque>
#include <vector>

class MonoBehaviour;

class GUIEventDispatcher
{
public:
    GUIEventDispatcher() = default;
    // Unlinks the behaviours still listed; they keep existing.
    ~GUIEventDispatcher() = default;
    GUIEventDispatcher(const GUIEventDispatcher&) = delete;
    GUIEventDispatcher& operator=(const GUIEventDispatcher&) = delete;

    static void Initialize();
    static void Cleanup();

    // The entry for input producers. A mouse move only replaces the last
    // event and an ignore event is dropped; any other event becomes the last
    // event and joins the queue. Mouse down, mouse up and key down stamp the
    // last input time first.
    void QueueEvent(const InputEvent& event);
    // Dispatches the queue's events front to back until it is empty (events
    // queued meanwhile included).
    void ProcessQueuedEvents();
    // Clears the input manager's text-field-input flag, then dispatches a
    // repaint made from the last event, back to front.
    void SendRepaint();
    // One event to every OnGUI behaviour; the event's type is restored
    // afterwards.
    void DispatchEvent(InputEvent& event, bool frontToBack);

    // Appends the behaviour's node (moved when it is in another list): the
    // next walk visits it after those already there.
    void AddOnGUIBehaviour(BehaviourListNode& node) { m_Behaviours.PushBack(node); }
    bool HasOnGUIBehaviours() const { return !m_Behaviours.IsEmpty(); }

    // State read and written by the GUI's internal calls.
    int GetDepth() const { return m_Depth; }
    void SetDepth(int depth) { m_Depth = depth; }
    bool GetMouseUsed() const { return m_MouseUsed; }
    void SetMouseUsed(bool used) { m_MouseUsed = used; }
    bool GetWindowsAteEvent() const { return m_WindowsAteEvent; }
    void SetWindowsAteEvent(bool ate) { m_WindowsAteEvent = ate; }
    bool HasKeyboardControl() const { return m_HasKeyboardControl; }
    void SetHasKeyboardControl() { m_HasKeyboardControl = true; }
    int GetKeyboardDirection() const { return m_KeyboardDirection; }
    void SetKeyboardDirection(int direction) { m_KeyboardDirection = direction; }
    int GetKeyboardScript() const { return m_KeyboardScript; }
    void SetKeyboardScript(int instanceID) { m_KeyboardScript = instanceID; }
    // Real seconds since start-up at the last queued mouse down, mouse up or
    // key down; the text cursor blinks from then.
    float GetLastInputTime() const { return m_LastInputTime; }
    // Whether the behaviour whose sorted call runs has keyboard focus.
    bool CurrentScriptHasKeyboardFocus() const
    {
        return m_CurrentBehaviour != 0 && m_CurrentBehaviour == m_KeyboardScript;
    }
    const InputEvent& GetLastEvent() const { return m_LastEvent; }
    const std::deque<InputEvent>& GetQueue() const { return m_Queue; }

private:
    // A behaviour with automatic layout, by the depth its layout call left.
    // It is named by instance ID, so one destroyed by an earlier call of the
    // same dispatch is skipped.
    struct SortedEntry
    {
        int depth;
        int instanceID;
        bool hasKeyboardControl;
    };

    bool DoWindows(InputEvent& event);
    bool DoBehaviourGUI(const SortedEntry& entry, InputEvent& event, bool windows);
    // Depth 1 and no keyboard-control mark, then the behaviour's OnGUI call.
    bool CallOnGUI(MonoBehaviour& behaviour, InputEvent& event, bool useLayout, bool endLayout, bool windows);
    void FixKeyboardScript(const std::vector<SortedEntry>& sorted);

    List<Behaviour> m_Behaviours;
    std::deque<InputEvent> m_Queue;
    int m_Depth = 1;
    bool m_MouseUsed = false;
    bool m_WindowsAteEvent = false;
    bool m_HasKeyboardControl = false;
    int m_KeyboardDirection = 0;
    float m_LastInputTime = 0.0f;
    InputEvent m_LastEvent;
    int m_KeyboardScript = 0;   // instance ID; 0 for none
    int m_CurrentBehaviour = 0; // instance ID; 0 for none
};

// The dispatcher, null before engine start and after shut-down.
GUIEventDispatcher* GetGUIEventDispatcherPtr();
GUIEventDispatcher& GetGUIEventDispatcher();
