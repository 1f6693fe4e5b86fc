#pragma once
// What the window's text events become for the focused field. The window delivers typed
// characters and compositions apart (SDL_TEXTINPUT and SDL_TEXTEDITING): characters typed
// outside a composition are text keys, and only the text that ends a composition is a commit.
// A secure field ignores commits, so sending every typed character as one would leave a
// password field unable to take any typing.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "quarn/quarn/edit/ime/ime.hpp"
#include "quarn/quarn/keys/key_event.hpp"

namespace quarn::edit::ime {

class TextInput {
  public:
    // The composition so far, with the caret's start and selection length counted in
    // characters, as the window gives them. Empty text ends the composition.
    Ime editing(std::string_view text, std::uint32_t start, std::uint32_t length);
    // Typed or committed text.
    std::variant<keys::KeyEvent, Ime> input(std::string_view text);
    bool composing() const { return composing_; }
    // Focus moved to another field: its composition is gone.
    void reset() { composing_ = false; }

  private:
    bool composing_ = false;
};

// The record of which input the platform's text-input client serves: replaces it and returns
// true, or returns false when the key is the one already bound (both absent, or equal).
bool set_input_binding_key(std::optional<std::string>& bound, std::optional<std::string_view> key);

} // namespace quarn::edit::ime
