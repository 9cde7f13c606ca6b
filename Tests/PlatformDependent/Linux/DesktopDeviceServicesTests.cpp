#include "PlatformDependent/Linux/DesktopDeviceServices.h"
#include "Tests/TestSupport/ConsoleCapture.h"

#include <gtest/gtest.h>

namespace
{
TEST(DesktopDeviceServices, AMissingOpenerIsNamedAndTheLinkIsNotLost)
{
    ConsoleCapture console;
    {
        DesktopDeviceServices missing("quelt-test-no-such-opener");
        missing.OpenURL("https://example.com/help");
    }
    EXPECT_TRUE(console.Contains("quelt-test-no-such-opener was not found")) << console.Text();
    EXPECT_TRUE(console.Contains("xdg-utils"));
    EXPECT_TRUE(console.Contains("not opened: https://example.com/help"));

    ConsoleCapture quiet;
    {
        DesktopDeviceServices present("true");
        present.OpenURL("https://example.com/help");
    }
    EXPECT_EQ(quiet.Text(), "") << "an opener that runs says nothing";
}
} // namespace
