using QueltEngine;

namespace QueltBenchmarks
{
    // An OnGUI that takes three control IDs and counts its calls.
    public class GUIPassTaker : MonoBehaviour
    {
        public static int s_Calls;

        void OnGUI()
        {
            GUIUtility.GetControlID(FocusType.Passive);
            GUIUtility.GetControlID(FocusType.Keyboard);
            GUIUtility.GetControlID(FocusType.Native);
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
