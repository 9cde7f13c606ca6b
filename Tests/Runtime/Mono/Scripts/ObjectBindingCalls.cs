using System;
using System.Collections.Generic;
using QueltEngine;
using Object = QueltEngine.Object;

namespace QueltTests
{
    // Engine objects as scripts see them, over the scene the test builds:
    //   Pivot (rotated 90 degrees about y, scaled 2, 0.5, 3)
    //     Arm (rotated 30 degrees about x)
    //       Hand
    //     Leg (tag 5, "MainCamera")
    //   Lonely (no children, tag 4, which has no name)
    //   Hidden (inactive)
    // Each check returns "" when every row holds, else one line per failed row.
    public static class ObjectBindingCalls
    {
        const string kOutOfBounds = "Transform child out of bounds";
        const string kNotAttached = "The component is not attached to any game object!";

        static Transform Find(string path)
        {
            GameObject found = GameObject.Find(path);
            return (object)found != null ? found.transform : null;
        }

        public static string FindPaths()
        {
            Rows rows = new Rows();
            var cases = new[]
            {
                new { path = "Pivot", found = "Pivot" },
                new { path = "/Pivot", found = "Pivot" },
                new { path = "Pivot/Arm/Hand", found = "Hand" },
                new { path = "/Pivot/Arm", found = "Arm" },
                new { path = "Arm", found = "Arm" },
                new { path = "/Arm", found = (string)null },
                new { path = "Pivot/Nobody", found = (string)null },
                new { path = "", found = (string)null },
                new { path = "/", found = (string)null },
                new { path = "Hidden", found = (string)null },
                new { path = "/Hidden", found = (string)null },
            };
            foreach (var c in cases)
            {
                GameObject found = GameObject.Find(c.path);
                if (c.found == null)
                    rows.Expect((object)found == null, "\"" + c.path + "\" finds nothing");
                else
                    rows.Expect((object)found != null && found.name == c.found, "\"" + c.path + "\" finds " + c.found);
            }
            rows.Expect((object)GameObject.Find(null) == null, "a null path finds nothing");
            rows.Expect(ReferenceEquals(GameObject.Find("Pivot"), GameObject.Find("/Pivot")), "one wrapper per object");
            return rows.ToString();
        }

        public static string WorldRoundTrips()
        {
            Rows rows = new Rows();
            Transform hand = Find("Pivot/Arm/Hand");
            Vector3[] positions = { new Vector3(0f, 0f, 0f), new Vector3(1f, -2f, 3.5f), new Vector3(100f, 0.25f, -7f) };
            foreach (Vector3 p in positions)
            {
                hand.position = p;
                rows.Near(hand.position, p, 1e-4f * Math.Max(1f, p.magnitude), "position " + p);
            }
            Vector3[] angles = { new Vector3(0f, 0f, 0f), new Vector3(30f, 45f, 60f), new Vector3(-90f, 10f, 180f) };
            foreach (Vector3 a in angles)
            {
                Quaternion q = Quaternion.Euler(a);
                hand.rotation = q;
                rows.Near(hand.rotation, q, 1e-5f, "rotation " + a);
                rows.Near(hand.up, q * Vector3.up, 1e-5f, "up of " + a);
            }
            // The father's rotation carries its children: Arm's world rotation
            // is Pivot's times Arm's own.
            Transform pivot = Find("Pivot");
            Transform arm = Find("Pivot/Arm");
            rows.Near(arm.rotation, pivot.rotation * arm.localRotation, 1e-5f, "rotation down the chain");
            rows.Near(arm.TransformDirection(new Vector3(0f, 0f, 1f)), arm.rotation * new Vector3(0f, 0f, 1f), 1e-5f,
                      "TransformDirection turns without scale");
            return rows.ToString();
        }

        public static string LocalRotationIsNormalisedOnSet()
        {
            Rows rows = new Rows();
            Transform lonely = Find("Lonely");
            var cases = new[]
            {
                new { set = new Quaternion(0f, 0f, 0f, 2f), stored = new Quaternion(0f, 0f, 0f, 1f) },
                new { set = new Quaternion(1f, 1f, 1f, 1f), stored = new Quaternion(0.5f, 0.5f, 0.5f, 0.5f) },
                new { set = new Quaternion(0f, 3f, 4f, 0f), stored = new Quaternion(0f, 0.6f, 0.8f, 0f) },
                new { set = new Quaternion(0f, 0f, 0f, 0f), stored = new Quaternion(0f, 0f, 0f, 1f) },
            };
            foreach (var c in cases)
            {
                lonely.localRotation = c.set;
                Quaternion first = lonely.localRotation;
                rows.Near(first, c.stored, 1e-6f, "set " + c.set);
                rows.Same(lonely.localRotation, first, "read again " + c.set);
            }
            lonely.localRotation = Quaternion.identity;
            return rows.ToString();
        }

