#pragma once
// The runtime's embedding headers, for the scripting host's .cpp files only.

#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/debug-helpers.h>
#include <mono/metadata/exception.h>
#include <mono/metadata/image.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/metadata.h>
#include <mono/metadata/mono-config.h>
#include <mono/metadata/mono-debug.h>
#include <mono/metadata/mono-gc.h>
#include <mono/metadata/object.h>
#include <mono/metadata/reflection.h>
#include <mono/metadata/threads.h>
#include <mono/metadata/tokentype.h>

// Exported by the runtime but missing from its installed headers. The
// runtime leaves the thread that starts it "GC safe" (blocking), while every
// thread it attaches later runs "GC unsafe"; a runtime function that does not
// switch the state itself aborts the process when a blocking thread meets a
// held lock inside it. StartMonoRuntime therefore moves the starting thread
// into the unsafe state for the runtime's life; blocking internal calls
// leave it and come back through the runtime's wrappers.
extern "C"
{
    void* mono_threads_enter_gc_unsafe_region(void** stackdata);
    void mono_threads_exit_gc_unsafe_region(void* cookie, void** stackdata);
    void* mono_threads_enter_gc_unsafe_region_unbalanced(void** stackdata);
    void mono_threads_exit_gc_unsafe_region_unbalanced(void* cookie, void** stackdata);
    // JIT defaults: verbosity and the optimisation set.
    int mono_parse_default_optimizations(const char* p);
    void mono_set_defaults(int verbose_level, uint32_t opts);
    // A class's static fields in its domain, at their field offsets.
    void* mono_vtable_get_static_field_data(MonoVTable* vt);
}

// Method attribute flag of static methods (ECMA-335 II.23.1.10).
inline constexpr uint32_t kMonoMethodAttributeStatic = 0x0010;
// Type attribute flag of an abstract class (class flags).
inline constexpr uint32_t kMonoTypeAttributeAbstract = 0x0080;
// Field attribute flags of static fields and of constants (ECMA-335 II.23.1.5).
inline constexpr uint32_t kMonoFieldAttributeStatic = 0x0010;
inline constexpr uint32_t kMonoFieldAttributeLiteral = 0x0040;

class MonoGCUnsafeScope
{
public:
    MonoGCUnsafeScope() { m_Cookie = mono_threads_enter_gc_unsafe_region(&m_StackData); }
    ~MonoGCUnsafeScope() { mono_threads_exit_gc_unsafe_region(m_Cookie, &m_StackData); }
    MonoGCUnsafeScope(const MonoGCUnsafeScope&) = delete;
    MonoGCUnsafeScope& operator=(const MonoGCUnsafeScope&) = delete;

private:
    void* m_StackData = nullptr;
    void* m_Cookie = nullptr;
};
