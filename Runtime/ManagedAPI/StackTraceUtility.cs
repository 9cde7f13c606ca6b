using System;
using System.Diagnostics;
using System.Reflection;
using System.Text;

namespace QueltEngine
{
    // Turns stack traces and exceptions into the text the engine logs. The
    // engine calls SetProjectFolder, ExtractStringFromExceptionInternal and
    // PostprocessStacktrace by name, and reads the first "(at <path>:<line>"
    // of the result to report a source position, so that frame form is fixed.
    public static class StackTraceUtility
    {
        // The engine stores the folder into this field at assembly load
        // without running the static constructor: it must have no initialiser.
        static string projectFolder;

        const string kLineBreak = "\n";
        // A frame's location: kLocationPrefix, path, ":", line, kLocationEnd.
        const string kLocationPrefix = " (at ";
        const string kLocationEnd = ")";
        const string kRethrowPrefix = "Rethrow as ";
        const string kMessageSeparator = ": ";

        // Frames of these namespaces (and the runtime's wrappers) are system
        // frames: of a run of them only the last is kept, without location.
        // They are matched against trace lines as the runtime writes them.
        static readonly string[] kSystemFramePrefixes =
        {
            "at QueltEngi", "at QueltEdit", "at Mono", "at Microsoft.CSha", "at System", "at (wrapper "
        };

        // The runtime's marker between the traces of a rethrown exception.
        const string kDropLinesStartingWith = "--- End of sta";
        // Everything from the reflection call that reached the script on is
        // the engine's own plumbing.
        const string kStopAtLineStartingWith = "at System.Reflection.RuntimeMethodInfo.Invoke (Sys";
        const string kSystemFrameCut = " [0x";
        const string kDropNativeWrapper = "(wrapper managed-to-native)";
        const string kDropDelegateWrapper = "(wrapper delegate-invoke)";
        const string kDropOwnFrames = "QueltEngine.StackTraceUtility";
        const string kBracketOpen = "[";
        const string kBracketClose = "]";
        const string kFramePrefix = "at ";
        const string kOffsetStart = "[0x";
        const string kUnknownFile = "  in <filename unknown>:0";
        const string kRuntimeLocation = "  in ";
        // Frames without file information: the runtime names the module in
        // angle brackets, with line 0.
        const string kModuleLocationStart = "  in <";
        const string kModuleLocationEnd = ">:";

        public static void SetProjectFolder(string folder)
        {
            projectFolder = folder;
        }

        // Empty until the engine sets it.
        static string ProjectFolder
        {
            get { return projectFolder ?? ""; }
        }

        // The current call stack without this method's frame.
        public static string ExtractStackTrace()
        {
            return ExtractFormattedStackTrace(new StackTrace(1, true));
        }

        public static string ExtractStringFromException(object exception)
        {
            string message;
            string stackTrace;
            ExtractStringFromExceptionInternal(exception, out message, out stackTrace);
            return message + kLineBreak + stackTrace;
        }

        // The message of the innermost exception; the traces of the whole
        // chain, innermost first, each outer one announced as a rethrow; then
        // the current call stack.
        public static void ExtractStringFromExceptionInternal(object exceptionObject, out string message, out string stackTrace)
        {
            if (exceptionObject == null)
                throw new ArgumentException("ExtractStringFromExceptionInternal called with a null exception");
            Exception exception = exceptionObject as Exception;
            if (exception == null)
                throw new ArgumentException("ExtractStringFromExceptionInternal called with an object that is not an exception");

            StringBuilder builder = new StringBuilder(exception.StackTrace == null ? 512 : exception.StackTrace.Length * 2);
            message = "";
            string trace = "";
            while (exception != null)
            {
                string ownTrace = exception.StackTrace ?? "";
                if (trace.Length == 0)
                    trace = ownTrace;
                else
                    trace = ownTrace + kLineBreak + trace;

                string name = exception.GetType().Name;
                string exceptionMessage = exception.Message;
                if (exceptionMessage != null && exceptionMessage.Trim().Length != 0)
                    name = name + kMessageSeparator + exceptionMessage;
                message = name;

                if (exception.InnerException != null)
                    trace = kRethrowPrefix + name + kLineBreak + trace;
                exception = exception.InnerException;
            }
            builder.Append(trace + kLineBreak);
            builder.Append(ExtractFormattedStackTrace(new StackTrace(1, true)));
            stackTrace = builder.ToString();
        }

