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
    m_AfterFrame.push_back({m_Presents, std::move(show)});
}

void SDLDialogPresenter::Pump(int presents)
{
    m_Presents = presents;
    // A request made while a frame runs may come after that frame has drawn
    // (a scene's first start): the frame after it is the first sure to show
    // what the request was made from. A dialog asked for by a dialog waits
    // for frames of its own.
    std::vector<AfterFrame> due;
    for (auto it = m_AfterFrame.begin(); it != m_AfterFrame.end();)
        if (presents - it->presents >= 2)
        {
            due.push_back(std::move(*it));
            it = m_AfterFrame.erase(it);
        }
        else
            ++it;
    for (AfterFrame& request : due)
        request.show();
#if QUELT_HAVE_WEBKIT
    m_WebPage.Pump();
#endif
}
