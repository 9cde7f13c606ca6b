/*
 * Carries exceptions across the border between managed and native code in both directions. An
 * exception caught from a script is turned into text by a managed helper, its trace is
 * post-processed, a source position is picked from the result, and one log entry is emitted. In
 * the other direction the raise functions format a message and throw a C++ exception, which
 * SetPendingManagedExceptionFromCaught later converts into this thread's pending managed
 * exception. That conversion has to run inside a catch handler, because it rethrows the current
 * exception to learn its type.
 */
#include "Runtime/Mono/MonoExceptions.h"

#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

namespace
{
const size_t kRaiseBufferSize = 5120;

enum ExceptionImage
{
    kImageCorlib,
    kImageEngine,
};

// What a raise throws out of the body; the thunk turns it into the managed
// exception (SetPendingManagedExceptionFromCaught).
struct RaisedManagedException
{
    ExceptionImage image;
    // Both names are kept as bare pointers while the stack unwinds, so they must outlive the body
    // that raised, as string literals do. The message is copied for that reason.
    const char* nameSpace;
    const char* className;
    std::string message;
};

// Drops a UTF-8 sequence that a cut at length left incomplete, so that the
// runtime accepts the text.
void TrimPartialUtf8Sequence(char* text, size_t length)
{
    // Walks back over continuation bytes to the lead byte. If a cut at 5119 leaves E2 82 at the
    // end, lead stops at 5118, the lead byte E2 needs 3 bytes, 2 are there, and the text is ended
    // at index 5117.
    size_t lead = length;
    while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80)
        --lead;
    if (lead == 0)
        return;
    unsigned char first = static_cast<unsigned char>(text[lead - 1]);
    size_t needed = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    if (length - (lead - 1) < needed)
        text[lead - 1] = '\0';
}

void Raise(ExceptionImage image, const char* nameSpace, const char* className, const char* format,
           va_list args)
{
    char buffer[kRaiseBufferSize];
    buffer[0] = '\0';
    // vsnprintf returns the length the whole text would have had, so a result of at least the
    // buffer size means that it was cut, possibly within a character.
    if (format != nullptr &&
        vsnprintf(buffer, sizeof(buffer), format, args) >= static_cast<int>(sizeof(buffer)))
        TrimPartialUtf8Sequence(buffer, sizeof(buffer) - 1);
    // Without a thunk around the call nothing would catch the throw, so the request is reported
    // and control goes back to the caller.
    if (!InternalCallScope::IsInside())
    {
        ErrorString(Format("%s.%s raised outside an internal call: %s", nameSpace, className, buffer));
        return;
    }
    throw RaisedManagedException{image, nameSpace, className, buffer};
}

// Sets the exception of that class (System.Exception, reported, when the
// class does not exist) as this thread's pending managed exception.
void SetPendingManagedException(ExceptionImage which, const char* nameSpace, const char* className,
                                const char* message)
{
    // A blocking call's thunk runs outside the runtime's managed state.
    MonoGCUnsafeScope unsafeRegion;
    MonoImage* image = mono_get_corlib();
    if (which == kImageEngine)
    {
        MonoManager* manager = GetMonoManagerPtr();
        image = manager ? manager->GetEngineImage() : nullptr;
    }
    // The class is looked up before the exception is made, so a missing engine image or a
    // misspelled name still ends in a managed exception.
    if (image == nullptr || mono_class_from_name(image, nameSpace, className) == nullptr)
    {
        ErrorString(Format("Exception class %s.%s couldn't be found; raising System.Exception", nameSpace,
                           className));
        image = mono_get_corlib();
        nameSpace = "System";
        className = "Exception";
    }
    MonoException* exception = mono_exception_from_name_msg(image, nameSpace, className, message);
    if (exception == nullptr) // the text is not valid UTF-8: the class's own message
        exception = mono_exception_from_name_msg(image, nameSpace, className, nullptr);
    // The second argument lets this exception replace one that is already pending on the thread.
    mono_runtime_set_pending_exception(exception, 1);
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
        // The managed method takes the exception itself and two by-reference strings, so the
        // addresses of the local string pointers are passed for it to fill.
        void* args[] = {exception, &managedMessage, &managedTrace};
        MonoObject* second = nullptr;
        mono_runtime_invoke(extract, nullptr, args, &second);
        // The helper can throw as well. That second exception is named by class alone, since
        // extracting its text would go through the same failing method.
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
        // The raw trace is the starting value because PostprocessStackTrace leaves its output
        // untouched when it cannot run.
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
    // A managed string is passed as the object itself, a boolean as the address of its value.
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
    // For frames "(at /lib/A.cs:10)" and "(at Assets/B.cs:22)" in a project elsewhere, the first
    // is remembered, then the relative path of the second wins and gives Assets/B.cs and 22.
    // Without the second frame the result stays /lib/A.cs and 10.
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
        // Searching on from behind the colon makes the loop advance with each frame it handles.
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
    // The message is an empty string, not null, so the class's own default text is not requested.
    RaiseMonoExceptionFormatted("System", "NullReferenceException", "%s", "");
}

void RaiseNullReferenceExceptionFormatted(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Raise(kImageCorlib, "System", "NullReferenceException", format, args);
    va_end(args);
}

void RaiseMonoExceptionFormatted(const char* nameSpace, const char* className, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Raise(kImageCorlib, nameSpace, className, format, args);
    va_end(args);
}

void RaiseSystemException(const char* className, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Raise(kImageCorlib, "System", className, format, args);
    va_end(args);
}

void RaiseQueltException(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Raise(kImageEngine, "QueltEngine", "QueltException", format, args);
    va_end(args);
}

void SetPendingManagedExceptionFromCaught() noexcept
{
    try
    {
        // Rethrowing lets the handlers below sort the exception by type. With no exception in
        // flight this statement would terminate the process.
        throw;
    }
    catch (const RaisedManagedException& raised)
    {
        SetPendingManagedException(raised.image, raised.nameSpace, raised.className, raised.message.c_str());
    }
    catch (const std::bad_alloc&)
    {
        // This handler must stand before the one for std::exception, from which bad_alloc derives.
        // The null message selects the class's own text.
        SetPendingManagedException(kImageCorlib, "System", "OutOfMemoryException", nullptr);
    }
    catch (const std::exception& exception)
    {
        SetPendingManagedException(kImageCorlib, "System", "Exception", exception.what());
    }
    catch (...)
    {
        SetPendingManagedException(kImageCorlib, "System", "Exception", "Unknown native exception");
    }
}
