using System;
using System.Collections;
using System.Collections.Generic;
using System.Globalization;
using System.Reflection;
using System.Text;
using QueltEngine;

// Script classes whose fields the field-transfer tests store and read back
// (Tests/Runtime/Mono/MonoFieldTransferTests.cpp).
// Private fields are set and read through reflection only.
#pragma warning disable 169

namespace QueltTests
{
    public enum IntKind { Zero, One, Big = 100000 }
    public enum ByteKind : byte { A = 1, B = 200 }
    public enum ShortKind : short { X = 1, Y = -3 }

    [Serializable]
    public class Nested
    {
        public int number = 1;
        public string text = "nested";
        public Nested self;
        public Transform target;
        public List<Transform> targets = new List<Transform>();
    }

    public class NotSerializable
    {
        public int value = 5;
    }

    // Two link classes in turn, so that no link holds a field of its own class.
    [Serializable]
    public class LinkA
    {
        public int value;
        public LinkB next;
        public int after;
    }

    [Serializable]
    public class LinkB
    {
        public int value;
        public LinkA next;
        public int after;
    }

    [Serializable]
    public class ThrowingNested
    {
        public int value = 3;
        public ThrowingNested() { throw new InvalidOperationException("nested constructor"); }
    }

    [SerializePrivateVariables]
    public class FieldBase : MonoBehaviour
    {
        private int basePrivate;
        public int baseFirst;
    }

    public class AllFields : FieldBase
    {
        public int anInt;
        public float aFloat;
        public double aDouble;
        public bool aBool;
        public byte aByte;
        public IntKind anIntEnum;
        public ByteKind aByteEnum;
        public ShortKind aShortEnum;
        public string aString;
        public string aNullString = "set by the constructor";
        public Vector2 aVector2;
        public Vector3 aVector3;
        public Vector4 aVector4;
        public Rect aRect;
        public Quaternion aQuaternion;
        public Matrix4x4 aMatrix;
        public Color aColor;
        public LayerMask aLayerMask;
        public Transform aReference;
        public GameObject aGameObject;
        public AllFields aScript;
        public Nested aNested;
        public LinkA aChain;
        public int[] ints;
        public float[] floats;
        public byte[] bytes;
        public string[] strings;
        public Vector3[] vectors;
        public Matrix4x4[] matrices;
        public bool[] bools;
        public ByteKind[] byteEnums;
        public IntKind[] intEnums;
        public Transform[] references;
        public Nested[] nestedArray;
        public int[] aNullArray;
        public List<int> aList;
        public List<string> stringList;
        public List<Nested> nestedList;
        public double[] doubles;
        public List<double> doubleList;
        private int privateField;
        [SerializeField] private int privateSerialized;
        protected int protectedField;
        internal int internalField;
        public static int staticField;
        public readonly int readonlyField;
        [NonSerialized] public int notSerialized;
        public short aShort;
        public long aLong;
        public uint aUint;
        public char aChar;
        public sbyte anSbyte;
        public object anObject;
        public ArrayList aCoreList;
        public NotSerializable notSerializable;
        public Dictionary<int, int> aDictionary;
        public int[,] aGrid;
        public int[][] jagged;
    }

    // The same layout with the reference typed otherwise.
    public class TransformRef : MonoBehaviour
    {
        public Transform target;
    }

    public class GameObjectRef : MonoBehaviour
    {
        public GameObject target;
    }

    // Counts and strings for the damaged-data table.
    public class Counted : MonoBehaviour
    {
        public int[] ints;
        public string text = "kept";
        public List<int> list;
        public Nested[] nested;
        public Vector3[] vectors;
    }

    public class TextRefs : MonoBehaviour
    {
        public TextAsset text;
        public TextAsset[] texts;
    }

    public class NestedThrows : MonoBehaviour
    {
        public int before;
        public ThrowingNested nested;
        public int after;
    }

    public static class FieldTables
    {
        const BindingFlags kAny = BindingFlags.Instance | BindingFlags.Static | BindingFlags.Public |
                                  BindingFlags.NonPublic | BindingFlags.DeclaredOnly;

        static void Set(object target, string name, object value)
        {
            for (Type type = target.GetType(); type != null; type = type.BaseType)
            {
                FieldInfo field = type.GetField(name, kAny);
                if (field != null)
                {
                    field.SetValue(target, value);
                    return;
                }
            }
            throw new ArgumentException(name);
        }

        static object Chain(int depth)
        {
            object first = null;
            object last = null;
            for (int d = 1; d <= 10; ++d)
            {
                object link = d % 2 == 1 ? (object)new LinkA() : new LinkB();
                Set(link, "value", d);
                Set(link, "after", d * 10);
                if (last != null)
                    Set(last, "next", link);
                else
                    first = link;
                last = link;
            }
            return first;
        }

