using System.Runtime.InteropServices;

namespace QueltEngine
{
    // What the engine tells a script about an arriving message: when it was
    // sent (seconds), by whom, and for which view.
    [StructLayout(LayoutKind.Sequential)]
    public struct NetworkMessageInfo
    {
        double m_TimeStamp;
        NetworkPlayer m_Sender;
        NetworkViewID m_ViewID;

        public double timestamp
        {
            get { return m_TimeStamp; }
        }

        public NetworkPlayer sender
        {
            get { return m_Sender; }
        }

        public NetworkViewID viewID
        {
            get { return m_ViewID; }
        }
    }
}
