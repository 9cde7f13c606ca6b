// The window's dialogs: one asked for while a frame is made comes up only
// once a frame begun after the request is on screen.

#include "PlatformDependent/Linux/SDLDialogPresenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
TEST(SDLDialogPresenter, ADialogComesUpOnceAFrameAfterItsRequestIsPresented)
{
    SDLDialogPresenter presenter;
    std::vector<std::string> shown;
    presenter.Pump(5);
    // Asked for while the sixth frame runs, perhaps after it drew.
    presenter.ShowAfterFrame(
        [&]
        {
            shown.push_back("first");
            // Asked for by a dialog: waits for frames of its own.
            presenter.ShowAfterFrame([&] { shown.push_back("second"); });
        });
    presenter.Pump(5);
    presenter.Pump(6);
    EXPECT_TRUE(shown.empty()) << "the frame that asked may not show the screen it asked from";
    presenter.Pump(7);
    EXPECT_EQ(shown, std::vector<std::string>{"first"});
    presenter.Pump(8);
    EXPECT_EQ(shown, std::vector<std::string>{"first"});
    presenter.Pump(9);
    EXPECT_EQ(shown, (std::vector<std::string>{"first", "second"}));
    presenter.Pump(20);
    EXPECT_EQ(shown.size(), 2u) << "each comes up once";
}
} // namespace
