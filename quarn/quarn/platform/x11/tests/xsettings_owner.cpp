// A stand-in desktop settings manager for the window tests: owns the screen's settings
// selection and publishes "Net/DoubleClickTime" and, when given, "Gtk/DecorationLayout" until
// it is killed; SIGUSR1 makes it publish the second values, as a desktop does when the user
// changes a setting.
//   quarn-xsettings-owner MILLISECONDS [MILLISECONDS [LAYOUT [LAYOUT]]]
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <X11/Xlib.h>

namespace {

volatile sig_atomic_t g_changed = 0;

void u32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<unsigned char>(v >> (8 * k)));
}

// Least significant byte first: the byte order, the serial, the integer and the layout.
std::vector<unsigned char> record_of(std::uint32_t ms, const char* layout, std::uint32_t serial) {
    std::vector<unsigned char> record{0, 0, 0, 0};
    u32(record, serial);
    u32(record, layout ? 2 : 1);
    const auto head = [&](unsigned char type, const std::string& name) {
        record.insert(record.end(), {type, 0, static_cast<unsigned char>(name.size()), 0});
        record.insert(record.end(), name.begin(), name.end());
        while (record.size() % 4 != 0)
            record.push_back(0);
        u32(record, serial);
    };
    head(0, "Net/DoubleClickTime");
    u32(record, ms);
    if (layout) {
        const std::string text = layout;
        head(1, "Gtk/DecorationLayout");
        u32(record, static_cast<std::uint32_t>(text.size()));
        record.insert(record.end(), text.begin(), text.end());
        while (record.size() % 4 != 0)
            record.push_back(0);
    }
    return record;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 5) {
        std::fprintf(stderr, "usage: quarn-xsettings-owner MILLISECONDS [MILLISECONDS [LAYOUT [LAYOUT]]]\n");
        return 2;
    }
    const auto ms = static_cast<std::uint32_t>(std::strtol(argv[1], nullptr, 10));
    const auto later = argc >= 3 ? static_cast<std::uint32_t>(std::strtol(argv[2], nullptr, 10)) : ms;
    const char* layout = argc >= 4 ? argv[3] : nullptr;
    const char* later_layout = argc >= 5 ? argv[4] : layout;
    signal(SIGUSR1, [](int) { g_changed = 1; });
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "quarn-xsettings-owner: no display\n");
        return 1;
    }
    const int screen = DefaultScreen(d);
    const Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, 1, 1, 0, 0, 0);

    std::vector<unsigned char> record = record_of(ms, layout, 1);
    const Atom settings = XInternAtom(d, "_XSETTINGS_SETTINGS", False);
    XChangeProperty(d, w, settings, settings, 8, PropModeReplace, record.data(),
                    static_cast<int>(record.size()));
    const std::string selection = "_XSETTINGS_S" + std::to_string(screen);
    XSetSelectionOwner(d, XInternAtom(d, selection.c_str(), False), w, CurrentTime);
    XSync(d, False);
    std::printf("owning\n");
    std::fflush(stdout);
    for (;;) {
        pause();
        if (!g_changed)
            continue;
        g_changed = 0;
        record = record_of(later, later_layout, 2);
        XChangeProperty(d, w, settings, settings, 8, PropModeReplace, record.data(),
                        static_cast<int>(record.size()));
        XSync(d, False);
        std::printf("changed\n");
        std::fflush(stdout);
    }
}
