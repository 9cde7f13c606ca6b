using System;
using System.Text;
using QueltEngine;

namespace QueltTests
{
    // The managed value types and math run through tables of cases. Each
    // check returns "" when every row holds, else one line per failed row.
    public static class ValueTypeCalls
    {
        static readonly float NaN = float.NaN;

        static string R(Vector2 v)
        {
            return "(" + v.x.ToString("R") + ", " + v.y.ToString("R") + ")";
        }

        static string R(Vector3 v)
        {
            return "(" + v.x.ToString("R") + ", " + v.y.ToString("R") + ", " + v.z.ToString("R") + ")";
        }

        public static string VectorEdges()
        {
            Rows rows = new Rows();
            // The approximate Vector2 ==: 1e-12 is close enough, 1e-10 (rounded
            // to float) is exactly the threshold and not below it.
            var equality = new[]
            {
                new { a = new Vector2(0f, 0f), b = new Vector2(0.000001f, 0f), equal = true },
                new { a = new Vector2(0f, 0f), b = new Vector2(0.00001f, 0f), equal = false },
                new { a = new Vector2(1f, 2f), b = new Vector2(1f, 2f), equal = true },
                new { a = new Vector2(NaN, 0f), b = new Vector2(NaN, 0f), equal = false },
            };
            foreach (var c in equality)
            {
                rows.Expect((c.a == c.b) == c.equal, R(c.a) + " == " + R(c.b));
                rows.Expect((c.a != c.b) != c.equal, R(c.a) + " != " + R(c.b));
            }
            rows.Expect(new Vector2(NaN, NaN).Equals(new Vector2(NaN, NaN)), "NaN vectors are Equals");

            var normalize = new[]
            {
                new { v = new Vector3(0.000009f, 0f, 0f), expected = Vector3.zero },
                new { v = new Vector3(0.00002f, 0f, 0f), expected = new Vector3(1f, 0f, 0f) },
                new { v = new Vector3(0f, 3f, 4f), expected = new Vector3(0f, 0.6f, 0.8f) },
                new { v = new Vector3(NaN, 0f, 0f), expected = Vector3.zero },
            };
            foreach (var c in normalize)
            {
                rows.Same(Vector3.Normalize(c.v), c.expected, "Normalize" + R(c.v));
                Vector3 inPlace = c.v;
                inPlace.Normalize();
                rows.Same(inPlace, c.expected, "instance Normalize" + R(c.v));
            }

            var angles = new[]
            {
                new { from = new Vector3(3f, 4f, 0f), to = new Vector3(3f, 4f, 0f), degrees = 0f, slack = 0f },
                // Normalised, the dot product is above 1: the clamp keeps Acos defined.
                new { from = new Vector3(1f, 2f, 2f), to = new Vector3(1f, 2f, 2f), degrees = 0f, slack = 0f },
                // Within float rounding of the normalised vectors.
                new { from = new Vector3(1f, 2f, 3f), to = new Vector3(1f, 2f, 3f), degrees = 0f, slack = 0.05f },
                new { from = new Vector3(1f, 2f, 3f), to = new Vector3(-1f, -2f, -3f), degrees = 180f, slack = 0.05f },
                new { from = Vector3.zero, to = new Vector3(0f, 1f, 0f), degrees = 90f, slack = 1e-4f },
                new { from = Vector3.forward, to = Vector3.up, degrees = 90f, slack = 1e-4f },
            };
            foreach (var c in angles)
            {
                float angle = Vector3.Angle(c.from, c.to);
                rows.Expect(Math.Abs(angle - c.degrees) <= c.slack,
                            "Angle" + R(c.from) + R(c.to) + " = " + angle.ToString("R"));
            }

            Vector2 flat = new Vector3(1f, 2f, 3f);
            Vector3 lifted = new Vector2(4f, 5f);
            rows.Expect(flat.x == 1f && flat.y == 2f, "Vector3 to Vector2 drops z");
            rows.Same(lifted, new Vector3(4f, 5f, 0f), "Vector2 to Vector3");
            // 5 / 3 and 5 * (1 / 3) differ in the last bit.
            rows.Same(new Vector3(5f, 7f, 3f) / 3f, new Vector3(1.66666663f, 2.33333325f, 1f), "Vector3 / 3");
            Vector2 third = new Vector2(5f, 10f) / 3f;
            rows.Expect(third.x == 1.66666663f && third.y == 3.33333325f, "Vector2 / 3");
            return rows.ToString();
        }

