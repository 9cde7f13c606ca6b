using System;
using System.Text;
using QueltEngine;

namespace QueltTests
{
    // The failures of a table of cases: "" when every row holds, else one
    // line per failed row.
    sealed class Rows
    {
        readonly StringBuilder m_Failures = new StringBuilder();

        public void Expect(bool holds, string row)
        {
            if (!holds)
                m_Failures.Append(row).Append('\n');
        }

        public void Same(float actual, float expected, string row)
        {
            // Bit for bit, so -0 is not 0 and NaN is NaN.
            Expect(BitConverter.DoubleToInt64Bits(actual) == BitConverter.DoubleToInt64Bits(expected),
                   row + ": " + actual.ToString("R") + " instead of " + expected.ToString("R"));
        }

        public void Same(Vector3 actual, Vector3 expected, string row)
        {
            Same(actual.x, expected.x, row + ".x");
            Same(actual.y, expected.y, row + ".y");
            Same(actual.z, expected.z, row + ".z");
        }

        public void Same(Quaternion actual, Quaternion expected, string row)
        {
            Same(actual.x, expected.x, row + ".x");
            Same(actual.y, expected.y, row + ".y");
            Same(actual.z, expected.z, row + ".z");
            Same(actual.w, expected.w, row + ".w");
        }

        public void Same(Rect actual, Rect expected, string row)
        {
            Expect(actual.Equals(expected), row + ": " + actual + " instead of " + expected);
        }

        public void Near(Vector3 actual, Vector3 expected, float tolerance, string row)
        {
            Expect(Math.Abs(actual.x - expected.x) <= tolerance && Math.Abs(actual.y - expected.y) <= tolerance &&
                       Math.Abs(actual.z - expected.z) <= tolerance,
                   row + ": " + actual + " instead of " + expected);
        }

        // The same rotation: q or -q.
        public void Near(Quaternion actual, Quaternion expected, float tolerance, string row)
        {
            double dot = (double)actual.x * expected.x + (double)actual.y * expected.y +
                         (double)actual.z * expected.z + (double)actual.w * expected.w;
            Expect(Math.Abs(Math.Abs(dot) - 1.0) <= tolerance,
                   row + ": " + actual + " instead of " + expected);
        }

        // The call raises exactly TException, with message when one is given.
        public void Raises<TException>(Action call, string message, string row) where TException : Exception
        {
            try
            {
                call();
                Expect(false, row + ": nothing raised");
            }
            catch (Exception e)
            {
                Expect(e.GetType() == typeof(TException), row + ": raised " + e.GetType().Name);
                Expect(message == null || e.Message == message, row + ": message \"" + e.Message + "\"");
            }
        }

        public override string ToString()
        {
            return m_Failures.ToString();
        }
    }
}
