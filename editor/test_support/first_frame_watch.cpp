/*
 * Polls the X server for one process's window and notes when it is mapped and when it first shows
 * something other than black. Each pass of the loop looks up the window until it is found, then
 * checks that it is viewable, then samples its pixels, so a later step runs only once the earlier
 * ones hold. Window ids and attributes can go stale between requests, so an Xlib error handler
 * that ignores errors stays installed for the whole loop.
 */
#include "editor/test_support/first_frame_watch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <thread>

namespace test_support {

namespace {

// The top-level window whose _NET_WM_PID is `pid`, or 0.
Window window_of(Display* display, pid_t pid) {
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
        return 0;
    }
    Window found = 0;
    for (unsigned int k = 0; k < count && found == 0; ++k) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* value = nullptr;
        // A length of 1 asks for a single 32-bit unit, enough for a process id. A window without
        // the property still answers Success but leaves the value null, hence both checks.
        if (XGetWindowProperty(display, children[k], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                               &items, &after, &value) == Success &&
            value != nullptr) {
            // Xlib hands 32-bit items as longs.
            if (items == 1 && format == 32 && static_cast<pid_t>(*reinterpret_cast<long*>(value)) == pid) {
                found = children[k];
            }
            XFree(value);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

bool is_mapped(Display* display, Window window, XWindowAttributes& attributes) {
    return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// Whether a pixel of three rows across the window (a quarter, half and
// three quarters down) is not black: a frame fills the whole window.
bool shows_a_frame(Display* display, Window window, const XWindowAttributes& attributes) {
    // A window 800 pixels high is read at rows 200, 400 and 600; one-row images cost far less than
    // the whole window.
    for (int quarter = 1; quarter <= 3; ++quarter) {
        XImage* row = XGetImage(display, window, 0, attributes.height * quarter / 4,
                                static_cast<unsigned>(attributes.width), 1, AllPlanes, ZPixmap);
        if (row == nullptr) {
            continue;
        }
        bool lit = false;
        for (int x = 0; x < row->width && !lit; ++x) {
            // The mask keeps the low 24 bits, so a set top byte does not make a black pixel count
            // as lit.
            lit = (XGetPixel(row, x, 0) & 0xFFFFFF) != 0;
        }
        XDestroyImage(row);
        if (lit) {
            return true;
        }
    }
    return false;
}

// A window that went away between two requests is no error of the watch.
int ignore_errors(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

FirstFrameWatch watch_first_frame(pid_t pid, const std::function<bool()>& running,
                                  std::chrono::steady_clock::time_point limit) {
    FirstFrameWatch watch;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        watch.error = "no X display (DISPLAY)";
        return watch;
    }
    // Xlib's default handler ends the process on a protocol error. The handler is process-wide, so
    // the former one is put back after the loop.
    const auto previous = XSetErrorHandler(ignore_errors);
    while (!watch.shown && running() && std::chrono::steady_clock::now() < limit) {
        if (watch.window == 0) {
            watch.window = window_of(display, pid);
        }
        XWindowAttributes attributes{};
        if (watch.window != 0 && is_mapped(display, watch.window, attributes)) {
            // Set only once, so later passes keep the time of the first viewable look.
            if (!watch.mapped) {
                watch.mapped = std::chrono::steady_clock::now();
            }
            if (shows_a_frame(display, watch.window, attributes)) {
                watch.shown = std::chrono::steady_clock::now();
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return watch;
}

} // namespace test_support
