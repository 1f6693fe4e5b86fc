// Opens one application window of 640 × 400 points with a non-ASCII title and an icon, and
// prints "ready 0x<X window id>" once it shows its first frame. With the argument
// "quit-from-thread" a program thread then asks the application to quit; otherwise it runs
// until the window is closed or the process is told to end, and says "on_close ran" when its
// close hook runs. With "second-loop" it tries to run the event loop again afterwards and
// prints what that answers (status 3 when refused). With "lines" the window host is steered
// by JSON lines instead (demo/window_lines.cpp).

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "quarn/quarn/app/app_icon.hpp"
#include "quarn/quarn/host/launch.hpp"
#include "quarn/quarn/platform/x11/demo/icon_png.hpp"
#include "quarn/quarn/platform/x11/demo/window_lines.hpp"
#include "quarn/quarn/tooling/args.hpp"

namespace {

struct DemoState {
    int closes = 0;
};

DemoState init(std::optional<std::string_view>) { return {}; }

void on_close(DemoState& s) {
    ++s.closes;
    std::printf("on_close ran\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "lines")
        return quarn::platform::x11::demo::run_lines(std::vector<std::string>(argv + 2, argv + argc));
    bool quit_from_thread = false, second_loop = false;
    for (const auto& a : quarn::tooling::extra_args()) {
        quit_from_thread = quit_from_thread || a == "quit-from-thread";
        second_loop = second_loop || a == "second-loop";
    }

    if (auto set = quarn::app::set_app_icon(DEMO_ICON_PNG); !set) {
        std::fprintf(stderr, "%s\n", set.error().message.c_str());
        return 1;
    }

    quarn::app::AppSpec<DemoState> spec;
    spec.name = "Kestrin — fenêtre d’essai ✓";
    spec.init = init;
    spec.size = {640, 400};
    spec.min_size = std::pair<float, float>{320, 200};
    spec.on_close = on_close;

    std::optional<std::thread> quitter;
    quarn::app::Handle handle = spec.shared;
    spec.on_ready = [&quitter, handle, quit_from_thread](const quarn::app::WindowCreated& w) {
        std::printf("ready 0x%llx\n", static_cast<unsigned long long>(w.native_number));
        std::fflush(stdout);
        if (quit_from_thread)
            quitter.emplace([handle] { handle.request_quit(); });
    };

    quarn::host::launch(std::move(spec));
    if (quitter)
        quitter->join();
    std::printf("loop ended\n");
    std::fflush(stdout);
    if (second_loop) {
        quarn::app::AppSpec<DemoState> again;
        again.init = init;
        auto r = quarn::host::run(std::move(again), {});
        std::fprintf(stderr, "%s\n", r ? "a second loop ran" : r.error().message.c_str());
        return r ? 0 : 3;
    }
    return 0;
}
