/*
 * Keeps the secure-entry state and calls the platform's switch only when that state has to change.
 */
#include "quarn/quarn/secure_input/secure_input.hpp"

namespace quarn::secure_input {

namespace {

class NoSwitch final : public Backend {
  public:
    bool enable() override { return true; }
    void disable() override {}
};

} // namespace

std::unique_ptr<Backend> x11_backend() { return std::make_unique<NoSwitch>(); }

SecureInput::~SecureInput() { set(false); }

void SecureInput::set(bool on) {
    if (on == on_)
        return;
    if (on) {
        // Stores the backend's answer, so a failed enable is never followed by a disable.
        on_ = backend_->enable();
    } else {
        backend_->disable();
        on_ = false;
    }
}

} // namespace quarn::secure_input
