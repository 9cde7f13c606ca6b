#include "Runtime/Mono/MonoExceptions.h"

#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace
{
const size_t kRaiseBufferSize = 5120;

enum PendingImage
{
    kPendingCorlib,
    kPendingEngine,
};

// The exception an internal call asked for, kept as plain data until the call
// has returned (the collector does not scan thread-local storage).
struct PendingException
{
    int depth = 0;        // internal calls running on this thread
    int pendingDepth = 0; // the call that asked; 0 for none
    PendingImage image = kPendingCorlib;
    const char* nameSpace = "";
    const char* className = "";
    std::string message;
};

thread_local PendingException tPending;

void RequestException(PendingImage image, const char* nameSpace, const char* className, const char* format,
                      va_list args)
{
    char buffer[kRaiseBufferSize];
    buffer[0] = '\0';
    if (format != nullptr)
        vsnprintf(buffer, sizeof(buffer), format, args);
    if (tPending.depth == 0)
    {
        ErrorString(Format("%s.%s raised outside an internal call: %s", nameSpace, className, buffer));
        return;
    }
    tPending.pendingDepth = tPending.depth;
    tPending.image = image;
    tPending.nameSpace = nameSpace;
    tPending.className = className;
    tPending.message = buffer;
}

bool BelongsToProject(const std::string& path, const std::string& baseDirectory)
{
    return path.compare(0, baseDirectory.size(), baseDirectory) == 0 || !IsAbsoluteFilePath(path);
}
} // namespace

void LogMonoException(MonoObject* exception, int contextInstanceID, const char* prefix)
{
    std::string message = prefix ? prefix : "";
    std::string rawTrace;
    MonoManager* manager = GetMonoManagerPtr();
    MonoMethod* extract = manager ? manager->GetCommonClasses().extractStringFromExceptionInternal : nullptr;
    if (extract != nullptr && exception != nullptr)
    {
        MonoString* managedMessage = nullptr;
        MonoString* managedTrace = nullptr;
        void* args[] = {exception, &managedMessage, &managedTrace};
        MonoObject* second = nullptr;
        mono_runtime_invoke(extract, nullptr, args, &second);
        if (second != nullptr)
        {
            ErrorString(
                std::string(
                    "Couldn't extract exception string from exception (another exception of class '") +
                mono_class_get_name(mono_object_get_class(second)) +
                "' was thrown while processing the stack trace)");
            return;
        }
        message += MonoStringToStd(managedMessage);
        rawTrace = MonoStringToStd(managedTrace);
    }
    else if (exception != nullptr)
    {
        // Without the managed text extraction at least the exception's type
        // is reported.
        message += GetMonoClassFullName(mono_object_get_class(exception));
    }

    std::string processedTrace;
    std::string file;
    int line = -1;
    if (!rawTrace.empty())
    {
        processedTrace = rawTrace;
        PostprocessStackTrace(rawTrace, processedTrace);
        ExtractFileAndLineFromStackTrace(processedTrace, line, file);
    }
    EmitLogMessage(message.c_str(), processedTrace.c_str(), rawTrace.empty() ? nullptr : rawTrace.c_str(), 0,
                   file.c_str(), line, kLogModeScriptException, contextInstanceID, 0);
}

void PostprocessStackTrace(const std::string& raw, std::string& text)
{
    MonoManager* manager = GetMonoManagerPtr();
    MonoMethod* postprocess = manager ? manager->GetCommonClasses().postprocessStacktrace : nullptr;
    if (postprocess == nullptr)
        return;
    MonoBoolean strip = 1;
    void* args[] = {CreateMonoStringFromStd(raw), &strip};
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(postprocess, nullptr, args, &exception);
    if (exception != nullptr)
    {
        ConsolePrintf("Failed to postprocess stacktrace\n");
        return;
    }
    text = MonoStringToStd(reinterpret_cast<MonoString*>(result));
}

void ExtractFileAndLineFromStackTrace(const std::string& stackTrace, int& line, std::string& file)
{
    static const char kFrameStart[] = "(at ";
    const size_t frameStartLength = sizeof(kFrameStart) - 1;
    const std::string baseDirectory = GetCurrentDirectory();

    file.clear();
    line = -1;
    bool haveFirst = false;
    size_t position = 0;
    while (true)
    {
        size_t start = stackTrace.find(kFrameStart, position);
        if (start == std::string::npos)
            break;
        size_t pathStart = start + frameStartLength;
        size_t colon = stackTrace.find(':', pathStart);
        if (colon == std::string::npos)
            break;
        std::string path = stackTrace.substr(pathStart, colon - pathStart);
        int frameLine = std::atoi(stackTrace.c_str() + colon + 1);
        position = colon + 1;
        if (!haveFirst)
        {
            haveFirst = true;
            file = path;
            line = frameLine;
            if (BelongsToProject(path, baseDirectory))
                return;
        }
        else if (!IsAbsoluteFilePath(path))
        {
            file = path;
            line = frameLine;
            return;
        }
    }
}

void RaiseNullReferenceException()
{
    RaiseMonoExceptionFormatted("System", "NullReferenceException", "%s", "");
}

void RaiseNullReferenceExceptionFormatted(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    RequestException(kPendingCorlib, "System", "NullReferenceException", format, args);
    va_end(args);
}

void RaiseMonoExceptionFormatted(const char* nameSpace, const char* className, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    RequestException(kPendingCorlib, nameSpace, className, format, args);
    va_end(args);
}

void RaiseSystemException(const char* className, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    RequestException(kPendingCorlib, "System", className, format, args);
    va_end(args);
}

void RaiseQueltException(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    RequestException(kPendingEngine, "QueltEngine", "QueltException", format, args);
    va_end(args);
}

bool HasPendingMonoException()
{
    return tPending.pendingDepth != 0 && tPending.pendingDepth == tPending.depth;
}

void EnterInternalCall()
{
    ++tPending.depth;
}

// Runs in the internal-call entry after the body returned; it holds no object
// with a destructor, since raising leaves this frame without unwinding it.
void LeaveInternalCall()
{
    bool raise = HasPendingMonoException();
    --tPending.depth;
    if (!raise)
        return;
    tPending.pendingDepth = 0;

    MonoImage* image = mono_get_corlib();
    const char* nameSpace = tPending.nameSpace;
    const char* className = tPending.className;
    if (tPending.image == kPendingEngine)
    {
        MonoManager* manager = GetMonoManagerPtr();
        image = manager ? manager->GetEngineImage() : nullptr;
    }
    if (image == nullptr || mono_class_from_name(image, nameSpace, className) == nullptr)
    {
        ErrorString(Format("Exception class %s.%s couldn't be found; raising System.Exception", nameSpace,
                           className));
        image = mono_get_corlib();
        nameSpace = "System";
        className = "Exception";
    }
    MonoException* exception =
        mono_exception_from_name_msg(image, nameSpace, className, tPending.message.c_str());
    tPending.message.clear();
    mono_raise_exception(exception);
}
