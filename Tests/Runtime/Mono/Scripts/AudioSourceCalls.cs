using System;
using QueltEngine;

namespace QueltTests
{
    // What a script does with an audio source: each call's outcome, or
    // "<null reference>" when it throws that.
    public static class AudioSourceCalls
    {
        public static string SetVolume(AudioSource source, float volume)
        {
            try
            {
                source.volume = volume;
                return "set";
            }
            catch (NullReferenceException)
            {
                return "<null reference>";
            }
        }

        public static string IsPlaying(AudioSource source)
        {
            try
            {
                return source.isPlaying ? "playing" : "not playing";
            }
            catch (NullReferenceException)
            {
                return "<null reference>";
            }
        }

        public static string PlayOneShot(AudioSource source, AudioClip clip, float volumeScale)
        {
            try
            {
                source.PlayOneShot(clip, volumeScale);
                return "played";
            }
            catch (NullReferenceException)
            {
                return "<null reference>";
            }
        }

        // The one-argument form plays at full scale.
        public static string PlayOneShotAtFullScale(AudioSource source, AudioClip clip)
        {
            try
            {
                source.PlayOneShot(clip);
                return "played";
            }
            catch (NullReferenceException)
            {
                return "<null reference>";
            }
        }
    }
}
