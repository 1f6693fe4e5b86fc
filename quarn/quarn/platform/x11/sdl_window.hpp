#pragma once
// Native windows on SDL2 over X11.

#include <memory>

#include "quarn/quarn/window/native.hpp"

namespace quarn::platform::x11 {

class SdlWindowSystem final : public window::WindowSystem {
  public:
    base::Result<std::unique_ptr<window::NativeWindow>> create(const window::WindowAttrs& attrs) override;
};

} // namespace quarn::platform::x11
