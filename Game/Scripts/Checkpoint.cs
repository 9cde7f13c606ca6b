using System;
using QueltEngine;
using QueltGame;

// A checkpoint's trigger: when the ball enters it, the checkpoint sound plays
// (at the first entry of each level load, or at every entry when the level
// says so), the checkpoint's flag waves and a later fall puts the ball back
// here.
public class Checkpoint : MonoBehaviour
{
    // Shared by every checkpoint, loaded once a run.
    public static AudioClip checkpointClip;

    // A checkpoint is named by the prefix and its number; its flag by the
    // flag prefix and the same number.
    const int kNumberOffset = 10;

    // The other instance fields are the script's own, not stored with the
    // scene.
    [NonSerialized] public GameObject flagObject;
    // Shown when the checkpoint is reached; may be empty. Stored with the
    // scene (the level's marker for this checkpoint, its renderer off).
    public GameObject markerObject;
    [NonSerialized] public GameObject soundObject;
    // Play the sound at every entry instead of only the first: the level
    // says so by the checkpoint's tag.
    [NonSerialized] public bool playEveryTime;
    // The sound was played, or skipped for good.
    [NonSerialized] public bool played;

    public void Start()
    {
        playEveryTime = tag == GameLiterals.EveryTimeCheckpointTag;
        if (checkpointClip == null)
            checkpointClip = (AudioClip)Resources.Load(GameResourcePaths.CheckpointClip, typeof(AudioClip));
        played = false;
        flagObject = GameObject.Find(GameLiterals.FlagPrefix + name.Substring(kNumberOffset));
        soundObject = GameObject.Find(GameLiterals.CheckpointSound);
    }

    public void OnTriggerEnter(Collider other)
    {
        if (other.tag != GameLiterals.BallTag)
            return;
        if (!played)
        {
            if (MainMenu.soundOn)
                soundObject.audio.PlayOneShot(checkpointClip);
            // Also when the sound was off: a checkpoint reached in silence
            // stays silent.
            if (!playEveryTime)
                played = true;
        }
        flagObject.animation.Play(GameLiterals.FlagAnimation);
        BallController.respawnPoint = transform.position;
        if (markerObject != null)
            markerObject.renderer.enabled = true;
    }
}
