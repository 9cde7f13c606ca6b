namespace QueltEngine
{
    // Plays animation clips on its game object.
    public class Animation : Behaviour
    {
    }
}
