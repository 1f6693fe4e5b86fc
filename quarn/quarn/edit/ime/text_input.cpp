/*
 * Turns window text events into input-method states or text keys, with a flag kept between calls
 * deciding whether text commits a composition or counts as typing.
 */
#include "quarn/quarn/edit/ime/text_input.hpp"

#include <algorithm>

namespace quarn::edit::ime {

namespace {

// The byte offset after `chars` characters, at most the text length.
std::uint32_t byte_of_char(std::string_view s, std::uint32_t chars) {
    std::size_t i = 0;
    for (; i < s.size(); ++i) {
        // Continuation bytes aren't counted, so the offset never splits a well-formed character:
        // in "éa", one character gives 2.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
            continue;
        if (chars == 0)
            break;
        --chars;
    }
    return static_cast<std::uint32_t>(i);
}

} // namespace

Ime TextInput::editing(std::string_view text, std::uint32_t start, std::uint32_t length) {
    composing_ = !text.empty();
    Preedit p{base::SecretString(text), false, 0, 0};
    if (composing_) {
        p.has_cursor = true;
        p.cursor_start = byte_of_char(text, start);
        // The 32-bit sum can wrap to a small number; the end then stays at the start.
        p.cursor_end = std::max(p.cursor_start, byte_of_char(text, start + length));
    }
    return p;
}

std::variant<keys::KeyEvent, Ime> TextInput::input(std::string_view text) {
    if (composing_) {
        // One commit per composition: the next text is a key unless `editing` sets the flag again.
        composing_ = false;
        return Ime{Commit{base::SecretString(text)}};
    }
    return keys::KeyEvent(keys::Key::text(text), {});
}

bool set_input_binding_key(std::optional<std::string>& bound, std::optional<std::string_view> key) {
    // `*bound` is read only when both hold a value.
    if (bound.has_value() == key.has_value() && (!key || *bound == *key))
        return false;
    bound = key ? std::optional<std::string>(std::string(*key)) : std::nullopt;
    return true;
}

} // namespace quarn::edit::ime
