namespace QueltEngine
{
    // Components that can be enabled and disabled.
    public class Behaviour : Component
    {
    }
}
