#include "editor/ui/platform/window_gestures.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

namespace editor::ui {

namespace {

// SDL loads libX11 itself; the few calls needed here are looked up in that
// loaded copy rather than linking the program against it a second time.
struct X11Calls {
    Atom (*intern_atom)(Display*, const char*, Bool) = nullptr;
    int (*ungrab_pointer)(Display*, Time) = nullptr;
    Status (*send_event)(Display*, Window, Bool, long, XEvent*) = nullptr;
    int (*flush)(Display*) = nullptr;
    Window (*default_root_window)(Display*) = nullptr;
    Bool (*query_pointer)(Display*, Window, Window*, Window*, int*, int*, int*, int*,
                          unsigned int*) = nullptr;

    bool complete() const {
        return intern_atom != nullptr && ungrab_pointer != nullptr && send_event != nullptr &&
               flush != nullptr && default_root_window != nullptr && query_pointer != nullptr;
    }
};

const X11Calls& x11_calls() {
    static const X11Calls calls = [] {
        X11Calls found;
        void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (library == nullptr) {
            return found;
        }
        found.intern_atom = reinterpret_cast<decltype(found.intern_atom)>(dlsym(library, "XInternAtom"));
        found.ungrab_pointer =
            reinterpret_cast<decltype(found.ungrab_pointer)>(dlsym(library, "XUngrabPointer"));
        found.send_event = reinterpret_cast<decltype(found.send_event)>(dlsym(library, "XSendEvent"));
        found.flush = reinterpret_cast<decltype(found.flush)>(dlsym(library, "XFlush"));
        found.default_root_window =
            reinterpret_cast<decltype(found.default_root_window)>(dlsym(library, "XDefaultRootWindow"));
        found.query_pointer =
            reinterpret_cast<decltype(found.query_pointer)>(dlsym(library, "XQueryPointer"));
        return found; // the library stays loaded with SDL's video system
    }();
    return calls;
}

constexpr long kMoveResizeMove = 8; // _NET_WM_MOVERESIZE_MOVE
constexpr long kSourceApplication = 1;

} // namespace

bool start_window_move(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    const X11Calls& x11 = x11_calls();
    if (!x11.complete()) {
        return false;
    }
    Display* display = info.info.x11.display;
    // The pointer as the server has it now, not as the frame saw it: a frame
    // that comes late (a busy machine, a quick flick) may ask after the button
    // went up, and a window manager asked to move the window for a button
    // that is up waits for its release, holding the pointer until the next
    // click. The press then ended as a click: the toolkit takes its release.
    Window root = 0;
    Window child = 0;
    int x = 0;
    int y = 0;
    int window_x = 0;
    int window_y = 0;
    unsigned int buttons = 0;
    if (!x11.query_pointer(display, x11.default_root_window(display), &root, &child, &x, &y, &window_x,
                           &window_y, &buttons) ||
        (buttons & Button1Mask) == 0) {
        return false;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = info.info.x11.window;
    event.xclient.message_type = x11.intern_atom(display, "_NET_WM_MOVERESIZE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = x;
    event.xclient.data.l[1] = y;
    event.xclient.data.l[2] = kMoveResizeMove;
    event.xclient.data.l[3] = Button1;
    event.xclient.data.l[4] = kSourceApplication;
    // The press gave this client an implicit grab; the window manager can
    // take the pointer only once it is released.
    x11.ungrab_pointer(display, CurrentTime);
    x11.send_event(display, x11.default_root_window(display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // The window manager takes the button's release; without one of its own
    // SDL would hold the button down and drop the next press.
    XEvent release{};
    release.xbutton.type = ButtonRelease;
    release.xbutton.window = info.info.x11.window;
    release.xbutton.root = x11.default_root_window(display);
    release.xbutton.button = Button1;
    release.xbutton.same_screen = True;
    release.xbutton.x_root = x;
    release.xbutton.y_root = y;
    x11.send_event(display, info.info.x11.window, False, ButtonReleaseMask, &release);
    x11.flush(display);
    return true;
}

} // namespace editor::ui
