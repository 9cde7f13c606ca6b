#include "PlatformDependent/Linux/MessageBoxDrawing.h"

#include "PlatformDependent/Linux/X11ErrorText.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
pid_t gBoxProcess = 0;           // the box process; any other is SDL's drawing process
unsigned long gParentWindow = 0; // the player's window
// The drawing process writes why it ended here; the box process reads it.
int gDrawingFailure[2] = {-1, -1};
std::atomic<bool> gErrorSaid{false};
// The window SDL withdraws as its box ends, in memory the box process and
// the drawing process share.
std::atomic<uint32_t>* gEndingBoxWindow = nullptr;

void WriteWhole(int fd, const char* text)
{
    size_t left = std::strlen(text);
    while (left > 0)
    {
        const ssize_t written = write(fd, text, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        left -= static_cast<size_t>(written);
    }
}

// The drawing process tells the box process why, the box process says it
// itself; either ends at once (nothing of the libraries' is torn down).
[[noreturn]] void EndUnanswered(const char* why)
{
    if (getpid() == gBoxProcess)
    {
        WriteWhole(STDOUT_FILENO, why);
        WriteWhole(STDOUT_FILENO, "\n");
    }
    else
        WriteWhole(gDrawingFailure[1], why);
    _exit(1);
}

int OnBoxXError(Display* display, XErrorEvent* error)
{
    // SDL withdraws and destroys the window once its box has its answer.
    const bool boxEnding = error->request_code == X_UnmapWindow || error->request_code == X_DestroyWindow;
    if (getpid() != gBoxProcess && IsGoneDrawableError(*error) && error->resourceid != gParentWindow &&
        !boxEnding)
        EndUnanswered("its window was destroyed by another program");
    if (!gErrorSaid.exchange(true))
    {
        char text[160] = "", line[320] = "";
        XGetErrorText(display, error->error_code, text, sizeof(text));
        DescribeXError(*error, text, line, sizeof(line));
        WriteWhole(STDERR_FILENO, "QueltMessageBox: an error of the X server, passed over: ");
        WriteWhole(STDERR_FILENO, line);
        WriteWhole(STDERR_FILENO, "\n");
    }
    return 0;
}

int OnBoxXIOError(Display*)
{
    EndUnanswered("its display closed");
}
} // namespace

void WatchBoxDrawing(unsigned long parent)
{
    gBoxProcess = getpid();
    gParentWindow = parent;
    void* shared = mmap(nullptr, sizeof(std::atomic<uint32_t>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared != MAP_FAILED)
        gEndingBoxWindow = new (shared) std::atomic<uint32_t>(0);
    if (pipe2(gDrawingFailure, O_CLOEXEC) == 0)
        fcntl(gDrawingFailure[0], F_SETFL, fcntl(gDrawingFailure[0], F_GETFL) | O_NONBLOCK);
    XSetErrorHandler(&OnBoxXError);
    XSetIOErrorHandler(&OnBoxXIOError);
}

std::string TakeBoxDrawingFailure()
{
    // The drawing process has ended: what it wrote is there.
    std::string why;
    char buffer[256];
    ssize_t got = 0;
    while (gDrawingFailure[0] >= 0 &&
           ((got = read(gDrawingFailure[0], buffer, sizeof(buffer))) > 0 || (got < 0 && errno == EINTR)))
        if (got > 0 && why.size() < 1024)
            why.append(buffer, static_cast<size_t>(got));
    return why;
}

bool IsWithdrawnAsItsBoxEnds(unsigned long window)
{
    return gEndingBoxWindow != nullptr && window != 0 && gEndingBoxWindow->load() == window;
}

// SDL's, in the drawing process, as its box ends: noted before the X
// library's own withdraws the window.
extern "C" Status XWithdrawWindow(Display* display, Window window, int screen)
{
    using Withdraw = Status (*)(Display*, Window, int);
    static const Withdraw s_Withdraw = reinterpret_cast<Withdraw>(dlsym(RTLD_NEXT, "XWithdrawWindow"));
    if (gEndingBoxWindow != nullptr)
        gEndingBoxWindow->store(static_cast<uint32_t>(window));
    return s_Withdraw != nullptr ? s_Withdraw(display, window, screen) : 0;
}
