/*
 * Stands in for the platform by writing window requests to a log instead of drawing anything. The
 * loop owns the window system, which makes the windows, and the system and its windows share one
 * log, so a test can still read it after a window is gone. Tests steer the outcome through public
 * fields such as the clock, the failure flag and the window switch.
 */
#pragma once
// A fake event loop, window system and native window: what the handler and hosts ask of the
// platform, recorded for tests.

#include <memory>
#include <string>
#include <vector>

#include "quarn/quarn/window/event_loop.hpp"
#include "quarn/quarn/window/native.hpp"

namespace quarn::window::testing {

struct FakeWindowLog {
    std::vector<std::string> calls; // "create <title> <w>x<h>", "show", "fill r,g,b", …
    std::uint32_t icon_width = 0;
    // Raised by the window's constructor and lowered by its destructor, so zero means that each
    // window made on this log has been destroyed.
    std::size_t live = 0;
    WindowAttrs last_attrs; // what the last window was made with
};

class FakeWindow final : public NativeWindow {
  public:
    FakeWindow(WindowId id, std::shared_ptr<FakeWindowLog> log) : id_(id), log_(std::move(log)) {
        ++log_->live;
    }
    ~FakeWindow() override {
        --log_->live;
        log_->calls.push_back("destroy");
    }
    WindowId id() const override { return id_; }
    // Offset from the id so that the two numbers differ: window 1 reports 0x400001.
    std::uint64_t native_number() const override { return 0x400000 + id_; }
    void show() override { log_->calls.push_back("show"); }
    void hide() override { log_->calls.push_back("hide"); }
    void raise() override { log_->calls.push_back("raise"); }
    void set_title(const std::string& t) override { log_->calls.push_back("title " + t); }
    void set_icon(const IconImage& icon) override {
        log_->icon_width = icon.width;
        log_->calls.push_back("icon " + std::to_string(icon.width));
    }
    // Alpha is not recorded, so two fills that differ only in alpha log the same text.
    void fill(Rgba8 c) override {
        log_->calls.push_back("fill " + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
                              std::to_string(c.b));
    }

  private:
    WindowId id_;
    std::shared_ptr<FakeWindowLog> log_;
};

class FakeWindowSystem final : public WindowSystem {
  public:
    std::shared_ptr<FakeWindowLog> log = std::make_shared<FakeWindowLog>();
    WindowId next_id = 1;
    bool fail = false;

    base::Result<std::unique_ptr<NativeWindow>> create(const WindowAttrs& a) override {
        // Fails before anything is recorded: the log, the last attributes and the next id stay as
        // they were.
        if (fail)
            return base::Error::internal("no more windows");
        log->last_attrs = a;
        // The casts drop any fraction, so the logged size is in whole units; last_attrs keeps the
        // exact values.
        log->calls.push_back("create " + a.title + " " + std::to_string(int(a.width)) + "x" +
                             std::to_string(int(a.height)));
        return std::unique_ptr<NativeWindow>(new FakeWindow(next_id++, log));
    }
};

class FakeLoop final : public EventLoop {
  public:
    bool exit_asked = false;
    int exit_calls = 0;
    // Time stands still until a test changes this.
    Instant clock{};
    FakeWindowSystem system;
    bool has_windows = true;

    // The flag stays set once raised, while the count shows whether exit was asked for more than
    // once.
    void exit() override {
        exit_asked = true;
        ++exit_calls;
    }
    bool exiting() const override { return exit_asked; }
    std::vector<DisplayDescriptor> displays() override {
        return {DisplayDescriptor{"fake", 1, 0, 0, 1280, 1024, 1, true}};
    }
    // Null stands for a platform without windows. The pointer is to the loop's own member, so it
    // must not outlive the loop.
    WindowSystem* window_system() override { return has_windows ? &system : nullptr; }
    Instant now() const override { return clock; }
};

} // namespace quarn::window::testing
