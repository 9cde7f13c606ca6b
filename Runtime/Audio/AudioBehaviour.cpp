/*
 * Looks the transform up anew on each call, so no pointer to it is kept.
 */
#include "Runtime/Audio/AudioBehaviour.h"

#include "Runtime/Graphics/Transform.h"

Vector3f AudioBehaviour::GetWorldPosition() const
{
    const Transform* transform = QueryComponent<Transform>();
    return transform != nullptr ? transform->GetPosition() : Vector3f::zero;
}

IMPLEMENT_CLASS(AudioBehaviour)
