#pragma once
// Secure keyboard entry while the user types into a password field, kept as state over the
// platform's switch. X11 has no such switch: any client can read every key through XInput2,
// and grabbing the keyboard would freeze other programs without stopping such a reader. So
// the X11 window's backend does nothing, and what the object records is all there is.

#include <memory>

namespace quarn::secure_input {

// The platform's switch. `enable` answers whether it took effect.
class Backend {
  public:
    virtual ~Backend() = default;
    virtual bool enable() = 0;
    virtual void disable() = 0;
};

// The X11 backend: nothing to switch, and every enable "succeeds".
std::unique_ptr<Backend> x11_backend();

class SecureInput {
  public:
    explicit SecureInput(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}
    // Turns it off when still on: a window that goes away never leaves secure entry behind.
    ~SecureInput();
    SecureInput(const SecureInput&) = delete;
    SecureInput& operator=(const SecureInput&) = delete;

    // Asks for the state: a request for the state in force does nothing; an enable that fails
    // leaves it off, and the next request for on tries again.
    void set(bool on);
    bool on() const { return on_; }

  private:
    std::unique_ptr<Backend> backend_;
    bool on_ = false;
};

} // namespace quarn::secure_input
