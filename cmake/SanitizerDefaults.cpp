// Linked into test programs of sanitizer builds.

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define QUELT_SANITIZER_LEAK_CHECK 1
#endif
#endif

#if defined(QUELT_SANITIZER_LEAK_CHECK)
#include <cstring>
#include <dlfcn.h>
#include <sanitizer/lsan_interface.h>
#include <xcb/xcb.h>
#endif

// Libraries opened at run time stay loaded to the end: the leak check at exit
// then sees the memory their globals still hold (the GL driver's), and
// reports name their frames. Exported from the program (see
// cmake/QueltTargets.cmake), it stands in for the C library's dlclose.
extern "C" int dlclose(void*)
{
    return 0;
}

// The engine reports a failed allocation and goes on with nullptr, and tests
// check exactly that, so the sanitizers' allocators must answer nullptr
// instead of aborting.
//
// The leak check finds dynamic thread-local blocks through the thread's
// vector of them like any other heap memory; the sanitizer's own record of
// them (kept by intercepting __tls_get_addr) held a damaged entry now and then
// at exit, and walking it crashed the check ("Tracer caught signal 11").
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:intercept_tls_get_addr=0";
}

// The managed runtime copies stack memory for its collector; the check of
// that copy in the memcpy interceptor is about its code, not ours.
extern "C" const char* __asan_default_suppressions()
{
    return "interceptor_via_lib:libmonoboehm-2.0.so\n";
}

// Libraries that keep what they allocated to the end of the process: the
// managed runtime (its collector's heap is out of the leak check's sight),
// D-Bus (opened by SDL for the desktop window), and GLib, fontconfig and
// JavaScriptCore (loaded with WebKitGTK for the web page view). Cairo and
// XRender draw the web page: when its display connection breaks, the call
// under way is left midway (CallOnLibraryDisplay) with what they had
// allocated for it. The player calls neither itself.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libmonoboehm-2.0.so\n"
           "leak:libdbus-1.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libfontconfig.so\n"
           "leak:libjavascriptcoregtk-4.1.so\n"
           "leak:libcairo.so\n"
           "leak:libXrender.so\n";
}

#if defined(QUELT_SANITIZER_LEAK_CHECK)
// The GL driver's unfreed X error: Mesa's X11 surface asks for the size of a
// window another program has destroyed and leaves the error that the reply
// function hands it unfreed (x11_get_drawable_info in its EGL library, Mesa
// 22). libxcb allocates every reply and error in a function that keeps no
// frame pointer, where the leak check's stacks end (it unwinds by frame
// pointers; its other unwinder deadlocks in the driver's code generator), so
// a suppression cannot tell the driver's error from a reply the player drops.
// The driver's calls of the reply function come here instead (exported from
// the program, ahead of libxcb): an error handed to the driver's EGL library
// is left out of the check, and nothing else.
extern "C" xcb_get_geometry_reply_t* xcb_get_geometry_reply(xcb_connection_t* connection,
                                                            xcb_get_geometry_cookie_t cookie,
                                                            xcb_generic_error_t** error)
{
    using Reply =
        xcb_get_geometry_reply_t* (*)(xcb_connection_t*, xcb_get_geometry_cookie_t, xcb_generic_error_t**);
    static const auto s_Library = reinterpret_cast<Reply>(dlsym(RTLD_NEXT, "xcb_get_geometry_reply"));
    if (s_Library == nullptr)
    {
        if (error != nullptr)
            *error = nullptr;
        return nullptr;
    }
    xcb_get_geometry_reply_t* reply = s_Library(connection, cookie, error);
    Dl_info caller{};
    if (reply == nullptr && error != nullptr && *error != nullptr &&
        dladdr(__builtin_return_address(0), &caller) != 0 && caller.dli_fname != nullptr &&
        std::strstr(caller.dli_fname, "/libEGL_mesa.so") != nullptr)
        __lsan_ignore_object(*error);
    return reply;
}
#endif

// The leak check prints nothing at an exit without a leak, not even which
// suppressions matched: the player's error output may be a full socket,
// which a stop leaves waiting (other processes share its flags), and the
// exit would wait there for good.
extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}

extern "C" const char* __tsan_default_options()
{
    return "allocator_may_return_null=1";
}

extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1";
}
