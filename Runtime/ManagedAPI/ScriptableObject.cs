namespace QueltEngine
{
    // Base class of script-defined assets.
    public class ScriptableObject : Object
    {
    }
}
