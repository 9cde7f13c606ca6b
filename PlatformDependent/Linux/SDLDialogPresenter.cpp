#include "PlatformDependent/Linux/SDLDialogPresenter.h"

#include "PlatformDependent/Linux/SDLLibrary.h"
#include "PlatformDependent/iPhonePlayer/DeviceGlue.h"
#include "Runtime/Utilities/LogAssert.h"

int SDLDialogPresenter::ChooseButton(const std::string& title, const std::string& message,
                                     const std::vector<std::string>& buttons)
{
    if (buttons.empty())
        return 0;
    if (!SDL().loaded)
        return 0;
    // The cancel button first, as the plugin lists them; Escape cancels and
    // Return picks the button after it (the only one of an alert).
    std::vector<SDL_MessageBoxButtonData> data(buttons.size());
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        data[i].buttonid = static_cast<int>(i);
        data[i].text = buttons[i].c_str();
        data[i].flags = 0;
    }
    data[0].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    data[buttons.size() > 1 ? 1 : 0].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.window = m_Parent;
    box.title = title.c_str();
    box.message = message.c_str();
    box.numbuttons = static_cast<int>(data.size());
    box.buttons = data.data();
    int chosen = -1;
    if (SDL().ShowMessageBox(&box, &chosen) != 0)
    {
        ErrorString(Format("The dialog \"%s\" could not be shown: %s", title.c_str(), SDL().GetError()));
        return 0;
    }
    // Closing the box without a button is the cancel button.
    return chosen >= 0 && chosen < static_cast<int>(buttons.size()) ? chosen : 0;
}

bool SDLDialogPresenter::ShowWebPage(const std::string& url, std::function<void()> closed)
{
#if QUELT_HAVE_WEBKIT
    if (m_WebPage.Load(url, std::move(closed)))
        return true;
#endif
    ConsolePrintf("The page opens in the desktop's browser instead: %s\n", url.c_str());
    OpenURL(url);
    return false;
}

void SDLDialogPresenter::ShowAfterFrame(std::function<void()> show)
{
    m_AfterFrame.push_back(std::move(show));
}

void SDLDialogPresenter::Pump()
{
    // A dialog may ask for another: that one waits for the next frame.
    std::vector<std::function<void()>> due;
    due.swap(m_AfterFrame);
    for (std::function<void()>& show : due)
        show();
#if QUELT_HAVE_WEBKIT
    m_WebPage.Pump();
#endif
}
