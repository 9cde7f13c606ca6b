namespace QueltEngine
{
    // Draws its game object.
    public class Renderer : Component
    {
    }
}
