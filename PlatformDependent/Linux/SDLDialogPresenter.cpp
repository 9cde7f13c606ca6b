#include "PlatformDependent/Linux/SDLDialogPresenter.h"

#include "PlatformDependent/Linux/SDLLibrary.h"
#include "PlatformDependent/Linux/SDLWindowBackend.h"
#include "PlatformDependent/iPhonePlayer/DeviceGlue.h"
#include "Runtime/Utilities/DynamicLibrary.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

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

std::string BoxEnding(int status)
{
    if (WIFSIGNALED(status))
        return Format("it was ended by signal %d", WTERMSIG(status));
    return Format("it ended with status %d", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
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
    while (m_Box.process == 0 && !m_Waiting.empty())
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
    if (SDL().GetDisplayUsableBounds(display < 0 ? 0 : display, &screen) != 0)
        screen = SDL_Rect{0, 0, 0, 0};
    if (m_Parent != nullptr)
        SDL().GetWindowSize(m_Parent, &windowWidth, &windowHeight);
    std::vector<std::string> arguments = {m_BoxProgram};
    if (screen.w > 0 && screen.h > 0)
    {
        int width = 0, height = 0;
        LargestBox(screen.w, screen.h, windowWidth, width, height);
        arguments.insert(arguments.end(),
                         {"--width", std::to_string(width), "--height", std::to_string(height)});
    }
    if (const unsigned long parent = X11WindowOf(m_Parent))
        arguments.insert(arguments.end(), {"--parent", std::to_string(parent)});
    arguments.insert(arguments.end(), {"--title", request.title, "--message", request.message});
    for (const std::string& button : request.buttons)
        arguments.insert(arguments.end(), {"--button", button});
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int answer[2] = {-1, -1}, life[2] = {-1, -1};
    if (pipe2(answer, O_CLOEXEC) != 0 || pipe2(life, O_CLOEXEC) != 0)
    {
        ErrorString(Format("The dialog \"%s\" could not be shown: no pipe for it: %s", request.title.c_str(),
                           std::strerror(errno)));
        for (int fd : {answer[0], answer[1], life[0], life[1]})
            if (fd >= 0)
                close(fd);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, life[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, answer[1], STDOUT_FILENO);
    // A group of its own: it and what it starts end together, and the
    // terminal's Ctrl+C reaches the player only.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, handled;
    sigemptyset(&none);
    sigemptyset(&handled);
    sigaddset(&handled, SIGINT);
    sigaddset(&handled, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &handled);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t process = 0;
    const int started =
        posix_spawn(&process, m_BoxProgram.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(life[0]);
    close(answer[1]);
    if (started != 0)
    {
        close(life[1]);
        close(answer[0]);
        ErrorString(Format("The dialog \"%s\" could not be shown: %s could not be started: %s",
                           request.title.c_str(), m_BoxProgram.c_str(), std::strerror(started)));
        return false;
    }
    fcntl(answer[0], F_SETFL, fcntl(answer[0], F_GETFL) | O_NONBLOCK);
    m_Box.process = process;
    m_Box.answer = answer[0];
    m_Box.life = life[1];
    m_Box.output.clear();
    m_Box.request = std::move(request);
    return true;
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
    close(m_Box.answer);
    close(m_Box.life);
    m_Box.process = 0;
    m_Box.answer = -1;
    m_Box.life = -1;
    m_Box.output.clear();
}

void SDLDialogPresenter::CloseBoxes()
{
    std::deque<Request> dropped = std::move(m_Waiting);
    m_Waiting.clear();
    if (m_Box.process > 0)
    {
        kill(-m_Box.process, SIGKILL);
        int status = 0;
        while (waitpid(m_Box.process, &status, 0) < 0 && errno == EINTR)
        {
        }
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
    if (m_Box.process > 0)
    {
        ReadAnswer();
        int status = 0;
        const pid_t done = waitpid(m_Box.process, &status, WNOHANG);
        if (done == m_Box.process || (done < 0 && errno != EINTR))
        {
            ReadAnswer();
            Request request = std::move(m_Box.request);
            m_Box.request = Request();
            char* end = nullptr;
            const long chosen = std::strtol(m_Box.output.c_str(), &end, 10);
            const bool answered = done == m_Box.process && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                                  end != m_Box.output.c_str();
            if (!answered)
                ErrorString(Format("The dialog \"%s\" could not be shown: %s", request.title.c_str(),
                                   done == m_Box.process ? BoxEnding(status).c_str() : std::strerror(errno)));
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
