#pragma once
// A dialog presenter that, like the window's, shows what comes after a frame
// (ShowAfterFrame) only when the test says the frame is on screen; Base
// answers the dialogs themselves.
//
//   AfterFramePresenter<ScriptedPresenter> later;
//   ScopedService<DialogPresenter> installed(&later);
//   ...                       // a dialog asked for while a frame is made
//   later.FramePresented();   // comes up now

#include "PlatformDependent/NativePlugins/DialogPlugin/DialogStandIn.h"

#include <functional>
#include <utility>
#include <vector>

template <class Base> class AfterFramePresenter : public Base
{
public:
    void ShowAfterFrame(std::function<void()> show) override { pending.push_back(std::move(show)); }
    void FramePresented()
    {
        std::vector<std::function<void()>> due;
        due.swap(pending);
        for (auto& show : due)
            show();
    }
    std::vector<std::function<void()>> pending;
};
