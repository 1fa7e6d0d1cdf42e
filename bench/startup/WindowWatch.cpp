// Starts a program on the current X display and reports how long it takes until its first
// top-level window is mapped, and the peak resident memory of the program.
//
// Usage: bench_window_watch [--settle-ms N] [--timeout-ms N] -- PROGRAM [ARGS...]
// Prints one line: "map_ms=<milliseconds> peak_rss_kib=<KiB>". After the map the program gets
// `settle` milliseconds (default 500) to finish its first frame or quit by itself; then it is
// ended with SIGTERM. Exits 1 when the program maps no window within the time-out (default
// 30000 ms) or ends before mapping one, 2 on a usage error.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct DisplayClose {
    void operator()(Display* display) const noexcept { XCloseDisplay(display); }
};

// The _NET_WM_PID of a window, or 0 when it has none.
long windowPid(Display* display, Window window, Atom pidAtom)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
            Success &&
        data) {
        if (type == XA_CARDINAL && format == 32 && items == 1)
            pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

// Ignore errors about windows that vanish between the event and the property read.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: bench_window_watch [--settle-ms N] [--timeout-ms N] -- PROGRAM [ARGS...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    long settleMs = 500;
    long timeoutMs = 30000;
    int first = 1;
    for (; first < argc; ++first) {
        if (std::strcmp(argv[first], "--") == 0) {
            ++first;
            break;
        }
        if (first + 1 >= argc)
            return usage();
        if (std::strcmp(argv[first], "--settle-ms") == 0)
            settleMs = std::atol(argv[++first]);
        else if (std::strcmp(argv[first], "--timeout-ms") == 0)
            timeoutMs = std::atol(argv[++first]);
        else
            return usage();
    }
    if (first >= argc)
        return usage();

    std::unique_ptr<Display, DisplayClose> display(XOpenDisplay(nullptr));
    if (!display) {
        std::fprintf(stderr, "bench_window_watch: cannot open the X display\n");
        return 1;
    }
    XSetErrorHandler(&ignoreErrors);
    const Window root = DefaultRootWindow(display.get());
    const Atom pidAtom = XInternAtom(display.get(), "_NET_WM_PID", False);
    // Without a window manager every top-level window is a child of the root, so its map is
    // reported here.
    XSelectInput(display.get(), root, SubstructureNotifyMask);
    XSync(display.get(), False);

    const auto start = Clock::now();
    pid_t child = -1;
    if (posix_spawn(&child, argv[first], nullptr, nullptr, argv + first, environ) != 0) {
        std::fprintf(stderr, "bench_window_watch: cannot start %s\n", argv[first]);
        return 1;
    }

    const int xfd = ConnectionNumber(display.get());
    double mapMs = -1;
    int status = 0;
    bool exited = false;
    while (mapMs < 0) {
        while (XPending(display.get()) > 0) {
            XEvent event;
            XNextEvent(display.get(), &event);
            if (event.type != MapNotify || event.xmap.override_redirect)
                continue;
            const double at = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            // A window gone before its property could be read reports no pid: on the private
            // display the harness uses, only the program maps windows.
            const long owner = windowPid(display.get(), event.xmap.window, pidAtom);
            if (owner == child || owner == 0) {
                mapMs = at;
                break;
            }
        }
        if (mapMs >= 0)
            break;
        if (waitpid(child, &status, WNOHANG) == child) {
            exited = true;
            break;
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        if (elapsed > timeoutMs)
            break;
        pollfd pfd{xfd, POLLIN, 0};
        poll(&pfd, 1, 5);
    }

    if (!exited) {
        const auto settleEnd = Clock::now() + std::chrono::milliseconds(mapMs >= 0 ? settleMs : 0);
        while (Clock::now() < settleEnd) {
            if (waitpid(child, &status, WNOHANG) == child) {
                exited = true;
                break;
            }
            usleep(5000);
        }
    }
    rusage usage{};
    if (!exited) {
        kill(child, SIGTERM);
        wait4(child, &status, 0, &usage);
    } else {
        // The child is reaped already; its figures are in the totals of reaped children.
        getrusage(RUSAGE_CHILDREN, &usage);
    }

    if (mapMs < 0) {
        std::fprintf(stderr, "bench_window_watch: %s mapped no window\n", argv[first]);
        return 1;
    }
    std::printf("map_ms=%.1f peak_rss_kib=%ld\n", mapMs, usage.ru_maxrss);
    return 0;
}