        public static string MathfEdges()
        {
            Rows rows = new Rows();
            var rounding = new[]
            {
                new { f = 2.5f, round = 2f, floor = 2f },
                new { f = 3.5f, round = 4f, floor = 3f },
                new { f = -0.5f, round = -0f, floor = -1f },
                new { f = -2.5f, round = -2f, floor = -3f },
                new { f = 0.49999997f, round = 0f, floor = 0f },
            };
            foreach (var c in rounding)
            {
                rows.Same(Mathf.Round(c.f), c.round, "Round(" + c.f.ToString("R") + ")");
                rows.Same(Mathf.Floor(c.f), c.floor, "Floor(" + c.f.ToString("R") + ")");
            }

            var clamp = new[]
            {
                new { value = 5f, min = 10f, max = 0f, expected = 10f }, // the lower bound first
                new { value = -1f, min = 0f, max = 1f, expected = 0f },
                new { value = 2f, min = 0f, max = 1f, expected = 1f },
                new { value = NaN, min = 0f, max = 1f, expected = NaN },
            };
            foreach (var c in clamp)
                rows.Same(Mathf.Clamp(c.value, c.min, c.max), c.expected,
                          "Clamp(" + c.value + ", " + c.min + ", " + c.max + ")");
            rows.Expect(Mathf.Clamp(5, 10, 0) == 10, "int Clamp(5, 10, 0)");

            // A NaN in either gives the second argument.
            rows.Same(Mathf.Min(NaN, 1f), 1f, "Min(NaN, 1)");
            rows.Same(Mathf.Min(1f, NaN), NaN, "Min(1, NaN)");
            rows.Same(Mathf.Max(NaN, 1f), 1f, "Max(NaN, 1)");
            rows.Same(Mathf.Max(2f, 1f), 2f, "Max(2, 1)");
            rows.Same(Mathf.Lerp(1f, 3f, 2f), 3f, "Lerp clamps t");
            rows.Same(Mathf.Lerp(1f, 3f, 0.25f), 1.5f, "Lerp(1, 3, 0.25)");
            rows.Same(Mathf.Clamp01(NaN), NaN, "Clamp01(NaN)");
            return rows.ToString();
        }

        public static string ColorAndRectEdges()
        {
            Rows rows = new Rows();
            var colors = new[]
            {
                new { c = new Color(1.5f, -1f, 0.5f, 1f), expected = new byte[] { 255, 0, 127, 255 } },
                new { c = new Color(0.999f, 0.001f, 0.003922f, 0f), expected = new byte[] { 254, 0, 1, 0 } },
            };
            foreach (var c in colors)
            {
                Color32 c32 = c.c;
                rows.Expect(c32.r == c.expected[0] && c32.g == c.expected[1] && c32.b == c.expected[2] &&
                                c32.a == c.expected[3],
                            c.c + " gives " + c32);
            }
            rows.Expect(new Color(0.1f, 0.2f, 0.3f).a == 1f, "three-component Color is opaque");

            Rect ten = new Rect(0f, 0f, 10f, 10f);
            var points = new[]
            {
                new { p = new Vector2(0f, 0f), inside = true },
                new { p = new Vector2(9.99f, 9.99f), inside = true },
                new { p = new Vector2(10f, 5f), inside = false },
                new { p = new Vector2(5f, 10f), inside = false },
                new { p = new Vector2(-0.001f, 5f), inside = false },
                new { p = new Vector2(NaN, 5f), inside = false },
            };
            foreach (var c in points)
                rows.Expect(ten.Contains(c.p) == c.inside, "Contains" + R(c.p));

            var edges = new[]
            {
                new { edge = "xMin", value = 15f, expected = new Rect(15f, 0f, 15f, 5f) },
                new { edge = "xMax", value = 15f, expected = new Rect(10f, 0f, 5f, 5f) },
                new { edge = "yMin", value = 2f, expected = new Rect(10f, 2f, 20f, 3f) },
                new { edge = "yMax", value = 2f, expected = new Rect(10f, 0f, 20f, 2f) },
            };
            foreach (var c in edges)
            {
                Rect r = new Rect(10f, 0f, 20f, 5f);
                if (c.edge == "xMin")
                    r.xMin = c.value;
                else if (c.edge == "xMax")
                    r.xMax = c.value;
                else if (c.edge == "yMin")
                    r.yMin = c.value;
                else
                    r.yMax = c.value;
                rows.Same(r, c.expected, c.edge + " = " + c.value);
            }

            Rect nan = new Rect(NaN, 0f, 1f, 1f);
            Rect nanCopy = new Rect(nan);
            rows.Expect(nan != nanCopy, "NaN rects are != ");
            rows.Expect(!(nan == nanCopy), "NaN rects are not ==");
            rows.Expect(nan.Equals(nanCopy), "NaN rects are Equals");
            rows.Expect(new Rect(0f, 0f, 1f, 1f) != new Rect(0f, 0f, 1f, 2f), "height differs");
            return rows.ToString();
        }

