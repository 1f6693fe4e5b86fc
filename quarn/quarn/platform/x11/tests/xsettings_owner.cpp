// A stand-in desktop settings manager for the window tests: owns the screen's settings
// selection and publishes one integer, "Net/DoubleClickTime", until it is killed; SIGUSR1
// makes it publish the second value, as a desktop does when the user changes the setting.
//   quarn-xsettings-owner MILLISECONDS [MILLISECONDS]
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

// Least significant byte first: the byte order, the serial, one integer setting.
std::vector<unsigned char> record_of(std::uint32_t ms, std::uint32_t serial) {
    const std::string name = "Net/DoubleClickTime";
    std::vector<unsigned char> record{0, 0, 0, 0};
    u32(record, serial);
    u32(record, 1);
    record.insert(record.end(), {0, 0, static_cast<unsigned char>(name.size()), 0});
    record.insert(record.end(), name.begin(), name.end());
    while (record.size() % 4 != 0)
        record.push_back(0);
    u32(record, serial);
    u32(record, ms);
    return record;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: quarn-xsettings-owner MILLISECONDS [MILLISECONDS]\n");
        return 2;
    }
    const auto ms = static_cast<std::uint32_t>(std::strtol(argv[1], nullptr, 10));
    const auto later = argc == 3 ? static_cast<std::uint32_t>(std::strtol(argv[2], nullptr, 10)) : ms;
    signal(SIGUSR1, [](int) { g_changed = 1; });
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "quarn-xsettings-owner: no display\n");
        return 1;
    }
    const int screen = DefaultScreen(d);
    const Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, 1, 1, 0, 0, 0);

    std::vector<unsigned char> record = record_of(ms, 1);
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
        record = record_of(later, 2);
        XChangeProperty(d, w, settings, settings, 8, PropModeReplace, record.data(),
                        static_cast<int>(record.size()));
        XSync(d, False);
        std::printf("changed\n");
        std::fflush(stdout);
    }
}
