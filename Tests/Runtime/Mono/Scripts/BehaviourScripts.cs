using System.Collections;
using System.Runtime.CompilerServices;
using System.Text;
using QueltEngine;

namespace QueltTests
{
    // What the behaviour scripts below did, in order: "<class>.<callback>"
    // entries separated by spaces.
    public static class LifeLog
    {
        static StringBuilder s_Log = new StringBuilder();

        public static void Add(object who, string what)
        {
            if (s_Log.Length > 0)
                s_Log.Append(' ');
            s_Log.Append(who.GetType().Name).Append('.').Append(what);
        }

        public static string Take()
        {
            string text = s_Log.ToString();
            s_Log.Length = 0;
            return text;
        }
    }

    // Registered by the tests that use it.
    public static class TestHooks
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetEnabled(MonoBehaviour behaviour, bool enabled);
    }

    public class FullCycle : MonoBehaviour
    {
        void Awake() { LifeLog.Add(this, "Awake"); }
        void OnEnable() { LifeLog.Add(this, "OnEnable"); }
        void Main() { LifeLog.Add(this, "Main"); }
        void Start() { LifeLog.Add(this, "Start"); }
        void FixedUpdate() { LifeLog.Add(this, "FixedUpdate"); }
        void Update() { LifeLog.Add(this, "Update"); }
        void LateUpdate() { LifeLog.Add(this, "LateUpdate"); }
        void OnDisable() { LifeLog.Add(this, "OnDisable"); }
    }

    public class PlainCycle : MonoBehaviour
    {
        void Awake() { LifeLog.Add(this, "Awake"); }
        void Start() { LifeLog.Add(this, "Start"); }
        void Update() { LifeLog.Add(this, "Update"); }
    }

    public class OnlyStart : MonoBehaviour
    {
        void Start() { LifeLog.Add(this, "Start"); }
    }

    public class DisablesInAwake : MonoBehaviour
    {
        void Awake()
        {
            LifeLog.Add(this, "Awake");
            TestHooks.SetEnabled(this, false);
        }
        void OnEnable() { LifeLog.Add(this, "OnEnable"); }
        void Start() { LifeLog.Add(this, "Start"); }
        void Update() { LifeLog.Add(this, "Update"); }
        void OnDisable() { LifeLog.Add(this, "OnDisable"); }
    }

    public class ThrowsInAwake : MonoBehaviour
    {
        void Awake() { throw new System.InvalidOperationException("awake failed"); }
        void Update() { LifeLog.Add(this, "Update"); }
    }

    // Signature checks.
    public class UpdateAsCoroutine : MonoBehaviour
    {
        IEnumerator Update() { yield break; }
    }

    public class StartWithParameter : MonoBehaviour
    {
        void Start(int frame) {}
    }

    public class CollisionWithCollider : MonoBehaviour
    {
        void OnCollisionEnter(Collider other) {}
    }

    public class TriggerWithRigidbody : MonoBehaviour
    {
        void OnTriggerEnter(Rigidbody body) {}
    }

    public class PauseWithInt : MonoBehaviour
    {
        void OnApplicationPause(int paused) {}
    }

    public class MessageWithTwoParameters : MonoBehaviour
    {
        void OnLevelWasLoaded(int level, int again) {}
    }

    public class LevelLoadedWithNothing : MonoBehaviour
    {
        void OnApplicationQuit(int unexpected) {}
        void OnLevelWasLoaded() {}
    }

    public class RenderImageWithOneParameter : MonoBehaviour
    {
        void OnRenderImage(Renderer source) {}
    }

    public class StartAsCoroutine : MonoBehaviour
    {
        IEnumerator Start() { yield break; }
    }

    public class TriggerWithCollider : MonoBehaviour
    {
        void OnTriggerEnter(Collider other) {}
    }

    public class TriggerWithComponent : MonoBehaviour
    {
        void OnTriggerEnter(Component other) {}
    }

    public class TriggerWithObject : MonoBehaviour
    {
        void OnTriggerEnter(QueltEngine.Object other) {}
    }

    public class PauseWithBool : MonoBehaviour
    {
        void OnApplicationPause(bool paused) { LifeLog.Add(this, "OnApplicationPause(" + paused + ")"); }
        void OnLevelWasLoaded(int level) { LifeLog.Add(this, "OnLevelWasLoaded(" + level + ")"); }
    }

    public class LightmapShiftTaker : MonoBehaviour
    {
        void ShiftLightmapIndex(int shift) { LifeLog.Add(this, "ShiftLightmapIndex(" + shift + ")"); }
    }

    public class BaseWithUpdate : MonoBehaviour
    {
        void Update() { LifeLog.Add(this, "BaseUpdate"); }
        public void Ping() { LifeLog.Add(this, "Ping"); }
    }

    public class DerivedWithUpdate : BaseWithUpdate
    {
        void Update() { LifeLog.Add(this, "DerivedUpdate"); }
    }

    // Sets useGUILayout and answers what it reads back, as "before>after".
    public class LayoutSwitch : MonoBehaviour
    {
        public string Switch(bool use)
        {
            bool before = useGUILayout;
            useGUILayout = use;
            return before + ">" + useGUILayout;
        }
    }

    public class PrivateUpdate : MonoBehaviour
    {
        private void Update() {}
    }

    public abstract class AbstractBehaviour : MonoBehaviour
    {
        void Update() {}
    }

    public class NotABehaviour
    {
        void Update() {}
    }

    // Messages of the tests' own identifiers.
    public class MessageTaker : MonoBehaviour
    {
        void OnTestValue(Animal value) { LifeLog.Add(this, "OnTestValue(" + (value == null ? "null" : value.Name()) + ")"); }
        void OnTestWhileEnabled() { LifeLog.Add(this, "OnTestWhileEnabled"); }
        void OnTestAlways() { LifeLog.Add(this, "OnTestAlways"); }
    }

    // Script objects.
    public class SavedSettings : ScriptableObject
    {
        public int volume = 7;
        void Awake() { LifeLog.Add(this, "Awake"); }
        void OnEnable() { LifeLog.Add(this, "OnEnable"); }
        void OnDisable() { LifeLog.Add(this, "OnDisable"); }
        void OnDestroy() { LifeLog.Add(this, "OnDestroy"); }

        public static SavedSettings Make() { return new SavedSettings(); }
    }

    public class UnlistedSettings : ScriptableObject
    {
        public static UnlistedSettings Make() { return new UnlistedSettings(); }
    }

    public static class ScriptObjectChecks
    {
        public static int InstanceIDOf(QueltEngine.Object o) { return o.GetInstanceID(); }
    }

    // Constructors that could change nothing, which the engine need not run,
    // and constructors it must run.
    public class PlainObject
    {
    }

    public class PlainBehaviour : MonoBehaviour
    {
    }

    public class PlainDerivedBehaviour : PlainBehaviour
    {
    }

    public class InitialisedBehaviour : MonoBehaviour
    {
        public int value = 7;
    }

    public class InitialisedDerivedBehaviour : InitialisedBehaviour
    {
    }

    public class CountingBehaviour : MonoBehaviour
    {
        public static int constructed;

        public CountingBehaviour()
        {
            ++constructed;
        }
    }

    public class StaticallyInitialisedBehaviour : MonoBehaviour
    {
        public static int initialised;

        static StaticallyInitialisedBehaviour()
        {
            ++initialised;
        }
    }

    public class StaticFieldBehaviour : MonoBehaviour
    {
        public static int seven = 7;
    }

    public class PlainBehaviourWithStaticBase : StaticFieldBehaviour
    {
    }
}