        // Every field of f gets a value that differs from the constructor's.
        public static void Fill(AllFields f, Transform t, GameObject g)
        {
            Set(f, "basePrivate", 13);
            f.baseFirst = 12;
            f.anInt = -7;
            f.aFloat = 1.5f;
            f.aDouble = 2.25;
            f.aBool = true;
            f.aByte = 200;
            f.anIntEnum = IntKind.Big;
            f.aByteEnum = ByteKind.B;
            f.aShortEnum = ShortKind.Y;
            f.aString = "h\u00e9llo";
            f.aNullString = null;
            f.aVector2 = new Vector2(1, 2);
            f.aVector3 = new Vector3(3, 4, 5);
            f.aVector4 = new Vector4(6, 7, 8, 9);
            f.aRect = new Rect(1, 2, 3, 4);
            f.aQuaternion = new Quaternion(0.5f, 0.5f, 0.5f, 0.5f);
            Matrix4x4 m = new Matrix4x4();
            for (int i = 0; i < 16; ++i)
                m[i] = i;
            f.aMatrix = m;
            f.aColor = new Color(0.25f, 0.5f, 0.75f, 1);
            LayerMask mask = new LayerMask();
            mask.value = -1;
            f.aLayerMask = mask;
            f.aReference = t;
            f.aGameObject = g;
            f.aScript = f;
            Nested nested = new Nested();
            nested.number = 42;
            nested.text = "inner";
            nested.self = new Nested();
            nested.target = t;
            nested.targets.Add(t);
            nested.targets.Add(null);
            f.aNested = nested;
            f.aChain = (LinkA)Chain(10);
            f.ints = new int[] { 1, -2, 3 };
            f.floats = new float[] { 0.5f };
            f.bytes = new byte[] { 1, 2, 3, 4, 5 };
            f.strings = new string[] { "a", null, "c" };
            f.vectors = new Vector3[] { new Vector3(1, 2, 3), new Vector3(4, 5, 6) };
            f.matrices = new Matrix4x4[] { m };
            f.bools = new bool[] { true, false, true };
            f.byteEnums = new ByteKind[] { ByteKind.B, ByteKind.A };
            f.intEnums = new IntKind[] { IntKind.Big };
            f.references = new Transform[] { t, null };
            Nested second = new Nested();
            second.number = 7;
            f.nestedArray = new Nested[] { second, null };
            f.aNullArray = null;
            f.aList = new List<int>(8);
            f.aList.Add(1);
            f.aList.Add(2);
            f.aList.Add(3);
            f.stringList = new List<string> { "x", "y" };
            Nested listed = new Nested();
            listed.target = t;
            f.nestedList = new List<Nested> { listed };
            f.doubles = new double[] { 1.5 };
            f.doubleList = new List<double> { 2.5 };
            Set(f, "privateField", 9);
            Set(f, "privateSerialized", 11);
            Set(f, "protectedField", 14);
            f.internalField = 15;
            Set(f, "readonlyField", 16);
            f.notSerialized = 17;
            f.aShort = 18;
            f.aLong = 19;
            f.aUint = 20;
            f.aChar = 'z';
            f.anSbyte = -21;
            f.anObject = "an object";
            f.aCoreList = new ArrayList { 1 };
            f.notSerializable = new NotSerializable();
            f.notSerializable.value = 22;
            f.aDictionary = new Dictionary<int, int> { { 1, 2 } };
            f.aGrid = new int[1, 1];
            f.jagged = new int[][] { new int[] { 1 } };
        }

        public static void SetReference(object target, string name, QueltEngine.Object value)
        {
            Set(target, name, value);
        }

        // The value at a dotted path of fields, as text: numbers in invariant
        // form, strings quoted, engine objects as Class#instanceID, lists and
        // arrays in brackets (lists with their capacity), other structs and
        // classes as their fields in parentheses.
        public static string Show(object target, string path)
        {
            object value = target;
            foreach (string name in path.Split('.'))
            {
                if (value == null)
                    return "missing";
                FieldInfo field = null;
                for (Type type = value.GetType(); type != null && field == null; type = type.BaseType)
                    field = type.GetField(name, kAny);
                if (field == null)
                    return "no field " + name;
                value = field.GetValue(value);
            }
            return Text(value);
        }

        static string Text(object value)
        {
            if (value == null)
                return "null";
            QueltEngine.Object engineObject = value as QueltEngine.Object;
            if ((object)engineObject != null)
                return value.GetType().Name + "#" + engineObject.GetInstanceID();
            string text = value as string;
            if (text != null)
                return "\"" + text + "\"";
            if (value is float)
                return ((float)value).ToString("R", CultureInfo.InvariantCulture);
            if (value is double)
                return ((double)value).ToString("R", CultureInfo.InvariantCulture);
            if (value is bool)
                return (bool)value ? "true" : "false";
            Type type = value.GetType();
            if (type.IsEnum)
                return value.ToString();
            IList list = value as IList;
            if (list != null)
            {
                StringBuilder b = new StringBuilder("[");
                for (int i = 0; i < list.Count; ++i)
                    b.Append(i > 0 ? ", " : "").Append(Text(list[i]));
                b.Append(']');
                if (type.IsGenericType)
                    b.Append(" capacity ").Append(type.GetProperty("Capacity").GetValue(value, null));
                return b.ToString();
            }
            if (type.IsPrimitive)
                return Convert.ToString(value, CultureInfo.InvariantCulture);
            StringBuilder fields = new StringBuilder("(");
            bool first = true;
            foreach (FieldInfo field in type.GetFields(BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic))
            {
                if (field.FieldType == type || typeof(IList).IsAssignableFrom(field.FieldType))
                    continue;
                fields.Append(first ? "" : ", ").Append(Text(field.GetValue(value)));
                first = false;
            }
            return fields.Append(')').ToString();
        }
    }
}
