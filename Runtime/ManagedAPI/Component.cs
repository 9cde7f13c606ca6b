namespace QueltEngine
{
    // Base of the wrappers of components.
    public class Component : Object
    {
    }
}
