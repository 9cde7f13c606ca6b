namespace QueltEngine
{
    // A physics body moved by the simulation.
    public class Rigidbody : Component
    {
    }
}