        // The stored local rotation, component by component ("R" format).
        public static string ReadLocalRotation(string path)
        {
            Quaternion q = Find(path).localRotation;
            return q.x.ToString("R") + "," + q.y.ToString("R") + "," + q.z.ToString("R") + "," + q.w.ToString("R");
        }

        // Rotations about world axes of a root transform: an axis whose
        // squared length is at most 0.00001 changes nothing.
        public static string RotateAroundTinyAxes()
        {
            Rows rows = new Rows();
            Transform lonely = Find("Lonely");
            var cases = new[]
            {
                new { axis = new Vector3(0f, 0f, 0f), turns = false },
                new { axis = new Vector3(0.001f, 0f, 0f), turns = false },
                new { axis = new Vector3(0f, 0.003f, 0f), turns = false },
                new { axis = new Vector3(0f, 0.0032f, 0f), turns = true },
                new { axis = new Vector3(0f, 5f, 0f), turns = true },
            };
            foreach (var c in cases)
            {
                lonely.localRotation = Quaternion.identity;
                lonely.Rotate(c.axis, 90f, Space.World);
                Quaternion expected = c.turns ? Quaternion.Euler(0f, 90f, 0f) : Quaternion.identity;
                rows.Near(lonely.rotation, expected, 1e-5f, "axis " + c.axis.y.ToString("R") + "/" + c.axis.x.ToString("R"));
            }
            lonely.localRotation = Quaternion.identity;
            return rows.ToString();
        }

        // Rotate about the transform's own axes and about the world's, under
        // the rotated and scaled Pivot.
        public static string RotateLocalAndWorld()
        {
            Rows rows = new Rows();
            Transform hand = Find("Pivot/Arm/Hand");
            var cases = new[]
            {
                new { label = "euler self", turn = (Action<Transform>)(t => t.Rotate(new Vector3(90f, 0f, 0f), Space.Self)),
                      by = Quaternion.Euler(90f, 0f, 0f), self = true },
                new { label = "euler world", turn = (Action<Transform>)(t => t.Rotate(new Vector3(0f, 45f, 0f), Space.World)),
                      by = Quaternion.Euler(0f, 45f, 0f), self = false },
                new { label = "angles self", turn = (Action<Transform>)(t => t.Rotate(10f, 20f, 30f, Space.Self)),
                      by = Quaternion.Euler(10f, 20f, 30f), self = true },
                new { label = "angles world", turn = (Action<Transform>)(t => t.Rotate(10f, 20f, 30f, Space.World)),
                      by = Quaternion.Euler(10f, 20f, 30f), self = false },
                new { label = "axis", turn = (Action<Transform>)(t => t.Rotate(new Vector3(1f, 0f, 0f), 90f)),
                      by = Quaternion.Euler(90f, 0f, 0f), self = true },
                new { label = "axis self", turn = (Action<Transform>)(t => t.Rotate(new Vector3(0f, 2f, 0f), -60f, Space.Self)),
                      by = Quaternion.Euler(0f, -60f, 0f), self = true },
                new { label = "axis world", turn = (Action<Transform>)(t => t.Rotate(new Vector3(0f, 0f, 1f), 30f, Space.World)),
                      by = Quaternion.Euler(0f, 0f, 30f), self = false },
            };
            foreach (var c in cases)
            {
                hand.localRotation = Quaternion.Euler(20f, -30f, 40f);
                Quaternion before = hand.rotation;
                c.turn(hand);
                rows.Near(hand.rotation, c.self ? before * c.by : c.by * before, 1e-5f, c.label);
            }
            hand.localRotation = Quaternion.identity;
            return rows.ToString();
        }

