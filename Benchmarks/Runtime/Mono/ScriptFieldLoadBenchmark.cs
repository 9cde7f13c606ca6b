using System.Collections.Generic;
using QueltEngine;

namespace QueltBenchmarks
{
    public enum Mode { Idle, Rolling, Falling }

    // Ten stored fields, as a typical game behaviour has.
    public class TenFields : MonoBehaviour
    {
        public int count = 3;
        public float speed = 2.5f;
        public bool active = true;
        public string label = "checkpoint";
        public Vector3 offset = new Vector3(1, 2, 3);
        public Color tint = new Color(1, 0.5f, 0.25f, 1);
        public int[] steps = { 1, 2, 3, 4 };
        public Transform target;
        public List<float> weights = new List<float> { 0.5f, 0.25f };
        public Mode mode = Mode.Rolling;
    }

    // The same behaviour without stored fields.
    public class NoFields : MonoBehaviour
    {
    }
}
