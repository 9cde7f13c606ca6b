using System.Collections;
using System.Runtime.CompilerServices;

namespace QueltEngine
{
    // How Play treats the other states.
    public enum PlayMode
    {
        StopSameLayer = 0,
        StopAll = 4,
    }

    // Plays animation clips on its game object. Enumerating it gives its
    // states.
    public class Animation : Behaviour, IEnumerable
    {
        // Plays the state of that name; mode 1 queues it after the states
        // playing now. True also when there is no such state (that is logged).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern bool Play(string animation, PlayMode mode);

        public bool Play(string animation)
        {
            return Play(animation, PlayMode.StopSameLayer);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern int GetStateCount();

        // Raises QueltException for an index outside the states.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern AnimationState GetStateAtIndex(int index);

        public IEnumerator GetEnumerator()
        {
            return new Enumerator(this);
        }

        private sealed class Enumerator : IEnumerator
        {
            private readonly Animation m_Outer;
            private int m_CurrentIndex = -1;

            internal Enumerator(Animation outer)
            {
                m_Outer = outer;
            }

            public object Current
            {
                get { return m_Outer.GetStateAtIndex(m_CurrentIndex); }
            }

            public bool MoveNext()
            {
                m_CurrentIndex++;
                return m_CurrentIndex < m_Outer.GetStateCount();
            }

            public void Reset()
            {
                m_CurrentIndex = -1;
            }
        }
    }
}
