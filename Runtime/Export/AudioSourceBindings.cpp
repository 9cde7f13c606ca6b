/*
 * Forwards managed audio source calls to the native source, which is resolved from its wrapper on
 * every call.
 */
#include "Runtime/Export/AudioSourceBindings.h"

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Mono/MonoObjectBinding.h"

void AudioSource_PlayOneShot(MonoObject* self, MonoObject* clip, float volumeScale)
{
    // Without a live clip nothing happens, even on a destroyed source.
    AudioClip* native = dynamic_object_cast<AudioClip>(MonoObjectToObjectOrNull(clip));
    // The class-checked cast also gives null for a live object that is not an audio clip, so such
    // an argument is ignored like a missing clip.
    if (native != nullptr)
        MonoObjectToObjectOfClass<AudioSource>(self)->PlayOneShot(*native, volumeScale);
}

MonoBoolean AudioSource_get_isPlaying(MonoObject* self)
{
    return MonoObjectToObjectOfClass<AudioSource>(self)->IsPlaying() ? 1 : 0;
}

void AudioSource_set_volume(MonoObject* self, float volume)
{
    MonoObjectToObjectOfClass<AudioSource>(self)->SetVolume(volume);
}
