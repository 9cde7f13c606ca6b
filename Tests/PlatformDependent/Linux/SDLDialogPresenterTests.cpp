// The window's dialogs: one asked for while a frame is made comes up only
// when the shell pumps its events, after that frame was presented.

#include "PlatformDependent/Linux/SDLDialogPresenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
TEST(SDLDialogPresenter, ADialogAskedForDuringAFrameComesUpAtTheNextPump)
{
    SDLDialogPresenter presenter;
    std::vector<std::string> shown;
    presenter.ShowAfterFrame(
        [&]
        {
            shown.push_back("first");
            // Asked for by a dialog: waits for the frame after.
            presenter.ShowAfterFrame([&] { shown.push_back("second"); });
        });
    EXPECT_TRUE(shown.empty());
    presenter.Pump();
    EXPECT_EQ(shown, std::vector<std::string>{"first"});
    presenter.Pump();
    EXPECT_EQ(shown, (std::vector<std::string>{"first", "second"}));
    presenter.Pump();
    EXPECT_EQ(shown.size(), 2u) << "each runs once";
}
} // namespace
