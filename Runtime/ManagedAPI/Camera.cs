namespace QueltEngine
{
    // Renders the scene from its game object's place. Scripts reach it as a
    // component; it has no members of its own here.
    public class Camera : Behaviour
    {
    }
}
