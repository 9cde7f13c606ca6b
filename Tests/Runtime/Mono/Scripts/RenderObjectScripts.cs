using QueltEngine;

namespace QueltTests
{
    // Script behaviours for the render manager's "OnRenderObject" calls.
    public class DrawsAfterScene : MonoBehaviour
    {
        void Start() { LifeLog.Add(this, "Start"); }
        void OnRenderObject() { LifeLog.Add(this, "OnRenderObject"); }
    }

    public class StopsDrawingAfterScene : MonoBehaviour
    {
        void OnRenderObject()
        {
            LifeLog.Add(this, "OnRenderObject");
            TestHooks.SetEnabled(this, false);
        }
    }
}
