using System.Runtime.CompilerServices;

namespace QueltEngine
{
    // Plays audio clips at its game object's place.
    public class AudioSource : Behaviour
    {
        // Clamped to 0..1; the clip and every one-shot follow.
        public extern float volume
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            set;
        }

        // True from a play until the clip ends or the source pauses.
        public extern bool isPlaying
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        // Plays the clip once beside whatever the source plays, at
        // volume x volumeScale.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void PlayOneShot(AudioClip clip, float volumeScale);

        public void PlayOneShot(AudioClip clip)
        {
            PlayOneShot(clip, 1.0f);
        }
    }
}
