// The sanitizer trees' leak check at the end of a program (the player's and
// the test programs'): what the X library allocated for the program and the
// program dropped is reported, however the library's frames end the stack.
// The one X error it leaves out, the GL driver's for a destroyed window's size
// (cmake/SanitizerDefaults.cpp), shows in the player's run whose window
// another program destroys (PlayerProcessTests.cpp).

#include "Tests/TestSupport/InOwnProcess.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <thread>
#include <xcb/xcb.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define QUELT_LEAK_CHECK_TESTED 1
#endif
#endif

namespace
{
// A reply of 32 bytes that the program drops, in a process of its own whose
// end runs the check: reported, its stack from malloc into libxcb, and the
// process ends with the sanitizer's status.
TEST(LeakCheck, AnXReplyTheProgramDropsIsReported)
{
#if !defined(QUELT_LEAK_CHECK_TESTED)
    GTEST_SKIP() << "this build has no leak check";
#else
    InOwnProcess(
        []
        {
            VirtualDisplay display;
            ASSERT_TRUE(display.IsRunning()) << "set-up: Xvfb did not start";
            // On a thread of its own, whose stack goes with it: no copy of
            // the pointer is left where the check looks.
            std::thread drop(
                []
                {
                    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
                    if (xcb_connection_has_error(connection) != 0)
                        ADD_FAILURE() << "set-up: no connection to the display";
                    else
                    {
                        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
                        EXPECT_NE(xcb_get_geometry_reply(connection,
                                                         xcb_get_geometry(connection, screen->root), nullptr),
                                  nullptr)
                            << "set-up: the root window's geometry did not come";
                    }
                    xcb_disconnect(connection);
                });
            drop.join();
        },
        1,
        "Direct leak of 32 byte\\(s\\) in 1 object\\(s\\) allocated from:\n[^\n]*malloc[^\n]*\n[^\n]*libxcb");
#endif
}
} // namespace

#undef QUELT_LEAK_CHECK_TESTED