        public static string MatrixIndexing()
        {
            Rows rows = new Rows();
            Matrix4x4 m = new Matrix4x4();
            for (int i = 0; i < 16; i++)
                m[i] = i;
            rows.Expect(m[3, 3] == 15f && m.m33 == 15f, "(3, 3) is position 15");
            rows.Expect(m[1, 2] == 9f && m.m12 == 9f, "(1, 2) is position 9");
            rows.Expect(m.GetColumn(1).Equals(new Vector4(4f, 5f, 6f, 7f)), "column 1");

            var bad = new[]
            {
                new { row = 16, column = -1 }, // by index
                new { row = -1, column = -1 },
                new { row = 0, column = 4 },
                new { row = 4, column = 3 },
            };
            foreach (var c in bad)
            {
                string name = c.column < 0 ? "[" + c.row + "]" : "[" + c.row + ", " + c.column + "]";
                foreach (bool write in new[] { false, true })
                {
                    try
                    {
                        if (c.column < 0 && write)
                            m[c.row] = 1f;
                        else if (c.column < 0)
                            rows.Expect(m[c.row] == -1f, "unreachable");
                        else if (write)
                            m[c.row, c.column] = 1f;
                        else
                            rows.Expect(m[c.row, c.column] == -1f, "unreachable");
                        rows.Expect(false, name + (write ? " set" : " get") + " did not raise");
                    }
                    catch (IndexOutOfRangeException)
                    {
                    }
                }
            }
            return rows.ToString();
        }

