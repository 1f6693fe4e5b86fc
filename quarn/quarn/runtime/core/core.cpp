/*
 * Brings a window's runtime record into a state that can run before any window is attached: text
 * system checked, scale passed on to the scene, a wake handle in place.
 */
#include "quarn/quarn/runtime/core/core.hpp"

#include "base/check.hpp"
#include "quarn/quarn/headless/recorder.hpp"
#include "quarn/quarn/headless/video.hpp"
#include "quarn/quarn/waker/waker.hpp"

namespace quarn::runtime {

namespace {

// The window installs its own wake handle; until then a wake wakes nothing.
std::shared_ptr<live::Wake> idle_wake() {
    // The callback that does nothing is made once and shared; each call still wraps it in a wake
    // of its own.
    static const waker::Waker nothing = std::make_shared<const std::function<void()>>([] {});
    return live::Wake::make(nothing);
}

} // namespace

RuntimeCore::RuntimeCore(std::unique_ptr<TextSystem> text_system, float width, float height, float scale)
    : viewport{width, height}, pixel_scale(scale), text(std::move(text_system)) {
    // Checks the member, as the parameter has already been moved from.
    KESTRIN_ASSERT(text != nullptr, "a runtime needs a text system");
    scene.set_pixel_scale(scale);
    recorder::headless_reset();
    video::headless_reset();
    layout.reserve(16);
    live.wake = idle_wake();
}

RuntimeCore::~RuntimeCore() = default;

std::unique_ptr<RuntimeCore::TextSystem> RuntimeCore::own_text() {
    return std::make_unique<TextSystem>(std::span<const text::text_system::FontData>{},
                                        text::text_system::FontFamilies{"Inter", "Inter"});
}

} // namespace quarn::runtime
