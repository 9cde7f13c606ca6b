// The message box process: shows one SDL message box, over the player's
// window when it names one, and prints the index of the button chosen (-1
// when the box was closed without one), or, ending with status 1, why the
// box was closed unanswered (nobody could reach it: MessageBoxWindow.h; its
// window was destroyed, or the display closed: MessageBoxDrawing.h).
// The player starts it so that its own loop goes on while the box is up
// (SDL's box waits until it is answered). It reads what to show from its
// standard input (MessageBoxRequest.h), and ends with the player: when that
// input closes, it ends its process group (the box and what SDL started for
// it).
//
// The text is fitted into a box at most the request's width by height
// pixels (without the window manager's frame), measured with the font SDL
// draws it in. Where no window manager shows the box's title, the box shows
// it above its text. The box's window is placed, given the keyboard and
// watched by a BoxWindowKeeper (MessageBoxWindow.h).

#include "PlatformDependent/Linux/MessageBoxDrawing.h"
#include "PlatformDependent/Linux/MessageBoxRequest.h"
#include "PlatformDependent/Linux/MessageBoxText.h"
#include "PlatformDependent/Linux/MessageBoxWindow.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// What SDL's X11 box is made of: its font (the font set, and the Latin-1
// font where there is no set) and the spacing of its lines (the room around
// its text: FitTextToBox).
constexpr const char* kBoxFontSet = "-*-*-medium-r-normal--*-120-*-*-*-*-*-*";
constexpr const char* kBoxFontLatin1 = "-*-*-medium-r-normal--0-120-*-*-p-0-iso8859-1";
constexpr int kLineSpacing = 2;

// Measures text as SDL's box draws it (in the locale SDL sets for it).
class BoxFont
{
public:
    BoxFont()
    {
        std::setlocale(LC_ALL, "");
        m_Display = XOpenDisplay(nullptr);
        if (m_Display == nullptr)
            return;
        char** missing = nullptr;
        int missingCount = 0;
        m_FontSet = XCreateFontSet(m_Display, kBoxFontSet, &missing, &missingCount, nullptr);
        if (missing != nullptr)
            XFreeStringList(missing);
        if (m_FontSet == nullptr)
            m_Font = XLoadQueryFont(m_Display, kBoxFontLatin1);
    }
    ~BoxFont()
    {
        if (m_FontSet != nullptr)
            XFreeFontSet(m_Display, m_FontSet);
        if (m_Font != nullptr)
            XFreeFont(m_Display, m_Font);
        if (m_Display != nullptr)
            XCloseDisplay(m_Display);
    }
    BoxFont(const BoxFont&) = delete;
    BoxFont& operator=(const BoxFont&) = delete;

    int Width(const std::string& text) const
    {
        if (m_FontSet != nullptr)
        {
            XRectangle ink, logical;
            Xutf8TextExtents(m_FontSet, text.data(), static_cast<int>(text.size()), &ink, &logical);
            return logical.width;
        }
        if (m_Font != nullptr)
            return XTextWidth(m_Font, text.data(), static_cast<int>(text.size()));
        return FallbackBoxTextWidth(text);
    }
    int LineHeight() const
    {
        if (m_FontSet != nullptr)
            return XExtentsOfFontSet(m_FontSet)->max_logical_extent.height + kLineSpacing;
        if (m_Font != nullptr)
            return m_Font->ascent + m_Font->descent + kLineSpacing;
        return kFallbackBoxLineHeight;
    }

private:
    Display* m_Display = nullptr;
    XFontSet m_FontSet = nullptr;
    XFontStruct* m_Font = nullptr;
};

// Ends this process group once the player's end of standard input closes.
void EndWithThePlayer()
{
    if (getpgrp() != getpid())
        return; // not a group of its own: nothing else to end
    std::thread(
        []
        {
            char byte = 0;
            while (true)
            {
                const ssize_t got = read(STDIN_FILENO, &byte, 1);
                if (got == 0 || (got < 0 && errno != EINTR))
                    break;
            }
            kill(0, SIGKILL);
        })
        .detach();
}
} // namespace

int main()
{
    BoxRequest request;
    std::string why;
    if (!ReadBoxRequest(STDIN_FILENO, request, why))
    {
        std::fprintf(stderr, "QueltMessageBox: what to show could not be read from its input: %s\n",
                     why.c_str());
        return 2;
    }
    EndWithThePlayer();
    // A signal ends the box as it ends any program.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    WatchBoxDrawing(request.parent);

    BoxWindowKeeper keeper;
    std::string message = request.message;
    if (!keeper.IsManaged() && !request.title.empty())
        message = request.title + "\n\n" + message;
    if (request.width > 0 && request.height > 0)
    {
        const BoxFont font;
        message = FitTextToBox(message, request.width, request.height, font.LineHeight(),
                               [&font](const std::string& text) { return font.Width(text); });
    }

    SDL_Window* parent = nullptr;
    if (request.parent != 0 && SDL_Init(SDL_INIT_VIDEO) == 0)
        parent = SDL_CreateWindowFrom(reinterpret_cast<void*>(static_cast<uintptr_t>(request.parent)));

    // The cancel button first, as the plugins list them: Escape and Return
    // both give it, the answer that changes nothing (a Return meant to
    // dismiss the rating prompt does not rate the game).
    std::vector<SDL_MessageBoxButtonData> buttons(request.buttons.size());
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        buttons[i].buttonid = static_cast<int>(i);
        buttons[i].text = request.buttons[i].c_str();
        buttons[i].flags = 0;
    }
    buttons[0].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.window = parent;
    box.title = request.title.c_str();
    box.message = message.c_str();
    box.numbuttons = static_cast<int>(buttons.size());
    box.buttons = buttons.data();
    keeper.Start(parent != nullptr ? static_cast<xcb_window_t>(request.parent) : 0, request.title,
                 ScreenRect{request.areaX, request.areaY, request.areaWidth, request.areaHeight});
    int chosen = -1;
    const bool answered = SDL_ShowMessageBox(&box, &chosen) == 0;
    const std::string closed = keeper.Finish();
    // SDL's answer wins: a button the player chose as the keeper's close
    // came is the player's. Closed without one after the keeper's close
    // reached it, the box was closed by the keeper (or by the player, just
    // as another program withdrew it: the keeper's words hold either way).
    const bool closedByKeeper = !closed.empty() && (!answered || chosen < 0);
    if (answered && !closedByKeeper)
    {
        std::printf("%d\n", chosen);
        std::fflush(stdout);
        // Nothing to tidy: the box's process ends here.
        std::_Exit(0);
    }
    const std::string unanswered = closedByKeeper ? closed : TakeBoxDrawingFailure();
    if (unanswered.empty())
    {
        std::fprintf(stderr, "%s\n", SDL_GetError());
        std::fflush(stderr);
        std::_Exit(1);
    }
    // Said instead of an answer.
    std::printf("%s\n", unanswered.c_str());
    std::fflush(stdout);
    std::_Exit(1);
}
