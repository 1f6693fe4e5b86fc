// Another X client for the clipboard tests, in the roles xclip can't play:
//   silent    owns CLIPBOARD and never answers a request;
//   manager   a small clipboard manager: owns CLIPBOARD_MANAGER, and on SAVE_TARGETS takes the
//             CLIPBOARD owner's UTF-8 text, then owns CLIPBOARD itself and serves that text.
// It prints one line when it is ready ("ready"), and "saved N" after a save.

#include <cstdio>
#include <cstring>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

Display* g_display = nullptr;
Window g_window = 0;

Atom atom(const char* name) { return XInternAtom(g_display, name, False); }

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void notify(const XSelectionRequestEvent& r, Atom property) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = r.display;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.property = property;
    reply.xselection.time = r.time;
    XSendEvent(g_display, r.requestor, False, 0, &reply);
    XFlush(g_display);
}

// The owner's UTF-8 text, small enough for one property; empty when it gives none.
std::string fetch_text() {
    const Atom property = atom("PEER_TEXT");
    XConvertSelection(g_display, atom("CLIPBOARD"), atom("UTF8_STRING"), property, g_window, CurrentTime);
    XEvent e;
    do
        XNextEvent(g_display, &e);
    while (e.type != SelectionNotify);
    if (e.xselection.property == None)
        return {};
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(g_display, g_window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &n,
                       &after, &data);
    std::string text(reinterpret_cast<char*>(data), n);
    XFree(data);
    return text;
}

int manager() {
    const Atom clipboard = atom("CLIPBOARD"), targets = atom("TARGETS"), utf8 = atom("UTF8_STRING");
    XSetSelectionOwner(g_display, atom("CLIPBOARD_MANAGER"), g_window, CurrentTime);
    say("ready");
    std::string saved;
    bool owning = false;
    for (;;) {
        XEvent e;
        XNextEvent(g_display, &e);
        if (e.type != SelectionRequest)
            continue;
        const XSelectionRequestEvent& r = e.xselectionrequest;
        if (r.selection == atom("CLIPBOARD_MANAGER") && r.target == atom("SAVE_TARGETS")) {
            // The program that quits still serves its copy while we read it.
            saved = fetch_text();
            XSetSelectionOwner(g_display, clipboard, g_window, CurrentTime);
            owning = true;
            notify(r, r.property);
            say("saved " + std::to_string(saved.size()));
        } else if (owning && r.selection == clipboard && r.target == targets) {
            Atom list[] = {targets, utf8};
            XChangeProperty(g_display, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(list), 2);
            notify(r, r.property);
        } else if (owning && r.selection == clipboard && r.target == utf8) {
            XChangeProperty(g_display, r.requestor, r.property, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(saved.data()), int(saved.size()));
            notify(r, r.property);
        } else {
            notify(r, None);
        }
    }
}

int silent() {
    XSetSelectionOwner(g_display, atom("CLIPBOARD"), g_window, CurrentTime);
    XSync(g_display, False);
    say("ready");
    for (;;) {
        XEvent e;
        XNextEvent(g_display, &e); // requests are read and never answered
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quarn-selection-peer silent|manager\n");
        return 2;
    }
    g_display = XOpenDisplay(nullptr);
    if (!g_display) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    g_window = XCreateSimpleWindow(g_display, DefaultRootWindow(g_display), 0, 0, 1, 1, 0, 0, 0);
    if (std::strcmp(argv[1], "silent") == 0)
        return silent();
    if (std::strcmp(argv[1], "manager") == 0)
        return manager();
    std::fprintf(stderr, "unknown role %s\n", argv[1]);
    return 2;
}
