// SPDX-License-Identifier: MIT
// A window manager as small as one can be, for the tests: it takes the screen's
// map requests, and for the first top-level window that asks to be mapped it
// prints what a window manager or a dock reads at that moment:
//   first map: NAME CLASS ICON-VALUES
// NAME and CLASS from WM_CLASS ("-" when unset), ICON-VALUES the length of
// _NET_WM_ICON (0 when unset). It prints "ready" once it manages the screen,
// then maps and configures every window as asked until it is killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

namespace {

bool otherManager = false;

int onError(Display*, XErrorEvent* error) {
    // A window gone before its request was served is no failure of ours; a
    // refused redirect means another manager runs.
    if (error->request_code == 2 /* ChangeWindowAttributes */) {
        otherManager = true;
    }
    return 0;
}

long iconValues(Display* display, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const Atom icon = XInternAtom(display, "_NET_WM_ICON", False);
    if (XGetWindowProperty(display, window, icon, 0, 1L << 20, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) != Success) {
        return 0;
    }
    if (data != nullptr) {
        XFree(data);
    }
    return type == XA_CARDINAL ? static_cast<long>(count) : 0;
}

}  // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "map_watch: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(onError);
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(display, False);
    if (otherManager) {
        std::fprintf(stderr, "map_watch: another window manager runs\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    bool told = false;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapRequest) {
            const Window window = event.xmaprequest.window;
            if (!told) {
                XClassHint hint{nullptr, nullptr};
                const bool named = XGetClassHint(display, window, &hint) != 0;
                std::printf("first map: %s %s %ld\n", named ? hint.res_name : "-",
                            named ? hint.res_class : "-", iconValues(display, window));
                std::fflush(stdout);
                if (named) {
                    XFree(hint.res_name);
                    XFree(hint.res_class);
                }
                told = true;
            }
            XMapWindow(display, window);
        } else if (event.type == ConfigureRequest) {
            const XConfigureRequestEvent& asked = event.xconfigurerequest;
            XWindowChanges changes{};
            changes.x = asked.x;
            changes.y = asked.y;
            changes.width = asked.width;
            changes.height = asked.height;
            changes.border_width = asked.border_width;
            changes.sibling = asked.above;
            changes.stack_mode = asked.detail;
            XConfigureWindow(display, asked.window, static_cast<unsigned>(asked.value_mask),
                             &changes);
        }
        XFlush(display);
    }
}
