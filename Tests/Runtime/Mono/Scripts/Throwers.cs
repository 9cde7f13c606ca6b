using System;

namespace QueltTests
{
    public class MessagelessException : Exception
    {
        public override string Message { get { return null; } }
    }

    // The lines marked "throw site" are found by the tests to check the
    // reported line numbers; keep each marker on its throw statement.
    public class Thrower
    {
        public static void Throw()
        {
            Inner();
        }

        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.NoInlining)]
        static void Inner()
        {
            throw new InvalidOperationException("the inner call failed"); // throw site: inner
        }

        public static void ThrowWrapped()
        {
            try
            {
                try
                {
                    Inner();
                }
                catch (Exception e)
                {
                    throw new ArgumentException("middle", e); // throw site: middle
                }
            }
            catch (Exception e)
            {
                throw new ApplicationException("outer", e); // throw site: outer
            }
        }

        public static void ThrowMessageless()
        {
            throw new MessagelessException(); // throw site: messageless
        }

        public string ThrowFromInstance(int value)
        {
            throw new InvalidOperationException("instance " + value); // throw site: instance
        }
    }

    public class ThrowingConstructor
    {
        public ThrowingConstructor()
        {
            throw new InvalidOperationException("constructor refused"); // throw site: constructor
        }
    }
}
