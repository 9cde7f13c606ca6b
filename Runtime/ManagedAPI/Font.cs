namespace QueltEngine
{
    // A font asset: the glyphs GUI text and text meshes are drawn with.
    public sealed class Font : Object
    {
    }
}
