namespace QueltEngine
{
    // Base of the texture wrappers.
    public class Texture : Object
    {
    }

    // A 2D texture, such as a downloaded image.
    public class Texture2D : Texture
    {
    }
}
