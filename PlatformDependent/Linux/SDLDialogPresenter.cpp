#include "PlatformDependent/Linux/SDLDialogPresenter.h"

#include "PlatformDependent/Linux/MessageBoxRequest.h"
#include "PlatformDependent/Linux/SDLLibrary.h"
#include "PlatformDependent/Linux/SDLWindowBackend.h"
#include "PlatformDependent/Linux/X11WindowState.h"
#include "PlatformDependent/iPhonePlayer/DeviceGlue.h"
#include "Runtime/Utilities/DynamicLibrary.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/socket.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace
{
// SDL_SysWMinfo as SDL2 lays it out, for its X11 window (SDL_syswm.h would
// bring Xlib's macros into every file built with this one).
struct SDLWindowSystemInfo
{
    SDL_version version;
    int subsystem;
    union
    {
        struct
        {
            void* display;
            unsigned long window;
        } x11;
        Uint8 dummy[64];
    } info;
};
constexpr int kSDLWindowSystemX11 = 2; // SDL_SYSWM_X11

// The X11 window of an SDL window; 0 when it has none.
unsigned long X11WindowOf(SDL_Window* window)
{
    using GetWindowInfo = SDL_bool (*)(SDL_Window*, SDLWindowSystemInfo*);
    static const GetWindowInfo s_GetWindowInfo = []
    {
        GetWindowInfo function = nullptr;
        DynamicLibrary("libSDL2-2.0.so.0").Resolve(function, "SDL_GetWindowWMInfo");
        return function;
    }();
    if (window == nullptr || s_GetWindowInfo == nullptr)
        return 0;
    SDLWindowSystemInfo info{};
    SDL_VERSION(&info.version);
    if (s_GetWindowInfo(window, &info) != SDL_TRUE || info.subsystem != kSDLWindowSystemX11)
        return 0;
    return info.info.x11.window;
}

std::string DefaultBoxProgram()
{
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || executable.empty())
        return SDLDialogPresenter::kBoxProgramName;
    return (executable.parent_path() / SDLDialogPresenter::kBoxProgramName).string();
}

} // namespace

SDLDialogPresenter::SDLDialogPresenter() : m_BoxProgram(DefaultBoxProgram()) {}

SDLDialogPresenter::~SDLDialogPresenter()
{
    CloseBoxes();
}

void SDLDialogPresenter::LargestBox(int screenWidth, int screenHeight, int windowWidth, int& width,
                                    int& height)
{
    // Room for a window manager's frame around the box.
    width = screenWidth - SDLWindowBackend::kFrameWidth;
    if (windowWidth > 0)
        width = std::min(width, windowWidth - SDLWindowBackend::kFrameWidth);
    height = screenHeight - SDLWindowBackend::kFrameHeight;
}

void SDLDialogPresenter::ShowChoice(const std::string& title, const std::string& message,
                                    const std::vector<std::string>& buttons,
                                    std::function<void(int)> answered)
{
    if (buttons.empty() || !SDL().loaded)
    {
        answered(0);
        return;
    }
    m_Waiting.push_back({title, message, buttons, std::move(answered)});
    ShowNext();
}

void SDLDialogPresenter::ShowNext()
{
    while (m_Box.process.pid == 0 && !m_Waiting.empty())
    {
        Request request = std::move(m_Waiting.front());
        m_Waiting.pop_front();
        if (!StartBox(request))
            request.answered(0);
    }
}

