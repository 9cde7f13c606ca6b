using System;
using System.Collections;
using QueltEngine;

namespace QueltTests
{
    // Yields one value chosen by the test from Start, logging around it and
    // in each pass it has, so the log shows where the coroutine resumed.
    public class YieldOnce : MonoBehaviour
    {
        public static string s_Kind = "null";

        static object Make(string kind)
        {
            switch (kind)
            {
                case "int": return 42;
                case "seconds0": return new WaitForSeconds(0.0f);
                case "seconds2": return new WaitForSeconds(2.0f);
                case "longerSeconds": return new LongerWait(0.5f);
                case "fixed": return new WaitForFixedUpdate();
                case "endOfFrame": return new WaitForEndOfFrame();
                default: return null;
            }
        }

        IEnumerator Start()
        {
            LifeLog.Add(this, "before");
            yield return Make(s_Kind);
            LifeLog.Add(this, "after");
        }

        void FixedUpdate() { LifeLog.Add(this, "Fixed"); }
        void Update() { LifeLog.Add(this, "Update"); }
        void LateUpdate() { LifeLog.Add(this, "Late"); }
    }

    // A derived yield class counts as its base; the engine reads the seconds
    // of the base.
    public class LongerWait : WaitForSeconds
    {
        public int extra = 99;
        public LongerWait(float seconds) : base(seconds) {}
    }

    // Coroutines started from script, waiting for each other.
    public class Chain : MonoBehaviour
    {
        public Coroutine inner;

        public IEnumerator Inner(int frames)
        {
            LifeLog.Add(this, "inner.begin");
            for (int i = 0; i < frames; ++i)
                yield return null;
            LifeLog.Add(this, "inner.end");
        }

        public IEnumerator Waiter(string name)
        {
            LifeLog.Add(this, name + ".wait");
            yield return inner;
            LifeLog.Add(this, name + ".after");
        }

        public IEnumerator Forever(string name)
        {
            while (true)
            {
                LifeLog.Add(this, name);
                yield return null;
            }
        }

        public IEnumerator Nothing()
        {
            yield break;
        }

        public IEnumerator ThrowsAfterOneFrame()
        {
            yield return null;
            throw new InvalidOperationException("step failed");
        }

        public bool StartInner(int frames)
        {
            inner = StartCoroutine(Inner(frames));
            return inner != null;
        }

        public bool StartWaiter(string name) { return StartCoroutine(Waiter(name)) != null; }
        public bool StartForever(string name) { return StartCoroutine(Forever(name)) != null; }
        public bool StartNothing() { return StartCoroutine(Nothing()) != null; }
        public bool StartThrowing() { return StartCoroutine(ThrowsAfterOneFrame()) != null; }
        public bool StartNull() { return StartCoroutine(null) != null; }

        int m_Awaiters;

        public IEnumerator Await(AsyncOperation operation, string name)
        {
            LifeLog.Add(this, name + ".wait");
            yield return operation;
            LifeLog.Add(this, name + ".after");
        }

        public bool StartAwait(AsyncOperation operation)
        {
            ++m_Awaiters;
            return StartCoroutine(Await(operation, "await" + m_Awaiters)) != null;
        }

        // Coroutines that end at once; their managed objects are dropped.
        public void StartAndDrop(int count)
        {
            for (int i = 0; i < count; ++i)
            {
                inner = StartCoroutine(Inner(1));
            }
            inner = null;
        }

        public void Collect()
        {
            GC.Collect();
            GC.WaitForPendingFinalizers();
        }
    }

    // A message handler that is a coroutine, as the game's holes and goals
    // have (without the collider, whose class the test registry lacks).
    public class TriggerCoroutine : MonoBehaviour
    {
        IEnumerator OnTriggerEnter()
        {
            LifeLog.Add(this, "enter");
            yield return new WaitForSeconds(1.0f);
            LifeLog.Add(this, "later");
        }
    }
}
