// Linked into test programs of sanitizer builds. The engine reports a failed
// allocation and goes on with nullptr, and tests check exactly that, so the
// sanitizers' allocators must answer nullptr instead of aborting.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

extern "C" const char* __tsan_default_options()
{
    return "allocator_may_return_null=1";
}

extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1";
}
