namespace QueltEngine
{
    // Plays audio clips at its game object's place.
    public class AudioSource : Behaviour
    {
    }
}
