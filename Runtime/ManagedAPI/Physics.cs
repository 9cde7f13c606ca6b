using System.Runtime.CompilerServices;

namespace QueltEngine
{
    // The scene's gravity and ray queries.
    public static class Physics
    {
        // Every layer but "Ignore Raycast" (layer 2).
        public const int DefaultRaycastLayers = ~(1 << 2);

        // Metres per second squared, for every body that uses gravity.
        public static Vector3 gravity
        {
            set { INTERNAL_set_gravity(ref value); }
        }

        // The closest collider along the ray within distance on the layers of
        // the mask; false (and hitInfo without a collider) when there is none
        // or the direction has no length.
        public static bool Raycast(Vector3 origin, Vector3 direction, out RaycastHit hitInfo, float distance,
                                   int layerMask)
        {
            return Internal_Raycast(origin, direction, out hitInfo, distance, layerMask);
        }

        public static bool Raycast(Vector3 origin, Vector3 direction, out RaycastHit hitInfo, float distance)
        {
            return Internal_Raycast(origin, direction, out hitInfo, distance, DefaultRaycastLayers);
        }

        public static bool Raycast(Vector3 origin, Vector3 direction, out RaycastHit hitInfo)
        {
            return Internal_Raycast(origin, direction, out hitInfo, float.PositiveInfinity, DefaultRaycastLayers);
        }

        static bool Internal_Raycast(Vector3 origin, Vector3 direction, out RaycastHit hitInfo, float distance,
                                     int layerMask)
        {
            return INTERNAL_CALL_Internal_Raycast(ref origin, ref direction, out hitInfo, distance, layerMask);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void INTERNAL_set_gravity(ref Vector3 value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern bool INTERNAL_CALL_Internal_Raycast(ref Vector3 origin, ref Vector3 direction,
                                                          out RaycastHit hitInfo, float distance, int layerMask);
    }
}
