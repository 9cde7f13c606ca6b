namespace QueltEngine
{
    // Base class of behaviour scripts.
    public class MonoBehaviour : Behaviour
    {
    }
}