        public static string Children()
        {
            Rows rows = new Rows();
            Transform pivot = Find("Pivot");
            rows.Expect(pivot.childCount == 2, "Pivot has two children");
            rows.Expect(pivot.GetChild(0).name == "Arm" && pivot.GetChild(1).name == "Leg", "children in order");
            var names = new List<string>();
            foreach (Transform child in pivot)
                names.Add(child.name);
            rows.Expect(string.Join(",", names.ToArray()) == "Arm,Leg", "enumeration: " + string.Join(",", names.ToArray()));
            var bounds = new[]
            {
                new { path = "Pivot", index = -1 },
                new { path = "Pivot", index = 2 },
                new { path = "Lonely", index = 0 },
                new { path = "Pivot", index = int.MinValue },
            };
            foreach (var c in bounds)
            {
                Transform t = Find(c.path);
                rows.Raises<QueltException>(() => t.GetChild(c.index), kOutOfBounds, c.path + ".GetChild(" + c.index + ")");
            }
            return rows.ToString();
        }

        public static string ComponentAccessors()
        {
            Rows rows = new Rows();
            GameObject pivot = GameObject.Find("Pivot");
            Transform transform = pivot.transform;
            rows.Expect(ReferenceEquals(transform.transform, transform), "a transform's transform is itself");
            rows.Expect(ReferenceEquals(transform.gameObject, pivot), "its game object");
            rows.Expect(transform.name == "Pivot", "a component has its game object's name");
            rows.Expect((object)transform.rigidbody == null, "no rigidbody");
            rows.Expect((object)transform.renderer == null, "no renderer");
            rows.Expect((object)transform.audio == null, "no audio source");
            rows.Expect((object)transform.collider == null, "no collider");
            rows.Expect((object)pivot.renderer == null, "game object: no renderer");
            rows.Expect((object)pivot.animation == null, "game object: no animation");
            rows.Expect((object)pivot.audio == null, "game object: no audio source");

            var tags = new[]
            {
                new { path = "Pivot", tag = "Untagged" },
                new { path = "Pivot/Leg", tag = "MainCamera" },
                new { path = "Lonely", tag = (string)null },
            };
            foreach (var c in tags)
            {
                Transform t = Find(c.path);
                if (c.tag != null)
                    rows.Expect(t.tag == c.tag, c.path + " is tagged " + c.tag);
                else
                    rows.Raises<QueltException>(() => t.tag.ToString(), "GameObject has undefined tag!", c.path + " tag");
            }
            return rows.ToString();
        }

        // A component that belongs to no game object.
        public static string DetachedComponent(Transform detached)
        {
            Rows rows = new Rows();
            rows.Expect((object)detached.gameObject == null, "gameObject is null");
            var calls = new[]
            {
                new { label = "transform", call = (Action)(() => detached.transform.ToString()) },
                new { label = "rigidbody", call = (Action)(() => detached.rigidbody.ToString()) },
                new { label = "renderer", call = (Action)(() => detached.renderer.ToString()) },
                new { label = "audio", call = (Action)(() => detached.audio.ToString()) },
                new { label = "collider", call = (Action)(() => detached.collider.ToString()) },
                new { label = "tag", call = (Action)(() => detached.tag.ToString()) },
            };
            foreach (var c in calls)
                rows.Raises<QueltException>(c.call, kNotAttached, c.label);
            return rows.ToString();
        }

        public static string Names()
        {
            Rows rows = new Rows();
            GameObject lonely = GameObject.Find("Lonely");
            lonely.name = "Renamed";
            rows.Expect((object)GameObject.Find("Lonely") == null, "the old name finds nothing");
            rows.Expect(ReferenceEquals(GameObject.Find("Renamed"), lonely), "the new name finds it");
            lonely.transform.name = "Lonely";
            rows.Expect(lonely.name == "Lonely", "a component renames its game object");
            return rows.ToString();
        }

        public static string Activate(GameObject hidden)
        {
            Rows rows = new Rows();
            hidden.active = true;
            rows.Expect((object)GameObject.Find("Hidden") != null, "found once active");
            hidden.active = false;
            rows.Expect((object)GameObject.Find("Hidden") == null, "gone once inactive");
            return rows.ToString();
        }

        static GameObject s_Doomed;
        static Transform s_DoomedTransform;

        public static string HoldDoomed()
        {
            s_Doomed = GameObject.Find("Doomed");
            s_DoomedTransform = (object)s_Doomed != null ? s_Doomed.transform : null;
            return (object)s_DoomedTransform != null ? "" : "Doomed not found";
        }

