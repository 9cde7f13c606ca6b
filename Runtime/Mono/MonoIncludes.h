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

// Exported by the runtime but missing from its installed headers. A thread
// that runs native code is "GC safe" as far as the runtime is concerned; the
// few entry points that reach the collector directly (a forced collection,
// finalising the domain) must be called from a "GC unsafe" region, which the
// runtime's other entry points open for themselves.
extern "C"
{
    void* mono_threads_enter_gc_unsafe_region(void** stackdata);
    void mono_threads_exit_gc_unsafe_region(void* cookie, void** stackdata);
    // JIT defaults: verbosity and the optimisation set.
    int mono_parse_default_optimizations(const char* p);
    void mono_set_defaults(int verbose_level, uint32_t opts);
}

// Method attribute flag of static methods (ECMA-335 II.23.1.10).
inline constexpr uint32_t kMonoMethodAttributeStatic = 0x0010;
// Type attribute flag of an abstract class (class flags).
inline constexpr uint32_t kMonoTypeAttributeAbstract = 0x0080;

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
