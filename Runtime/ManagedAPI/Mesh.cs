namespace QueltEngine
{
    // Vertices and triangles that mesh filters and colliders use. Scripts
    // reach it as an asset; it has no members of its own here.
    public class Mesh : Object
    {
    }
}
