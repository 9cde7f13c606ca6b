using System.Runtime.CompilerServices;

namespace QueltEngine
{
    // The immediate-mode GUI that scripts build inside OnGUI.
    public partial class GUI
    {
        static bool s_Enabled = true;

        // Whether controls take input; a disabled GUI only repaints and lays
        // out.
        public static bool enabled
        {
            get { return s_Enabled; }
            set { s_Enabled = value; }
        }

        // The depth of the running behaviour's GUI among the others (lower is
        // in front); 1 at the start of every OnGUI call.
        public static extern int depth
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
            [MethodImpl(MethodImplOptions.InternalCall)]
            set;
        }
    }
}
