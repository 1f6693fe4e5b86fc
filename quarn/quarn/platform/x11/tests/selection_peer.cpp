// Another X client for the clipboard tests, in the roles xclip can't play:
//   silent    owns CLIPBOARD and never answers a request;
//   manager   a small clipboard manager: owns CLIPBOARD_MANAGER, and on SAVE_TARGETS takes the
//             CLIPBOARD owner's UTF-8 text, then owns CLIPBOARD itself and serves that text.
//   offer TEXT_FILE HTML_FILE
//             owns CLIPBOARD with the files' bytes as UTF8_STRING and text/html, sending
//             anything over 256 KiB in steps (INCR), as browsers do; a transfer goes on after
//             another program takes the clipboard, as long as its requestor asks for steps.
// It prints one line when it is ready ("ready"), and "saved N" after a save.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <list>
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

// An answer on its way in steps: the next goes when the requestor deletes the last.
struct Transfer {
    Window requestor;
    Atom property, type;
    const std::string* data;
    std::size_t sent = 0;
};

std::string file_bytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int offer(const char* text_file, const char* html_file) {
    const std::string text = file_bytes(text_file), html = file_bytes(html_file);
    const Atom clipboard = atom("CLIPBOARD"), targets = atom("TARGETS"), utf8 = atom("UTF8_STRING"),
               html_type = atom("text/html"), incr = atom("INCR");
    constexpr std::size_t STEP = 256 * 1024;
    XSetSelectionOwner(g_display, clipboard, g_window, CurrentTime);
    XSync(g_display, False);
    say("ready");
    std::list<Transfer> transfers;
    for (;;) {
        XEvent e;
        XNextEvent(g_display, &e);
        if (e.type == PropertyNotify && e.xproperty.state == PropertyDelete) {
            for (auto it = transfers.begin(); it != transfers.end(); ++it) {
                if (it->requestor != e.xproperty.window || it->property != e.xproperty.atom)
                    continue;
                const std::size_t n = std::min(STEP, it->data->size() - it->sent);
                XChangeProperty(g_display, it->requestor, it->property, it->type, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(it->data->data() + it->sent), int(n));
                it->sent += n;
                XFlush(g_display);
                if (n == 0)
                    transfers.erase(it); // the empty step ends it
                break;
            }
            continue;
        }
        if (e.type != SelectionRequest)
            continue;
        const XSelectionRequestEvent& r = e.xselectionrequest;
        if (r.selection != clipboard) {
            notify(r, None);
        } else if (r.target == targets) {
            Atom list[] = {targets, utf8, html_type};
            XChangeProperty(g_display, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(list), 3);
            notify(r, r.property);
        } else if (r.target == utf8 || r.target == html_type) {
            const std::string& data = r.target == utf8 ? text : html;
            if (data.size() <= STEP) {
                XChangeProperty(g_display, r.requestor, r.property, r.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
            } else {
                XSelectInput(g_display, r.requestor, PropertyChangeMask);
                const long size = long(data.size());
                XChangeProperty(g_display, r.requestor, r.property, incr, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&size), 1);
                transfers.push_back({r.requestor, r.property, r.target, &data});
            }
            notify(r, r.property);
        } else {
            notify(r, None);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[1], "offer") == 0)) {
        std::fprintf(stderr, "usage: quarn-selection-peer silent|manager|offer TEXT_FILE HTML_FILE\n");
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
    if (std::strcmp(argv[1], "offer") == 0)
        return offer(argv[2], argv[3]);
    std::fprintf(stderr, "unknown role %s\n", argv[1]);
    return 2;
}
