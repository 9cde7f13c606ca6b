namespace QueltEngine
{
    // A sound asset that audio sources play.
    public class AudioClip : Object
    {
    }
}
