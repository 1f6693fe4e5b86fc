#pragma once
// Native windows on SDL2 over X11.

#include <memory>

#include "quarn/quarn/window/native.hpp"

namespace quarn::platform::x11 {

class SdlWindowSystem final : public window::WindowSystem {
  public:
    base::Result<std::unique_ptr<window::NativeWindow>> create(const window::WindowAttrs& attrs) override;
    // Windows made here that are shown now. SDL sleeps on the X connection only while one is;
    // otherwise the loop waits on its own.
    int shown() const { return *shown_; }

  private:
    std::shared_ptr<int> shown_ = std::make_shared<int>(0);
};

} // namespace quarn::platform::x11
