using System.Collections;
using System.Runtime.CompilerServices;
using System.Text;
using QueltEngine;

namespace QueltTests
{
    // Remote procedure calls of every parameter type; each logs what arrived.
    public class RpcReceiver : MonoBehaviour
    {
        static string F(float value)
        {
            return value.ToString("R");
        }

        void TakeBool(bool value) { LifeLog.Add(this, "Bool " + value); }
        void TakeInt(int value) { LifeLog.Add(this, "Int " + value); }
        void TakeFloat(float value) { LifeLog.Add(this, "Float " + F(value)); }
        void TakeString(string value) { LifeLog.Add(this, "String " + (value == null ? "null" : "'" + value + "'")); }
        void TakePlayer(NetworkPlayer value) { LifeLog.Add(this, "Player " + value); }
        void TakeViewID(NetworkViewID value) { LifeLog.Add(this, "ViewID " + value); }
        void TakeVector(Vector3 v) { LifeLog.Add(this, "Vector " + F(v.x) + "," + F(v.y) + "," + F(v.z)); }
        void TakeRotation(Quaternion q)
        {
            LifeLog.Add(this, "Rotation " + F(q.x) + "," + F(q.y) + "," + F(q.z) + "," + F(q.w));
        }
        void TakeInfo(NetworkMessageInfo info)
        {
            LifeLog.Add(this, "Info " + info.timestamp.ToString("R") + " " + info.sender + " " + info.viewID);
        }
        void TakeBytes(byte[] bytes)
        {
            StringBuilder text = new StringBuilder("Bytes " + bytes.Length);
            foreach (byte b in bytes)
                text.Append(' ').Append(b);
            LifeLog.Add(this, text.ToString());
        }
        void TakeFlags(bool[] flags) { LifeLog.Add(this, "Flags " + flags.Length + " " + flags[0] + " " + flags[1]); }
        void TakeMixed(int a, string s, Vector3 v, NetworkMessageInfo info, bool b)
        {
            LifeLog.Add(this, "Mixed " + a + " " + s + " " + F(v.z) + " " + info.sender + " " + b);
        }
        void TakeNothing() { LifeLog.Add(this, "Nothing"); }
        void TakeInts(int[] values) { LifeLog.Add(this, "Ints " + values.Length); }
        void TakeObject(GameObject value) { LifeLog.Add(this, "Object"); }
        void TakeDouble(double value) { LifeLog.Add(this, "Double"); }
        void TakeRef(ref int value) { LifeLog.Add(this, "Ref"); }
        void TakeIntThenObject(int value, GameObject o) { LifeLog.Add(this, "IntThenObject"); }
        void Throw(int value) { throw new System.InvalidOperationException("rpc " + value); }
        IEnumerator Routine(int value)
        {
            LifeLog.Add(this, "Routine " + value);
            yield return null;
            LifeLog.Add(this, "Routine resumed");
        }
        void OnNetworkInstantiate(NetworkMessageInfo info)
        {
            LifeLog.Add(this, "Instantiated " + info.timestamp.ToString("R") + " " + info.sender + " " + info.viewID);
        }
    }

    // A script that packs its state through the stream it is given.
    public class StatePackingScript : MonoBehaviour
    {
        public static BitStream kept;
        public static int value = 42;

        void OnSerializeNetworkView(BitStream stream, NetworkMessageInfo info)
        {
            kept = stream;
            value = NetworkTestHooks.PackInt(stream, value);
            LifeLog.Add(this, "Serialize " + info.sender + " " + info.timestamp.ToString("R") + " " + value);
        }
    }

    public class ThrowingStatePacker : MonoBehaviour
    {
        void OnSerializeNetworkView(BitStream stream)
        {
            NetworkTestHooks.PackInt(stream, 5);
            throw new System.InvalidOperationException("serialize");
        }
    }

    // Registered by the tests that use it: packs an int through the stream's
    // packer and returns what the packer holds afterwards.
    public static class NetworkTestHooks
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int PackInt(BitStream stream, int value);
    }
}
