/*
 * Reads the key part of a script event: the modifier flags of its object, the key its name stands
 * for, and the base character. The functions keep no state, but base_char needs the modifiers
 * already read, since they decide whether the name can serve as the base. Unknown names give none,
 * and the caller decides what that means.
 */
#include <array>

#include "base/utf8.hpp"
#include "quarn/quarn/tooling/script.hpp"

namespace quarn::tooling::key_names {
namespace {

bool flag(const json::Value& obj, std::string_view name) {
    // A missing member and one that is not a boolean both count as off.
    const json::Value* v = obj.find(name);
    return v && v->as_bool() && *v->as_bool();
}

// The only scalar of a text of exactly one; none otherwise.
std::optional<char32_t> single(std::string_view s) {
    if (s.empty() || !base::utf8::is_valid(s))
        return std::nullopt;
    std::size_t at = 0;
    // Moves at past one scalar, so a two-byte letter ends exactly at the size, while "ab" or a
    // letter with a separate combining accent leaves a rest and gives none.
    char32_t c = base::utf8::next(s, at);
    if (at != s.size())
        return std::nullopt;
    return c;
}

} // namespace

Modifiers modifiers(const json::Value& obj) {
    return Modifiers()
        .with(Modifier::Shift, flag(obj, "shift"))
        .with(Modifier::Command, flag(obj, "cmd"))
        .with(Modifier::Alt, flag(obj, "alt"))
        .with(Modifier::Control, flag(obj, "ctrl"))
        .with(Modifier::Logo, flag(obj, "logo"));
}

std::optional<LogicalKey> parse_key(std::string_view name) {
    static constexpr std::array<std::string_view, 14> named = {
        "Enter", "Backspace", "Delete", "Left",     "Right",  "Up",  "Down",
        "Home",  "End",       "PageUp", "PageDown", "Escape", "Tab", "ContextMenu"};
    for (std::string_view n : named) {
        if (n != name)
            continue;
        if (n == "ContextMenu")
            return LogicalKey{LogicalKey::Kind::ContextMenu, {}, 0};
        return LogicalKey{LogicalKey::Kind::Named, std::string(n), 0};
    }
    // A lone "F" is too short for this branch and becomes text below. "F10" gives 1, then 10; "F0"
    // and "F25" fail here and, being longer than one scalar, end as none.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F' && name[1] >= '1' && name[1] <= '9') {
        unsigned n = 0;
        bool digits = true;
        for (char c : name.substr(1)) {
            if (c < '0' || c > '9')
                digits = false;
            n = n * 10 + unsigned(c - '0');
        }
        if (digits && n >= 1 && n <= 24)
            return LogicalKey{LogicalKey::Kind::Function, {}, std::uint8_t(n)};
    }
    if (single(name))
        return LogicalKey{LogicalKey::Kind::Text, std::string(name), 0};
    return std::nullopt;
}

std::optional<char32_t> base_char(const json::Value& obj, std::string_view name, const Modifiers& mods) {
    // A string here is final: if it is not exactly one scalar the result is none, with no fallback
    // to the name.
    if (const json::Value* b = obj.find("base"); b && b->as_string())
        return single(*b->as_string());
    if (mods.shift() || mods.alt())
        return std::nullopt;
    // Without shift or alt, "A" gives 'a', and a name such as "Enter" gives none.
    auto c = single(name);
    if (c && *c >= 'A' && *c <= 'Z')
        *c += 'a' - 'A';
    return c;
}

} // namespace quarn::tooling::key_names