        // Hashes, equality and text of every value type.
        public static string Conventions()
        {
            Rows rows = new Rows();
            var hashes = new[]
            {
                new { name = "Vector2(0.5, -0.25)", hash = new Vector2(0.5f, -0.25f).GetHashCode(), expected = -989855744 },
                new { name = "Vector3(1, 2, -3)", hash = new Vector3(1f, 2f, -3f).GetHashCode(), expected = -812646400 },
                new { name = "Vector4(1, 2, 3, 4)", hash = new Vector4(1f, 2f, 3f, 4f).GetHashCode(), expected = 265289728 },
                new { name = "Quaternion(1, 2, 3, -4)", hash = new Quaternion(1f, 2f, 3f, -4f).GetHashCode(), expected = -808452096 },
                new { name = "Rect(1, 2, 3, -4)", hash = new Rect(1f, 2f, 3f, -4f).GetHashCode(), expected = -826277888 },
                new { name = "Color(1, 0.5, 0.25, -1)", hash = new Color(1f, 0.5f, 0.25f, -1f).GetHashCode(), expected = 333447168 },
                new { name = "Matrix4x4.identity", hash = Matrix4x4.identity.GetHashCode(), expected = -879230976 },
                new { name = "BoneWeight", hash = Bones(1, 2, -8, 16).GetHashCode(), expected = -1499813233 },
            };
            foreach (var c in hashes)
                rows.Expect(c.hash == c.expected, c.name + " hash " + c.hash);

            // Equals: same type only; NaN equals NaN, +0 equals -0.
            var equals = new[]
            {
                new { name = "Vector2 -0", a = (object)new Vector2(0f, 1f), b = (object)new Vector2(-0f, 1f), equal = true },
                new { name = "Vector3 NaN", a = (object)new Vector3(NaN, 0f, 0f), b = (object)new Vector3(NaN, 0f, 0f), equal = true },
                new { name = "Vector3 vs Vector4", a = (object)new Vector3(1f, 2f, 3f), b = (object)new Vector4(1f, 2f, 3f, 0f), equal = false },
                new { name = "Vector4 vs null", a = (object)new Vector4(), b = (object)null, equal = false },
                new { name = "Quaternion", a = (object)Quaternion.identity, b = (object)new Quaternion(0f, 0f, 0f, 1f), equal = true },
                new { name = "Quaternion w", a = (object)Quaternion.identity, b = (object)new Quaternion(0f, 0f, 0f, 2f), equal = false },
                new { name = "Color vs Vector4", a = (object)Color.red, b = (object)(Vector4)Color.red, equal = false },
                new { name = "Color", a = (object)Color.white, b = (object)new Color(1f, 1f, 1f), equal = true },
                new { name = "Matrix", a = (object)Matrix4x4.identity, b = (object)Matrix4x4.TRS(Vector3.zero, Quaternion.identity, Vector3.one), equal = true },
                new { name = "Matrix m32", a = (object)Matrix4x4.identity, b = (object)Shifted(11), equal = false },
                new { name = "BoneWeight", a = (object)Bones(1, 2, 3, 4), b = (object)Bones(1, 2, 3, 4), equal = true },
                new { name = "BoneWeight index", a = (object)Bones(1, 2, 3, 4), b = (object)Bones(1, 2, 3, 5), equal = false },
            };
            foreach (var c in equals)
                rows.Expect(c.a.Equals(c.b) == c.equal, "Equals " + c.name);

            // Components in their order.
            var texts = new[]
            {
                new { text = new Vector2(1f, -2f).ToString(), expected = "(1.0, -2.0)" },
                new { text = new Vector3(1f, 2f, 3.5f).ToString(), expected = "(1.0, 2.0, 3.5)" },
                new { text = new Vector4(1f, 2f, 3f, 4f).ToString(), expected = "(1.0, 2.0, 3.0, 4.0)" },
                new { text = new Quaternion(0f, 0f, 0f, 1f).ToString(), expected = "(0.0, 0.0, 0.0, 1.0)" },
                new { text = new Rect(1f, 2f, 3f, 4f).ToString(), expected = "(x:1.00, y:2.00, width:3.00, height:4.00)" },
                new { text = new Color(1f, 0.5f, 0f, 1f).ToString(), expected = "RGBA(1.000, 0.500, 0.000, 1.000)" },
                new { text = new RectInsets(1, 2, 3, 4).ToString(), expected = "RectInsets (l:1 r:2 t:3 b:4)" },
                new { text = Shifted(4).ToString().Split('\n')[0], expected = "1.00000\t1.00000\t0.00000\t0.00000" },
            };
            foreach (var c in texts)
                rows.Expect(c.text == c.expected, "\"" + c.text + "\" instead of \"" + c.expected + "\"");
            return rows.ToString();
        }

        public static string InsetsAndRecords()
        {
            Rows rows = new Rows();
            RectInsets insets = new RectInsets(1, 2, 3, 4);
            rows.Expect(insets.horizontal == 3 && insets.vertical == 7, "horizontal and vertical");
            rows.Same(insets.Add(new Rect(10f, 20f, 30f, 40f)), new Rect(9f, 17f, 33f, 47f), "Add");
            rows.Same(insets.Remove(new Rect(10f, 20f, 30f, 40f)), new Rect(11f, 23f, 27f, 33f), "Remove");
            insets.left = 5;
            rows.Expect(insets.left == 5 && insets.horizontal == 7, "a free-standing record takes a new inset");

            LayerMask mask = new LayerMask();
            mask.value = 0x30;
            int bits = mask;
            rows.Expect(bits == 0x30, "LayerMask converts to its integer");
            return rows.ToString();
        }

        static BoneWeight Bones(int i0, int i1, int i2, int i3)
        {
            BoneWeight w = new BoneWeight();
            w.boneIndex0 = i0;
            w.boneIndex1 = i1;
            w.boneIndex2 = i2;
            w.boneIndex3 = i3;
            w.weight0 = 0.1f;
            w.weight1 = 0.2f;
            w.weight2 = 0.3f;
            w.weight3 = 0.4f;
            return w;
        }

