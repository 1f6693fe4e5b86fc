// The other programs of the desktop the window tests need, in one small Xlib client:
//   quarn-x11-peer grab-key     holds Ctrl+Alt+K on the root (with the Lock variants), prints
//                               "grabbed" and keeps the grab until killed
//   quarn-x11-peer close ID     asks window ID to close, as a window manager's close button does
//   quarn-x11-peer window       a plain window at 900,700 (100x100); prints "window 0x…" once it
//                               is mapped and runs until killed
//   quarn-x11-peer tray         a system tray at 600,0 (200x32): owns the screen's tray selection,
//                               announces itself, takes in icons that ask to dock (printing
//                               "docked 0x…") and runs until killed
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

[[noreturn]] void forever() {
    for (;;)
        pause();
}

int grab_key(Display* d) {
    const KeyCode k = XKeysymToKeycode(d, XK_k);
    for (unsigned lock : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
        XGrabKey(d, k, ControlMask | Mod1Mask | lock, DefaultRootWindow(d), True, GrabModeAsync,
                 GrabModeAsync);
    XSync(d, False);
    std::printf("grabbed\n");
    std::fflush(stdout);
    forever();
}

int close_window(Display* d, Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &ev);
    XSync(d, False);
    return 0;
}

void client_message(Display* d, Window to, Atom type, long mask, long l0, long l1, long l2, long l3,
                    long l4) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = to;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    const long data[5] = {l0, l1, l2, l3, l4};
    for (int i = 0; i < 5; ++i)
        ev.xclient.data.l[i] = data[i];
    XSendEvent(d, to, False, mask, &ev);
}

int tray(Display* d) {
    const Window root = DefaultRootWindow(d);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = 0x404040;
    const Window host = XCreateWindow(d, root, 600, 0, 200, 32, 0, CopyFromParent, InputOutput,
                                      CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapWindow(d, host);
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(d));
    const Atom selection = XInternAtom(d, name.c_str(), False);
    const Atom opcode = XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False);
    const Atom xembed = XInternAtom(d, "_XEMBED", False);
    XSetSelectionOwner(d, selection, host, CurrentTime);
    if (XGetSelectionOwner(d, selection) != host) {
        std::fprintf(stderr, "quarn-x11-peer: another tray owns %s\n", name.c_str());
        return 1;
    }
    client_message(d, root, XInternAtom(d, "MANAGER", False), StructureNotifyMask, CurrentTime,
                   long(selection), long(host), 0, 0);
    XSync(d, False);
    std::printf("tray 0x%lx\n", host);
    std::fflush(stdout);
    int docked = 0;
    for (;;) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type != ClientMessage || ev.xclient.message_type != opcode || ev.xclient.data.l[1] != 0)
            continue;
        const Window icon = Window(ev.xclient.data.l[2]);
        XReparentWindow(d, icon, host, 4 + 28 * docked++, 4);
        XResizeWindow(d, icon, 24, 24);
        XMapWindow(d, icon);
        client_message(d, icon, xembed, NoEventMask, CurrentTime, 0, 0, long(host), 0);
        XSync(d, False);
        std::printf("docked 0x%lx\n", icon);
        std::fflush(stdout);
    }
}

// A plain window of another program: mapped at 900,700 (100x100), its id printed as
// "window 0x…", kept until killed.
int plain_window(Display* d) {
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 900, 700, 100, 100, 0, 0, 0xffffff);
    XSelectInput(d, w, StructureNotifyMask);
    XMapWindow(d, w);
    for (XEvent e;;) {
        XNextEvent(d, &e);
        if (e.type == MapNotify)
            break;
    }
    std::printf("window 0x%lx\n", w);
    std::fflush(stdout);
    for (XEvent e;;)
        XNextEvent(d, &e);
}

} // namespace

int main(int argc, char** argv) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "quarn-x11-peer: no display\n");
        return 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "grab-key") == 0)
        return grab_key(d);
    if (argc == 3 && std::strcmp(argv[1], "close") == 0)
        return close_window(d, Window(std::strtoul(argv[2], nullptr, 0)));
    if (argc == 2 && std::strcmp(argv[1], "tray") == 0)
        return tray(d);
    if (argc == 2 && std::strcmp(argv[1], "window") == 0)
        return plain_window(d);
    std::fprintf(stderr, "usage: quarn-x11-peer grab-key | close WINDOW | tray | window\n");
    return 2;
}
