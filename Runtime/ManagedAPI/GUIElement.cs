namespace QueltEngine
{
    // Base of the components drawn flat on the screen over a camera's image.
    public class GUIElement : Behaviour
    {
    }
}
