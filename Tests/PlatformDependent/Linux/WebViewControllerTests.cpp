#if QUELT_HAVE_WEBKIT
#include "PlatformDependent/Linux/WebViewController.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/DynamicLibrary.h"
#include "Tests/PlatformDependent/Linux/VirtualDisplay.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/InOwnProcess.h"

#include <gtest/gtest.h>

namespace
{
TEST(WebViewController, TheErrorPageShowsTheReasonInRedAsText)
{
    EXPECT_EQ(WebViewController::ErrorPage("Could not connect to 127.0.0.1"),
              "<html><center><font size=+5 color='red'>An error occurred:<br>Could not connect to 127.0.0.1"
              "</font></center></html>");
    const std::string page = WebViewController::ErrorPage("<script>alert('x')</script> & \"more\"");
    EXPECT_EQ(page.find("<script>"), std::string::npos) << "the reason is text, never markup";
    EXPECT_NE(page.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;more&quot;"),
              std::string::npos)
        << page;
}
// In a window: a page that cannot be loaded (a file that does not exist)
// shows the error page; the Close button takes the window away and tells the
// caller once.
TEST(WebViewController, AFailedLoadShowsTheErrorPageAndCloseTellsTheCallerOnce)
{
    InOwnProcess(
        []
        {
            VirtualDisplay display;
            ASSERT_TRUE(display.IsRunning()) << "Xvfb did not start (tools/setup.sh installs it)";
            {
                DynamicLibrary library(WebViewController::kLibraryName);
                ASSERT_TRUE(library.IsComplete())
                    << "WebKitGTK is not installed (tools/setup.sh installs it): " << library.GetError();
            }
            ConsoleCapture console;
            WebViewController page;
            int closed = 0;
            // The library is here: a view that cannot be shown is a fault.
            ASSERT_TRUE(page.Load("file:///nonexistent/quelt-test-page.html", [&] { ++closed; }))
                << console.Text();
            EXPECT_TRUE(page.IsShown());
            for (int i = 0; i < 600 && !page.HasFailed(); ++i)
            {
                page.Pump();
                Thread::Sleep(0.05);
            }
            EXPECT_TRUE(page.HasFailed()) << "the missing page shows the error page";
            for (int i = 0; i < 20; ++i) // the error page is drawn
            {
                page.Pump();
                Thread::Sleep(0.05);
            }
            EXPECT_TRUE(page.IsShown());
            EXPECT_EQ(closed, 0);
            page.Action();
            page.Action();
            EXPECT_FALSE(page.IsShown());
            EXPECT_EQ(closed, 1);
        });
}
} // namespace
#endif
