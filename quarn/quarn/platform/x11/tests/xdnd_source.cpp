// A small drag source for the drop tests: drags files over a window, speaking XDND 5 as a file
// manager does (following the window's proxy), and prints what the target answers.
//
//   quarn-xdnd-source [--offer TYPE=FILE ...] [--save NAME=FILE] WINDOW ACTION drop|leave X,Y
//                     [X,Y ...] -- [PATH ...]
//
// ACTION is copy, move or private (the action asked at every position); no action list is
// offered, so a move is a move only. The paths go as a URI list; each --offer adds a type
// whose data is the file's bytes (as a browser offers an image); --save offers a file saved on
// request (XdndDirectSave0), proposed as NAME, written with the file's bytes where the target
// says. Prints "status accept=0|1 action=NAME" per position and, for a drop, "finished
// accepted=0|1 action=NAME"; "timeout" when the target stays silent.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

Display* g_display = nullptr;
Window g_source = 0;
std::string g_uri_list;
std::vector<std::pair<std::string, std::string>> g_offers; // type, bytes
std::string g_save_name, g_save_bytes;

Atom atom(const char* name) { return XInternAtom(g_display, name, False); }

std::string file_bytes(const char* path) {
    std::string out;
    if (std::FILE* f = std::fopen(path, "rb")) {
        char buf[65536];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

// The path of "file://HOST/PATH", percent-decoded.
std::string path_of(const std::string& uri) {
    if (uri.rfind("file://", 0) != 0)
        return {};
    const std::size_t slash = uri.find('/', 7);
    if (slash == std::string::npos)
        return {};
    std::string out;
    for (std::size_t i = slash; i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size()) {
            out.push_back(char(std::stoi(uri.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(uri[i]);
        }
    }
    return out;
}

// What the source answers for a target: the URI list, an offered type's bytes, or the result of
// saving the promised file where the target's property says; none otherwise.
std::optional<std::string> answer(Atom target) {
    if (target == atom("text/uri-list") && !g_uri_list.empty())
        return g_uri_list;
    for (const auto& [type, bytes] : g_offers)
        if (target == atom(type.c_str()))
            return bytes;
    if (target == atom("XdndDirectSave0") && !g_save_name.empty()) {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        std::string uri;
        if (XGetWindowProperty(g_display, g_source, atom("XdndDirectSave0"), 0, 4096, False, AnyPropertyType,
                               &type, &format, &n, &after, &data) == Success &&
            data)
            uri.assign(reinterpret_cast<const char*>(data), n);
        if (data)
            XFree(data);
        const std::string path = path_of(uri);
        std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
        if (!f)
            return std::string("E");
        std::fwrite(g_save_bytes.data(), 1, g_save_bytes.size(), f);
        std::fclose(f);
        std::printf("saved %s\n", path.c_str());
        return std::string("S");
    }
    return std::nullopt;
}

std::string name_of(Atom a) {
    if (a == None)
        return "none";
    char* n = XGetAtomName(g_display, a);
    std::string out = n ? n : "?";
    XFree(n);
    return out;
}

std::string uri(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// The window a message goes to: the target's proxy when it names one that names itself.
Window message_window(Window target) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    Window proxy = target;
    if (XGetWindowProperty(g_display, target, atom("XdndProxy"), 0, 1, False, XA_WINDOW, &type, &format, &n,
                           &after, &data) == Success &&
        data && n == 1)
        proxy = *reinterpret_cast<Window*>(data);
    if (data)
        XFree(data);
    return proxy;
}

void send(Window to, Window target, const char* type, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = atom(type);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(g_source);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(g_display, to, False, NoEventMask, &e);
    XFlush(g_display);
}

// Serves the drag's data while waiting for a reply of this type; false after two seconds.
bool wait_reply(const char* type, XClientMessageEvent& out) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
        while (XPending(g_display)) {
            XEvent e;
            XNextEvent(g_display, &e);
            if (e.type == ClientMessage && e.xclient.message_type == atom(type)) {
                out = e.xclient;
                return true;
            }
            if (e.type == SelectionRequest) {
                const XSelectionRequestEvent& r = e.xselectionrequest;
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                reply.xselection.time = r.time;
                reply.xselection.property = None;
                if (const std::optional<std::string> data = answer(r.target)) {
                    XChangeProperty(g_display, r.requestor, r.property, r.target, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(data->data()), int(data->size()));
                    reply.xselection.property = r.property;
                }
                XSendEvent(g_display, r.requestor, False, 0, &reply);
                XFlush(g_display);
            }
        }
        struct timespec pause {
            0, 5'000'000
        };
        nanosleep(&pause, nullptr);
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr,
                     "usage: quarn-xdnd-source WINDOW ACTION drop|leave X,Y [X,Y ...] -- PATH [PATH ...]\n");
        return 2;
    }
    g_display = XOpenDisplay(nullptr);
    if (!g_display)
        return 1;
    // Options first; the positional arguments shift past them.
    while (argc > 2 && (std::strcmp(argv[1], "--offer") == 0 || std::strcmp(argv[1], "--save") == 0)) {
        const std::string spec = argv[2];
        const std::size_t eq = spec.find('=');
        if (std::strcmp(argv[1], "--offer") == 0) {
            g_offers.emplace_back(spec.substr(0, eq), file_bytes(spec.substr(eq + 1).c_str()));
        } else {
            g_save_name = spec.substr(0, eq);
            g_save_bytes = file_bytes(spec.substr(eq + 1).c_str());
        }
        argv += 2;
        argc -= 2;
    }
    const Window target = Window(std::strtoul(argv[1], nullptr, 0));
    const std::string action = argv[2];
    const bool drop = std::strcmp(argv[3], "drop") == 0;
    std::vector<std::pair<int, int>> points;
    int i = 4;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        int x = 0, y = 0;
        std::sscanf(argv[i], "%d,%d", &x, &y);
        points.emplace_back(x, y);
    }
    for (++i; i < argc; ++i)
        g_uri_list += uri(argv[i]) + "\r\n";

    g_source = XCreateSimpleWindow(g_display, DefaultRootWindow(g_display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(g_display, atom("XdndSelection"), g_source, CurrentTime);
    const Atom wanted = atom(action == "move"      ? "XdndActionMove"
                             : action == "private" ? "XdndActionPrivate"
                                                   : "XdndActionCopy");
    std::vector<Atom> types;
    if (!g_uri_list.empty())
        types.push_back(atom("text/uri-list"));
    for (const auto& o : g_offers)
        types.push_back(atom(o.first.c_str()));
    if (!g_save_name.empty()) {
        types.push_back(atom("XdndDirectSave0"));
        XChangeProperty(g_display, g_source, atom("XdndDirectSave0"), atom("text/plain"), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(g_save_name.data()), int(g_save_name.size()));
    }
    const bool listed = types.size() > 3;
    if (listed)
        XChangeProperty(g_display, g_source, atom("XdndTypeList"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(types.data()), int(types.size()));
    types.resize(std::max<std::size_t>(types.size(), 3), None);
    const Window to = message_window(target);
    send(to, target, "XdndEnter", 5L << 24 | (listed ? 1 : 0), long(types[0]), long(types[1]),
         long(types[2]));
    XClientMessageEvent reply{};
    bool accepted = false;
    for (auto [x, y] : points) {
        int rx = 0, ry = 0;
        Window child;
        XTranslateCoordinates(g_display, target, DefaultRootWindow(g_display), x, y, &rx, &ry, &child);
        send(to, target, "XdndPosition", 0, long(rx) << 16 | long(ry), CurrentTime, long(wanted));
        if (!wait_reply("XdndStatus", reply)) {
            std::printf("timeout\n");
            return 1;
        }
        accepted = reply.data.l[1] & 1;
        std::printf("status accept=%d action=%s\n", accepted ? 1 : 0, name_of(Atom(reply.data.l[4])).c_str());
        std::fflush(stdout);
    }
    if (!drop) {
        send(to, target, "XdndLeave", 0, 0, 0, 0);
        XSync(g_display, False);
        return 0;
    }
    send(to, target, "XdndDrop", 0, CurrentTime, 0, 0);
    if (!wait_reply("XdndFinished", reply)) {
        std::printf("timeout\n");
        return 1;
    }
    std::printf("finished accepted=%d action=%s\n", int(reply.data.l[1] & 1),
                name_of(Atom(reply.data.l[2])).c_str());
    return 0;
}
