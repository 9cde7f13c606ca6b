#pragma once
// The plugins' dialogs in the desktop window: SDL message boxes, modal over
// the player window, one button per choice. Prompts for text and the photo
// picker have no message box: they are cancelled, as the headless presenter
// does.

#include "PlatformDependent/NativePlugins/DialogPlugin/DialogStandIn.h"

struct SDL_Window;

class SDLDialogPresenter : public DialogPresenter
{
public:
    // The window the boxes belong to (none: they stand alone).
    void SetParentWindow(SDL_Window* window) { m_Parent = window; }

    // A box that cannot be shown is reported and answers the cancel button.
    int ChooseButton(const std::string& title, const std::string& message,
                     const std::vector<std::string>& buttons) override;

private:
    SDL_Window* m_Parent = nullptr;
};