        // Turns the runtime's trace lines into the engine's frame form. With
        // strip, runs of system frames shrink to their last frame and the
        // engine's own plumbing is cut off.
        public static string PostprocessStacktrace(string text, bool stripEngineInternalInformation)
        {
            if (text == null)
                return String.Empty;
            string[] lines = text.Split('\n');
            StringBuilder builder = new StringBuilder(text.Length);
            for (int i = 0; i < lines.Length; i++)
                lines[i] = lines[i].Trim();

            for (int i = 0; i < lines.Length; i++)
            {
                string line = lines[i];
                if (line.Length == 0)
                    continue;
                if (line.StartsWith(kDropLinesStartingWith, StringComparison.Ordinal))
                    continue;
                if (stripEngineInternalInformation && line.StartsWith(kStopAtLineStartingWith, StringComparison.Ordinal))
                    break;
                if (stripEngineInternalInformation && i < lines.Length - 1 && IsSystemFrame(line))
                {
                    if (IsSystemFrame(lines[i + 1]))
                        continue;
                    int cut = line.IndexOf(kSystemFrameCut, StringComparison.Ordinal);
                    if (cut != -1)
                        line = line.Substring(0, cut);
                }
                if (line.IndexOf(kDropNativeWrapper, StringComparison.Ordinal) != -1 ||
                    line.IndexOf(kDropDelegateWrapper, StringComparison.Ordinal) != -1 ||
                    line.IndexOf(kDropOwnFrames, StringComparison.Ordinal) != -1)
                    continue;
                if (stripEngineInternalInformation && line.StartsWith(kBracketOpen, StringComparison.Ordinal) &&
                    line.EndsWith(kBracketClose, StringComparison.Ordinal))
                    continue;
                if (line.StartsWith(kFramePrefix, StringComparison.Ordinal))
                    line = line.Substring(kFramePrefix.Length);
                int offsetStart = line.IndexOf(kOffsetStart, StringComparison.Ordinal);
                if (offsetStart != -1)
                {
                    int offsetEnd = line.IndexOf(kBracketClose, offsetStart, StringComparison.Ordinal);
                    if (offsetEnd != -1)
                        line = line.Remove(offsetStart, offsetEnd - offsetStart + 1);
                }
                line = line.Replace(kUnknownFile, "");
                line = RemoveModuleLocation(line);
                line = line.Replace(ProjectFolder, "");
                line = line.Replace('\\', '/');
                int location = line.LastIndexOf(kRuntimeLocation, StringComparison.Ordinal);
                if (location != -1)
                {
                    line = line.Remove(location, kRuntimeLocation.Length);
                    line = line.Insert(location, kLocationPrefix);
                    line = line + kLocationEnd;
                }
                builder.Append(line + kLineBreak);
            }
            return builder.ToString();
        }

        internal static bool IsSystemFrame(object name)
        {
            string text = (string)name;
            foreach (string prefix in kSystemFramePrefixes)
            {
                if (text.StartsWith(prefix, StringComparison.Ordinal))
                    return true;
            }
            return false;
        }

        // "  in <module id>:0" has no file information: dropped, so that such a
        // frame carries no location at all.
        static string RemoveModuleLocation(string line)
        {
            int start = line.LastIndexOf(kModuleLocationStart, StringComparison.Ordinal);
            if (start == -1)
                return line;
            int end = line.IndexOf(kModuleLocationEnd, start, StringComparison.Ordinal);
            if (end == -1)
                return line;
            end += kModuleLocationEnd.Length;
            while (end < line.Length && Char.IsDigit(line[end]))
                end++;
            return line.Remove(start, end - start);
        }

        internal static string ExtractFormattedStackTrace(StackTrace trace)
        {
            StringBuilder builder = new StringBuilder(255);
            for (int i = 0; i < trace.FrameCount; i++)
            {
                StackFrame frame = trace.GetFrame(i);
                MethodBase method = frame.GetMethod();
                if (method == null)
                    continue;
                Type declaringType = method.DeclaringType;
                if (declaringType == null)
                    continue;
                string nameSpace = declaringType.Namespace;
                if (!String.IsNullOrEmpty(nameSpace))
                {
                    builder.Append(nameSpace);
                    builder.Append(".");
                }
                builder.Append(declaringType.Name);
                builder.Append(":");
                builder.Append(method.Name);
                builder.Append("(");
                ParameterInfo[] parameters = method.GetParameters();
                for (int p = 0; p < parameters.Length; p++)
                {
                    if (p != 0)
                        builder.Append(", ");
                    builder.Append(parameters[p].ParameterType.Name);
                }
                builder.Append(")");

                string fileName = frame.GetFileName();
                bool isDebugClass = declaringType.Name == "Debug" && declaringType.Namespace == "QueltEngine";
                if (fileName != null && !isDebugClass)
                {
                    builder.Append(kLocationPrefix);
                    if (fileName.StartsWith(ProjectFolder, StringComparison.Ordinal))
                        fileName = fileName.Substring(ProjectFolder.Length);
                    builder.Append(fileName);
                    builder.Append(":");
                    builder.Append(frame.GetFileLineNumber().ToString());
                    builder.Append(kLocationEnd);
                }
                builder.Append(kLineBreak);
            }
            return builder.ToString();
        }
    }
}
