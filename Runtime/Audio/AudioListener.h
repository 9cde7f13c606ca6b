#pragma once
// The ear of the scene. While enabled on an active game object it is in the
// audio manager's listener list; the manager updates it every frame, or every
// fixed step when it moves with a rigid body (decided at its first update and
// kept), and it tells the kit where it is, how fast it moves and how it is
// turned. The effects of the filter components on its game object go into the
// manager's effects group, so they act on every sound that does not bypass
// effects.

#include "Runtime/Audio/AudioBehaviour.h"
#include "Runtime/Math/Vector3.h"

class AudioListener : public AudioBehaviour
{
    REGISTER_DERIVED_CLASS(AudioListener, AudioBehaviour)
    DECLARE_OBJECT_SERIALIZE(AudioListener)
public:
    AudioListener(BaseAllocator* allocator, ObjectCreationMode mode) : AudioBehaviour(allocator, mode) {}
    ~AudioListener() override;

    static void PostInitializeClass();

    // From the audio manager's passes: the attributes in the frame (update
    // mode 2) or in the fixed step (mode 1).
    void Update() override;
    void FixedUpdate() override;

    // Position, velocity since the last update, forward and up to the kit.
    void UpdateListenerAttributes();
    // Moves the filter units of the game object into the effects group.
    void ApplyFilters();
    // Releases the filter units of the game object (the kit is closing).
    void Cleanup();

    const Vector3f& GetLastPosition() const { return m_LastPosition; }
    // 0 until the first update, then 1 (fixed step) or 2 (frame).
    int GetUpdateMode() const { return m_UpdateMode; }

private:
    void AddToManager() override;
    void RemoveFromManager() override;
    void DidAddComponent(Component* component);
    void DecideUpdateMode();

    Vector3f m_LastPosition = Vector3f::zero;
    int m_UpdateMode = 0;
    ListNode<AudioBehaviour> m_Node{this};
};
