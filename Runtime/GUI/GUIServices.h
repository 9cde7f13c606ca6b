#pragma once
// What the engine core, the player loop and the input layer call of the GUI
// and text subsystem: the immediate-mode GUI's event dispatcher and the cache
// of text layouts. The base class is the inert implementation: queued events
// are dropped and every pass does nothing, so frames run before the GUI
// exists.
//
// The GUI subsystem derives from GUIServices, overrides what it provides and
// installs one instance at engine start:
//   ServiceSlot<GUIServices>::Install(&gGUIServices);

#include "Runtime/Utilities/ServiceSlot.h"

struct InputEvent;

class GUIServices
{
public:
    virtual ~GUIServices() = default;

    // Engine start and shut-down: create and delete the event dispatcher.
    virtual void InitializeEventDispatcher() {}
    virtual void CleanupEventDispatcher() {}

    // Appends a copy of the event to the queue that ProcessQueuedEvents
    // hands to the GUI once per frame, before the behaviours' updates.
    virtual void QueueEvent(const InputEvent& event) {}
    // Dispatches every queued event to the behaviours that draw GUI, until
    // the queue is empty.
    virtual void ProcessQueuedEvents() {}
    // Clears the input manager's text-field-input flag and dispatches a
    // repaint to the behaviours that draw GUI.
    virtual void SendRepaint() {}

    // Deletes cached text layouts unused for 6 or more frames.
    virtual void CollectUnusedTextLayouts() {}
    // Destroys every cached text layout; after a level load and at shut-down.
    virtual void ClearTextLayoutCache() {}
};
