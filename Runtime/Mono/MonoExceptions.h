#pragma once
// Managed exceptions: logging the ones managed code throws back at native
// code, and raising new ones from internal calls.

#include "Runtime/Mono/MonoTypes.h"

#include <string>

// Writes one exception log entry (mode 0x20104): the message (prefix in
// front), the post-processed stack trace for the scripts' log callback, the
// raw one on the console, and the file and line of the first frame that
// belongs to the project.
void LogMonoException(MonoObject* exception, int contextInstanceID = 0, const char* prefix = nullptr);

// Runs the managed stack-trace post-processing on raw; text is left as it is
// when that cannot run or fails.
void PostprocessStackTrace(const std::string& raw, std::string& text);

// The position to report from a processed stack trace: the first
// "(at <path>:<line>" frame when its path belongs to the project (starts with
// the current directory, or is relative); else the first later frame with a
// relative path; else the first frame. No frame: file empty, line -1.
void ExtractFileAndLineFromStackTrace(const std::string& stackTrace, int& line, std::string& file);

// Raising from an internal call: the body calls one of these and returns at
// once (any value); the exception is thrown into the calling script when the
// body has returned, so the body's own frames are left normally. Messages are
// cut at 5119 bytes. Outside an internal call the request is reported as an
// error and dropped.
void RaiseNullReferenceException();
void RaiseNullReferenceExceptionFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
// An exception class of the core library.
void RaiseMonoExceptionFormatted(const char* nameSpace, const char* className, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void RaiseSystemException(const char* className, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// The engine's own QueltEngine.QueltException.
void RaiseQueltException(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True when the running internal call has asked for an exception.
bool HasPendingMonoException();

// Bookkeeping of the internal-call entry (InternalCallThunk): Leave throws the
// exception the call asked for, and then does not return.
void EnterInternalCall();
void LeaveInternalCall();
