using System;
using System.Collections;
using System.Globalization;

namespace QueltTests
{
    public enum Mode
    {
        First,
        Second,
    }

    public struct Pair
    {
        public int a;
        public int b;
    }

    public struct OtherPair
    {
        public int a;
        public int b;
    }

    public class Animal
    {
        public virtual string Name() { return "animal"; }
    }

    public class Dog : Animal
    {
        public override string Name() { return "dog"; }
    }

    // Each method answers "<what it received>:<value>", so a test sees both
    // which method ran and what reached it.
    public class Receiver
    {
        static string F(float v) { return v.ToString(CultureInfo.InvariantCulture); }
        static string D(double v) { return v.ToString(CultureInfo.InvariantCulture); }

        public string TakeBoolean(bool v) { return "Boolean:" + v; }
        public string TakeChar(char v) { return "Char:" + v; }
        public string TakeSByte(sbyte v) { return "SByte:" + v; }
        public string TakeByte(byte v) { return "Byte:" + v; }
        public string TakeInt16(short v) { return "Int16:" + v; }
        public string TakeUInt16(ushort v) { return "UInt16:" + v; }
        public string TakeInt32(int v) { return "Int32:" + v; }
        public string TakeUInt32(uint v) { return "UInt32:" + v; }
        public string TakeInt64(long v) { return "Int64:" + v; }
        public string TakeUInt64(ulong v) { return "UInt64:" + v; }
        public string TakeSingle(float v) { return "Single:" + F(v); }
        public string TakeDouble(double v) { return "Double:" + D(v); }
        public string TakePair(Pair v) { return "Pair:" + v.a + "," + v.b; }
        public string TakeMode(Mode v) { return "Mode:" + v; }
        public string TakeAnimal(Animal v) { return "Animal:" + v.Name(); }
        public string TakeString(string v) { return "String:" + v; }
        public string TakeObject(object v) { return "Object:" + v; }
        public string TakeList(ArrayList v) { return "List:" + v.Count; }
        public string TakeNothing() { return "Nothing"; }
        public string TakeTwo(int a, int b) { return "Two"; }
        private string Hidden(int v) { return "Hidden:" + v; }

        public static string StaticInt32(int v) { return "StaticInt32:" + v; }
        public static string StaticSingle(float v) { return "StaticSingle:" + F(v); }
        public static string StaticNothing() { return "StaticNothing"; }

        public static int constructed;
        public Receiver() { constructed++; }
    }

    public class DerivedReceiver : Receiver
    {
        public string OwnMethod() { return "Own"; }
    }

    // Explicit interface members are found by the end of their name.
    public class Counter : IEnumerator
    {
        int index = -1;
        object IEnumerator.Current { get { return index; } }
        bool IEnumerator.MoveNext() { index++; return index < 3; }
        void IEnumerator.Reset() { index = -1; }
    }
}
