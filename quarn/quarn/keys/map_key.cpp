/*
 * Turns a windowing-layer key into the framework's KeyEvent, and separately extracts the plain
 * character a shortcut is matched on. map_key() sends named keys through a lookup and turns
 * characters into either a Command key or a Text key, depending on the modifiers. Keys with no
 * counterpart come back as nullopt.
 */
#include "quarn/quarn/keys/map_key.hpp"

#include "base/utf8.hpp"

namespace quarn::keys {

namespace {

std::optional<Key> named_key(NamedKey n) {
    switch (n) {
    case NamedKey::Enter:
        return Key::named(KeyKind::Enter);
    case NamedKey::Tab:
        return Key::named(KeyKind::Tab);
    case NamedKey::Space:
        // Space becomes typed text, as a character key would. This path never looks at the
        // modifiers, so Space with Command held is still a Text key.
        return Key::text(" ");
    case NamedKey::ArrowDown:
        return Key::named(KeyKind::Down);
    case NamedKey::ArrowLeft:
        return Key::named(KeyKind::Left);
    case NamedKey::ArrowRight:
        return Key::named(KeyKind::Right);
    case NamedKey::ArrowUp:
        return Key::named(KeyKind::Up);
    case NamedKey::End:
        return Key::named(KeyKind::End);
    case NamedKey::Home:
        return Key::named(KeyKind::Home);
    case NamedKey::PageDown:
        return Key::named(KeyKind::PageDown);
    case NamedKey::PageUp:
        return Key::named(KeyKind::PageUp);
    case NamedKey::Backspace:
        return Key::named(KeyKind::Backspace);
    case NamedKey::Delete:
        return Key::named(KeyKind::Delete);
    case NamedKey::ContextMenu:
        return Key::named(KeyKind::ContextMenu);
    case NamedKey::Escape:
        return Key::named(KeyKind::Escape);
    default:
        break;
    }
    // Relies on F1 to F24 being consecutive in NamedKey. F1 gives 1 and F24 gives 24; F25 gives 25
    // and is refused, while names listed before F1, such as Insert or Pause, give 0 or less and
    // are refused too.
    const int f = static_cast<int>(n) - static_cast<int>(NamedKey::F1) + 1;
    if (f >= 1 && f <= 24)
        return Key::function(static_cast<std::uint8_t>(f));
    return std::nullopt;
}

} // namespace

std::optional<KeyEvent> map_key(const LogicalKey& key, Modifiers m) {
    std::optional<Key> k;
    switch (key.kind()) {
    case LogicalKey::Kind::Named:
        k = named_key(key.name());
        break;
    case LogicalKey::Kind::Character:
        // Under Command the key is a chord, not typing, so it is reduced to its first code point
        // and any further text is ignored.
        if (m.command()) {
            const std::string_view t = key.text();
            if (t.empty())
                return std::nullopt;
            std::size_t pos = 0;
            char32_t c = base::utf8::next(t, pos);
            // Lowering makes the letter independent of Shift: Command+Shift+Z gives 'z', and Shift
            // is still found in the modifiers.
            if (c >= U'A' && c <= U'Z')
                c += 32;
            k = Key::command(c);
        } else {
            // The text is kept whole, with its case and however many characters it has.
            k = Key::text(key.text());
        }
        break;
    case LogicalKey::Kind::Unidentified:
    case LogicalKey::Kind::Dead:
        break;
    }
    if (!k)
        return std::nullopt;
    return KeyEvent(std::move(*k), m);
}

std::optional<char32_t> key_base(const KeyInput& key) {
    // Reads the unmodified key, so held modifiers don't alter the result. Unlike map_key(), this
    // does not lower letters.
    const LogicalKey& u = key.unmodified;
    if (u.is_named(NamedKey::Space))
        return U' ';
    if (u.kind() != LogicalKey::Kind::Character || u.text().empty())
        return std::nullopt;
    std::size_t pos = 0;
    const char32_t c = base::utf8::next(u.text(), pos);
    // Exactly one code point is accepted: a two-byte "é" decodes to the end and is returned, while
    // "ab" gives nullopt.
    if (pos != u.text().size())
        return std::nullopt;
    return c;
}

} // namespace quarn::keys
