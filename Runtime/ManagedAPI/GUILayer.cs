namespace QueltEngine
{
    // The camera component that draws the GUI elements of its camera's
    // culling-mask layers.
    public class GUILayer : Behaviour
    {
    }
}
