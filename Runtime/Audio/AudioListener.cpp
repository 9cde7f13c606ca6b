/*
 * Feeds the kit the place, motion and orientation of the listening object and puts that object's
 * filters on the manager's effects group. Enabling links m_Node into the manager's listener list,
 * whose passes then call Update and FixedUpdate; the update mode lets just one of the two do the
 * work. Velocity comes from the difference to m_LastPosition, so that field has to be set before
 * the first pass.
 */
#include "Runtime/Audio/AudioListener.h"

#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/SerializeUtility.h"

AudioListener::~AudioListener()
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RemoveListener(m_Node);
    // The node is a member of this object, so it must leave its list even when no manager is left
    // to remove it.
    m_Node.RemoveFromList();
}

template <class TransferFunction> void AudioListener::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

IMPLEMENT_CLASS_HAS_POSTINIT(AudioListener)
IMPLEMENT_OBJECT_SERIALIZE(AudioListener)

void AudioListener::PostInitializeClass()
{
    Quelt::GameObject::RegisterMessageHandler(ClassID_AudioListener, kOnDidAddComponent,
                                              &CallMessageMethod<&AudioListener::DidAddComponent>,
                                              kMessageArgComponent);
}

void AudioListener::DidAddComponent(Component*)
{
    // Runs for a component of any class: all filters are attached again, which also picks up a new
    // one.
    ApplyFilters();
}

void AudioListener::AddToManager()
{
    // Starting from the present position keeps the first velocity from counting the way from the
    // origin, or from where the listener was last disabled.
    m_LastPosition = GetWorldPosition();
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->AddListener(m_Node);
    ApplyFilters();
}

void AudioListener::RemoveFromManager()
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RemoveListener(m_Node);
    m_Node.RemoveFromList();
}

void AudioListener::DecideUpdateMode()
{
    // Zero means undecided. The choice is then kept, so a rigid body added later does not change
    // it.
    if (m_UpdateMode == 0)
        m_UpdateMode = AudioManager::GetAutomaticUpdateMode(GetGameObjectPtr());
}

void AudioListener::Update()
{
    DecideUpdateMode();
    if (m_UpdateMode == 2)
        UpdateListenerAttributes();
}

void AudioListener::FixedUpdate()
{
    DecideUpdateMode();
    if (m_UpdateMode == 1)
        UpdateListenerAttributes();
}

void AudioListener::UpdateListenerAttributes()
{
    const Transform* transform = QueryComponent<Transform>();
    AudioManager* manager = GetAudioManagerPtr();
    if (transform == nullptr || manager == nullptr)
        return;
    const Vector3f position = transform->GetPosition();
    const TimeManager* time = GetTimeManagerPtr();
    // The inverse frame time turns a step into a speed: 0.5 units moved at an inverse of 50 gives
    // 25 units per second. Without a time manager the velocity is zero.
    const float inverseDelta = time != nullptr ? time->GetInvDeltaTime() : 0.0f;
    const Vector3f velocity = (position - m_LastPosition) * inverseDelta;
    const Vector3f up = NormalizeSafe(transform->TransformDirection(Vector3f(0, 1, 0)));
    const Vector3f forward = NormalizeSafe(transform->TransformDirection(Vector3f(0, 0, 1)));
    manager->SetListenerAttributes(position, velocity, forward, up);
    m_LastPosition = position;
}

void AudioListener::ApplyFilters()
{
    // The effects group is null while the kit is not set up; ReloadFMOD calls this again for the
    // listed listeners once the group exists.
    AudioManager* manager = GetAudioManagerPtr();
    if (manager != nullptr && manager->GetEffectsGroup() != nullptr)
        AttachAudioFilters(GetGameObjectPtr(), *manager->GetEffectsGroup(), nullptr);
}

void AudioListener::Cleanup()
{
    // Called from CloseFMOD, so that the units are released before the kit that made them closes.
    ForEachAudioFilter(GetGameObjectPtr(), [](AudioFilter& filter) { filter.Cleanup(); });
}
