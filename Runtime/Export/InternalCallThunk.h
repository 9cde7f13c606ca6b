#pragma once
// The entry the runtime calls for an internal call: it runs the native body
// and then throws the managed exception the body asked for, if any
// (RaiseQueltException and friends). The body's frames are gone by then, so
// its destructors have run; this entry itself holds only trivial values.

#include "Runtime/Mono/MonoExceptions.h"

#include <type_traits>

template <auto Body> struct InternalCallThunk;

template <typename Result, typename... Args, Result (*Body)(Args...)> struct InternalCallThunk<Body>
{
    static_assert(std::is_void_v<Result> || std::is_trivially_destructible_v<Result>,
                  "internal calls return plain values");

    static Result Call(Args... args)
    {
        EnterInternalCall();
        if constexpr (std::is_void_v<Result>)
        {
            Body(args...);
            LeaveInternalCall();
        }
        else
        {
            Result result = Body(args...);
            LeaveInternalCall();
            return result;
        }
    }

    static const void* Address() { return reinterpret_cast<const void*>(&Call); }
};
