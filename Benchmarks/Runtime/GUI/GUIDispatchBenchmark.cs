using QueltEngine;

namespace QueltBenchmarks
{
    // An OnGUI without automatic layout that reads the event and counts.
    public class GUICounter : MonoBehaviour
    {
        public static int s_Calls;

        void Awake() { useGUILayout = false; }

        void OnGUI()
        {
            if (Event.current.rawType != EventType.Used)
                s_Calls++;
        }

        public static int Take()
        {
            int n = s_Calls;
            s_Calls = 0;
            return n;
        }
    }
}
