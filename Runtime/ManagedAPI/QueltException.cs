using System;

namespace QueltEngine
{
    // The exception the engine raises into a script for a refused argument.
    public class QueltException : Exception
    {
        public QueltException() : base("An engine call refused its arguments.")
        {
        }

        public QueltException(string message) : base(message)
        {
        }

        public QueltException(string message, Exception innerException) : base(message, innerException)
        {
        }
    }
}