        // After the engine destroyed Doomed.
        public static string DestroyedObjectIsNull()
        {
            Rows rows = new Rows();
            GameObject doomed = s_Doomed;
            Transform transform = s_DoomedTransform;
            s_Doomed = null;
            s_DoomedTransform = null;
            GameObject live = GameObject.Find("Pivot");

            rows.Expect((object)doomed != null, "the wrapper itself is still there");
            rows.Expect(doomed == null && null == doomed, "equals null");
            rows.Expect(!(doomed != null), "not unequal to null");
            rows.Expect(!doomed, "false as a truth value");
            rows.Expect(doomed.Equals(null), "Equals(null)");
            rows.Expect(doomed.Equals("x"), "Equals of a string");
            rows.Expect(doomed != live && !doomed.Equals(live), "unequal to a live object");
            rows.Expect(live && live != null && !live.Equals(null) && !live.Equals("x"), "a live object is not null");
            rows.Expect(transform == null, "its transform equals null too");

            var calls = new[]
            {
                new { label = "name", call = (Action)(() => doomed.name.ToString()) },
                new { label = "set name", call = (Action)(() => doomed.name = "x") },
                new { label = "transform", call = (Action)(() => doomed.transform.ToString()) },
                new { label = "renderer", call = (Action)(() => doomed.renderer.ToString()) },
                new { label = "active", call = (Action)(() => doomed.active = true) },
                new { label = "position", call = (Action)(() => transform.position.ToString()) },
                new { label = "set position", call = (Action)(() => transform.position = Vector3.zero) },
                new { label = "rotation", call = (Action)(() => transform.rotation.ToString()) },
                new { label = "set rotation", call = (Action)(() => transform.rotation = Quaternion.identity) },
                new { label = "localRotation", call = (Action)(() => transform.localRotation.ToString()) },
                new { label = "set localRotation", call = (Action)(() => transform.localRotation = Quaternion.identity) },
                new { label = "TransformDirection", call = (Action)(() => transform.TransformDirection(Vector3.up)) },
                new { label = "Rotate", call = (Action)(() => transform.Rotate(Vector3.up, 10f, Space.World)) },
                new { label = "childCount", call = (Action)(() => transform.childCount.ToString()) },
                new { label = "GetChild", call = (Action)(() => transform.GetChild(0)) },
                new { label = "gameObject", call = (Action)(() => transform.gameObject.ToString()) },
                new { label = "tag", call = (Action)(() => transform.tag.ToString()) },
                new { label = "component transform", call = (Action)(() => transform.transform.ToString()) },
            };
            foreach (var c in calls)
                rows.Raises<NullReferenceException>(c.call, null, c.label);

            // Ignored without an exception.
            Object.DontDestroyOnLoad(doomed);
            Object.DontDestroyOnLoad(null);
            Application.DontDestroyOnLoad(doomed);
            return rows.ToString();
        }

        // The name of an object, or "<null reference>".
        public static string ReadName(Object target)
        {
            try
            {
                return target.name;
            }
            catch (NullReferenceException)
            {
                return "<null reference>";
            }
        }

        public static bool AreEqual(Object a, Object b)
        {
            return a == b;
        }

        public static void KeepAcrossLevels(Object target)
        {
            Object.DontDestroyOnLoad(target);
        }

        // Handles a, b and c point at records 1, 1 and 2, zero at none.
        public static string HandleEquality(NativeHandleBase a, NativeHandleBase b, NativeHandleBase c,
                                            NativeHandleBase zero)
        {
            Rows rows = new Rows();
            NativeHandleBase none = null;
            rows.Expect(a == b && a.Equals(b) && !(a != b), "same record: equal");
            rows.Expect(a.GetHashCode() == b.GetHashCode(), "same record: same hash");
            rows.Expect(a != c && !a.Equals(c), "another record: unequal");
            rows.Expect(zero == null && null == zero && zero.Equals(null), "no record: equals null");
            rows.Expect(zero == none && none == null, "null handles are equal");
            rows.Expect(a != null && !a.Equals(null) && !a.Equals("x"), "a record: not null");
            rows.Expect(a != zero, "a record is not no record");
            return rows.ToString();
        }

        public static bool IsNullHandle(NativeHandleBase handle)
        {
            return handle == null;
        }
    }

    // A handle type of the tests' own.
    public sealed class TestHandle : NativeHandleBase
    {
    }
}
