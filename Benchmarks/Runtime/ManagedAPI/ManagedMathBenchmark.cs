using QueltEngine;

namespace QueltBenchmarks
{
    public static class ManagedMath
    {
        // times rotations of a point by a unit quaternion, each of the
        // previous result.
        public static float RotatePoints(int times)
        {
            Quaternion q = new Quaternion(0.1f, 0.2f, 0.3f, 0.92736185f);
            Vector3 v = new Vector3(1f, 2f, 3f);
            for (int i = 0; i < times; i++)
                v = q * v;
            return v.x;
        }

        // times projective transforms of a point, each of the previous result.
        public static float MultiplyPoints(int times)
        {
            Matrix4x4 m = Matrix4x4.TRS(new Vector3(0.5f, -0.25f, 0.125f), new Quaternion(0.1f, 0.2f, 0.3f, 0.92736185f),
                                        Vector3.one);
            m.m30 = 0.001f;
            Vector3 v = new Vector3(1f, 2f, 3f);
            for (int i = 0; i < times; i++)
                v = m.MultiplyPoint(v);
            return v.x;
        }

        // The loop alone, to tell its share.
        public static float EmptyLoop(int times)
        {
            float x = 1f;
            for (int i = 0; i < times; i++)
                x = Identity(x);
            return x;
        }

        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.NoInlining)]
        static float Identity(float x)
        {
            return x;
        }
    }
}
