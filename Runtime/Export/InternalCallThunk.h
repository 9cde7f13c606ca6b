#pragma once
// The entry the runtime calls for an internal call. It runs the native body
// inside an InternalCallScope and catches every C++ exception the body lets
// out: a raise (RaiseQueltException and friends) or any other. The caught
// exception becomes the thread's pending managed exception, which the runtime
// throws into the calling script when this entry returns; the result is then
// a zero value that nobody reads. No C++ exception passes into the runtime.

#include "Runtime/Mono/MonoExceptions.h"

#include <type_traits>

template <auto Body> struct InternalCallThunk;

template <typename Result, typename... Args, Result (*Body)(Args...)> struct InternalCallThunk<Body>
{
    static_assert(std::is_void_v<Result> || std::is_trivially_destructible_v<Result>,
                  "internal calls return plain values");

    static Result Call(Args... args) noexcept
    {
        InternalCallScope scope;
        try
        {
            return Body(args...);
        }
        catch (...)
        {
            SetPendingManagedExceptionFromCaught();
        }
        return Result();
    }

    static const void* Address() { return reinterpret_cast<const void*>(&Call); }
};
