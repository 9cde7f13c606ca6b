using System.Collections;
using QueltEngine;

namespace QueltBenchmarks
{
    // Every benchmark behaviour runs one coroutine that yields null for ever.
    public class Spinner : MonoBehaviour
    {
        public static int s_Resumes;

        IEnumerator Spin()
        {
            while (true)
            {
                s_Resumes++;
                yield return null;
            }
        }

        public void Begin() { StartCoroutine(Spin()); }

        public static int Take()
        {
            int n = s_Resumes;
            s_Resumes = 0;
            return n;
        }
    }
}