        // The identity with 1 added at one storage position.
        static Matrix4x4 Shifted(int index)
        {
            Matrix4x4 m = Matrix4x4.identity;
            m[index] = m[index] + 1f;
            return m;
        }

        // Batches for the native side to check bit for bit; each reads its
        // arguments from the array in groups and returns the results in order.

        // Groups of 7: quaternion x, y, z, w and point x, y, z; 3 results each.
        public static float[] Rotate(float[] input)
        {
            float[] output = new float[input.Length / 7 * 3];
            for (int i = 0, o = 0; i + 7 <= input.Length; i += 7, o += 3)
            {
                Quaternion q = new Quaternion(input[i], input[i + 1], input[i + 2], input[i + 3]);
                Vector3 v = q * new Vector3(input[i + 4], input[i + 5], input[i + 6]);
                output[o] = v.x;
                output[o + 1] = v.y;
                output[o + 2] = v.z;
            }
            return output;
        }

        // Groups of 8: two quaternions; 4 results each.
        public static float[] Compose(float[] input)
        {
            float[] output = new float[input.Length / 8 * 4];
            for (int i = 0, o = 0; i + 8 <= input.Length; i += 8, o += 4)
            {
                Quaternion q = new Quaternion(input[i], input[i + 1], input[i + 2], input[i + 3]) *
                               new Quaternion(input[i + 4], input[i + 5], input[i + 6], input[i + 7]);
                output[o] = q.x;
                output[o + 1] = q.y;
                output[o + 2] = q.z;
                output[o + 3] = q.w;
            }
            return output;
        }

        // Groups of 19: a matrix in storage order and a point; 3 results each.
        public static float[] MultiplyPoint(float[] input)
        {
            float[] output = new float[input.Length / 19 * 3];
            for (int i = 0, o = 0; i + 19 <= input.Length; i += 19, o += 3)
            {
                Vector3 v = MatrixAt(input, i).MultiplyPoint(new Vector3(input[i + 16], input[i + 17], input[i + 18]));
                output[o] = v.x;
                output[o + 1] = v.y;
                output[o + 2] = v.z;
            }
            return output;
        }

        // Groups of 32: two matrices in storage order; 16 results each.
        public static float[] MatrixProduct(float[] input)
        {
            float[] output = new float[input.Length / 32 * 16];
            for (int i = 0, o = 0; i + 32 <= input.Length; i += 32, o += 16)
            {
                Matrix4x4 m = MatrixAt(input, i) * MatrixAt(input, i + 16);
                for (int k = 0; k < 16; k++)
                    output[o + k] = m[k];
            }
            return output;
        }

        // Groups of 6: two vectors; Dot, Magnitude of the first, Vector2 squared
        // length of the first two components, Lerp(a.x, b.x, a.y): 4 results.
        public static float[] Products(float[] input)
        {
            float[] output = new float[input.Length / 6 * 4];
            for (int i = 0, o = 0; i + 6 <= input.Length; i += 6, o += 4)
            {
                Vector3 a = new Vector3(input[i], input[i + 1], input[i + 2]);
                Vector3 b = new Vector3(input[i + 3], input[i + 4], input[i + 5]);
                output[o] = Vector3.Dot(a, b);
                output[o + 1] = a.magnitude;
                output[o + 2] = new Vector2(a.x, a.y).sqrMagnitude;
                output[o + 3] = Mathf.Lerp(a.x, b.x, a.y);
            }
            return output;
        }

        // Groups of 3: Euler angles in degrees; 4 results each.
        public static float[] Euler(float[] input)
        {
            float[] output = new float[input.Length / 3 * 4];
            for (int i = 0, o = 0; i + 3 <= input.Length; i += 3, o += 4)
            {
                Quaternion q = Quaternion.Euler(input[i], input[i + 1], input[i + 2]);
                output[o] = q.x;
                output[o + 1] = q.y;
                output[o + 2] = q.z;
                output[o + 3] = q.w;
            }
            return output;
        }

        static Matrix4x4 MatrixAt(float[] input, int start)
        {
            Matrix4x4 m = new Matrix4x4();
            for (int k = 0; k < 16; k++)
                m[k] = input[start + k];
            return m;
        }
    }
}