bool SDLDialogPresenter::StartBox(Request& request)
{
    // The screen the window is on, and the window.
    SDL_Rect screen{0, 0, 0, 0};
    int windowWidth = 0, windowHeight = 0;
    const int display = m_Parent != nullptr ? SDL().GetWindowDisplayIndex(m_Parent) : 0;
    int failed = 0;
    if (!CallOnWindowDisplay(
            [&] { failed = SDL().GetDisplayUsableBounds(display < 0 ? 0 : display, &screen); }) ||
        failed != 0)
        screen = SDL_Rect{0, 0, 0, 0};
    if (m_Parent != nullptr)
        SDL().GetWindowSize(m_Parent, &windowWidth, &windowHeight);
    BoxRequest box;
    if (screen.w > 0 && screen.h > 0)
    {
        LargestBox(screen.w, screen.h, windowWidth, box.width, box.height);
        box.areaX = std::max(screen.x, 0);
        box.areaY = std::max(screen.y, 0);
        box.areaWidth = screen.w;
        box.areaHeight = screen.h;
    }
    box.parent = X11WindowOf(m_Parent);
    box.title = request.title;
    box.message = request.message;
    box.buttons = request.buttons;

    // The input is a socket, so that a write to a box that has gone fails
    // rather than raise SIGPIPE.
    int answer[2] = {-1, -1}, input[2] = {-1, -1};
    if (pipe2(answer, O_CLOEXEC) != 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0)
    {
        ConsolePrintf("The dialog \"%s\" could not be shown: no pipe for it: %s\n", request.title.c_str(),
                      std::strerror(errno));
        for (int fd : {answer[0], answer[1], input[0], input[1]})
            if (fd >= 0)
                close(fd);
        return false;
    }
    // A group of its own: it and what it starts end together, and the
    // terminal's Ctrl+C reaches the player only. It ends with the player
    // by its input.
    ChildOptions options;
    options.input = input[0];
    options.output = answer[1];
    options.ownGroup = true;
    const SpawnedChild process = SpawnChild(m_BoxProgram, {}, options);
    close(input[0]);
    close(answer[1]);
    if (process.pid == 0)
    {
        close(input[1]);
        close(answer[0]);
        ConsolePrintf("The dialog \"%s\" could not be shown: %s could not be started: %s\n",
                      request.title.c_str(), PrintablePath(m_BoxProgram).c_str(),
                      std::strerror(process.error));
        return false;
    }
    fcntl(answer[0], F_SETFL, fcntl(answer[0], F_GETFL) | O_NONBLOCK);
    m_Box.process = process;
    m_Box.answer = answer[0];
    m_Box.input = input[1];
    m_Box.unsent = EncodeBoxRequest(box);
    m_Box.output.clear();
    m_Box.request = std::move(request);
    SendRequest();
    return true;
}

void SDLDialogPresenter::SendRequest()
{
    while (!m_Box.unsent.empty())
    {
        const ssize_t sent =
            send(m_Box.input, m_Box.unsent.data(), m_Box.unsent.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return; // the rest when the box has read this
        if (sent <= 0)
        {
            // The box has gone: its end says why.
            m_Box.unsent.clear();
            return;
        }
        m_Box.unsent.erase(0, static_cast<size_t>(sent));
    }
}

void SDLDialogPresenter::ReadAnswer()
{
    char buffer[64];
    while (true)
    {
        const ssize_t got = read(m_Box.answer, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        if (m_Box.output.size() < 256)
            m_Box.output.append(buffer, static_cast<size_t>(got));
    }
}

void SDLDialogPresenter::EndBox()
{
    EndChild(m_Box.process);
    close(m_Box.answer);
    close(m_Box.input);
    m_Box.answer = -1;
    m_Box.input = -1;
    m_Box.unsent.clear();
    m_Box.output.clear();
}

void SDLDialogPresenter::CloseBoxes()
{
    std::deque<Request> dropped = std::move(m_Waiting);
    m_Waiting.clear();
    if (m_Box.process.pid > 0)
    {
        dropped.push_back(std::move(m_Box.request));
        m_Box.request = Request();
        EndBox();
    }
    // The answers go unheard; what they held (the player's pause) goes now.
    dropped.clear();
}

void SDLDialogPresenter::ShowAfterFrame(std::function<void()> show)
{
    m_AfterFrame.push_back({m_Presents, std::move(show)});
}

void SDLDialogPresenter::Pump(int presents)
{
    if (m_Box.process.pid > 0)
    {
        SendRequest();
        ReadAnswer();
        int status = 0;
        std::string why;
        if (CollectChild(m_Box.process, status, why))
        {
            ReadAnswer();
            Request request = std::move(m_Box.request);
            m_Box.request = Request();
            char* end = nullptr;
            const long chosen = std::strtol(m_Box.output.c_str(), &end, 10);
            const bool answered =
                why.empty() && WIFEXITED(status) && WEXITSTATUS(status) == 0 && end != m_Box.output.c_str();
            if (!answered)
            {
                // A box that knows why it was closed unanswered says so
                // instead of an answer (a window nobody could reach, or
                // destroyed, which may have been shown: MessageBoxMain.cpp).
                const std::string said = m_Box.output.substr(0, m_Box.output.find('\n'));
                if (why.empty() && end == m_Box.output.c_str() && !said.empty())
                    ConsolePrintf("The dialog \"%s\" was closed unanswered: %s\n", request.title.c_str(),
                                  PrintableText(said, 200).c_str());
                else
                    ConsolePrintf("The dialog \"%s\" could not be shown: %s\n", request.title.c_str(),
                                  why.empty() ? ExitDescription("it", status).c_str() : why.c_str());
            }
            EndBox();
            // Closed without a button (-1): the cancel button.
            request.answered(answered && chosen >= 0 && chosen < static_cast<long>(request.buttons.size())
                                 ? static_cast<int>(chosen)
                                 : 0);
            ShowNext();
        }
    }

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
