#pragma once
// The native windows a host owns, behind a small interface so the hosts stay free of any
// windowing library: the X11 shell implements it over SDL, tests with a fake.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "quarn/quarn/window/event_loop.hpp"

namespace quarn::window {

struct Rgba8 {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

// A decoded icon: straight-alpha RGBA rows, width × height × 4 bytes.
struct IconImage {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

struct WindowAttrs {
    std::string title; // UTF-8
    float width = 0;   // inner size in points
    float height = 0;
    float min_width = 0, min_height = 0;
    std::optional<std::pair<float, float>> max_size;
    std::optional<std::pair<std::int32_t, std::int32_t>> position;
    bool resizable = true;
    bool undecorated = false;
};

class NativeWindow {
  public:
    virtual ~NativeWindow() = default;
    // The id window events carry.
    virtual WindowId id() const = 0;
    // The window system's own number for the window (the X window id on X11).
    virtual std::uint64_t native_number() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void raise() = 0;
    virtual void set_title(const std::string& title) = 0;
    virtual void set_icon(const IconImage& icon) = 0;
    // Fills the whole window with one colour on the CPU and shows it; used until the renderer
    // presents frames.
    virtual void fill(Rgba8 colour) = 0;
};

class WindowSystem {
  public:
    virtual ~WindowSystem() = default;
    virtual base::Result<std::unique_ptr<NativeWindow>> create(const WindowAttrs& attrs) = 0;
};

} // namespace quarn::window
