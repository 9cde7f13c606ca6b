namespace QueltEngine
{
    // The shape of a physics object.
    public class Collider : Component
    {
    }

    // A capsule that scripts move instead of the simulation.
    public class CharacterController : Collider
    {
    }
}
