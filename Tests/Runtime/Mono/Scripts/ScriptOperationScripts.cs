using System;
using System.Collections;
using System.Globalization;
using QueltEngine;

namespace QueltTests
{
    // Invoke and CancelInvoke.
    public class Invoker : MonoBehaviour
    {
        void Ping() { LifeLog.Add(this, "Ping"); }
        void Pong() { LifeLog.Add(this, "Pong"); }
        IEnumerator Later()
        {
            LifeLog.Add(this, "Later.begin");
            yield return null;
            LifeLog.Add(this, "Later.end");
        }

        public void Schedule(string name) { Invoke(name, 0.0f); }
        public void Cancel(string name) { CancelInvoke(name); }
    }

    // Logs its Update under the name of its game object.
    public class Ticker : MonoBehaviour
    {
        void Update() { LifeLog.Add(this, gameObject.name); }
        void OnDisable() { LifeLog.Add(this, gameObject.name + ".OnDisable"); }
    }

    public interface IFindable
    {
        int Rank();
    }

    public class Findable : MonoBehaviour, IFindable
    {
        public int Rank() { return 1; }
    }

    public class FindableDerived : Findable
    {
    }

    public class Unfindable : MonoBehaviour
    {
    }

    // The object calls of scripts, run from the tests.
    public class ObjectCalls : MonoBehaviour
    {
        public string FindFindables()
        {
            return Names(FindObjectsOfType(typeof(Findable)));
        }

        public string FindGameObjects()
        {
            return Names(FindObjectsOfType(typeof(GameObject)));
        }

        public string FindNonObjects()
        {
            return FindObjectsOfType(typeof(string)) == null ? "null" : "array";
        }

        static string Names(QueltEngine.Object[] found)
        {
            string text = found.GetType().GetElementType().Name + ":";
            foreach (QueltEngine.Object o in found)
                text += " " + o.name;
            return text;
        }

        // What GetComponent<T> gives on the game object.
        public string Components()
        {
            return Found(GetComponent<Findable>()) + " " + Found(GetComponent<IFindable>()) + " " +
                   Found(GetComponent<Unfindable>()) + " " + Found(GetComponent<Transform>()) + " " +
                   Found(GetComponent<Rigidbody>()) + " " + Found(GetComponent<ObjectCalls>());
        }

        static string Found(object component)
        {
            if (component == null)
                return "null";
            return component.GetType().Name;
        }

        public void DestroyNow(QueltEngine.Object target) { Destroy(target); }
        public void DestroyHalfASecondLater(QueltEngine.Object target) { Destroy(target, 0.5f); }
    }

    // Plugin messages and SendMessageToMonoBehaviours.
    public class MessageReceiver : MonoBehaviour
    {
        void OnPlugin(string text) { LifeLog.Add(this, "OnPlugin(" + text + ")"); }
        void OnNumber(int value) { LifeLog.Add(this, "OnNumber(" + value + ")"); }
        void OnSingle(float value) { LifeLog.Add(this, "OnSingle(" + value.ToString("R", CultureInfo.InvariantCulture) + ")"); }
        void OnDouble(double value) { LifeLog.Add(this, "OnDouble(" + value.ToString("R", CultureInfo.InvariantCulture) + ")"); }
        IEnumerator OnLater()
        {
            LifeLog.Add(this, "OnLater.begin");
            yield return new WaitForSeconds(0.5f);
            LifeLog.Add(this, "OnLater.end");
        }
    }
}
