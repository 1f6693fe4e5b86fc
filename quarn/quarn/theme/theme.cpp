/*
 * Turns a JSON theme document into a Theme and answers colour lookups on it. Parsing keeps a fixed
 * order: the section for the chosen appearance, then leftover palette colours, then the backdrop,
 * which is looked up among the colours gathered so far. The map keeps colours as authored;
 * conversion for linear light happens at lookup, from the thread's blend flag at that moment, so
 * one Theme serves both kinds of scope. color() builds on try_color() and ends the program on a
 * missing name.
 */
#include "quarn/quarn/theme/theme.hpp"

#include <algorithm>

#include "base/check.hpp"
#include "base/json/read.hpp"
#include "base/json/write.hpp"

namespace quarn::theme {

namespace {

std::string quoted(std::string_view s) {
    std::string out;
    base::json::append_string(out, s);
    return out;
}

base::Error theme_error(std::string message) { return base::Error::invalid_params(std::move(message)); }

} // namespace

base::Result<Theme> Theme::from_json(std::string_view text, bool dark) {
    auto parsed = base::json::parse(text);
    if (!parsed)
        return theme_error("theme: " + parsed.error().message);
    const base::json::Value& doc = *parsed;
    const base::json::Object* palette = nullptr;
    if (auto* p = doc.find("palette"))
        palette = p->as_object();

    const char* section_name = dark ? "dark" : "light";
    const base::json::Value* section_value = doc.find(section_name);
    const base::json::Object* section = section_value ? section_value->as_object() : nullptr;
    if (!section)
        return theme_error(std::string("theme: no \"") + section_name + "\" section");

    Theme theme;
    theme.dark = dark;
    theme.colors.reserve(section->size());
    // Objects hold their members in ascending key order, so the first failure reported is
    // the one of the smallest token name.
    for (const auto& [token, value] : *section) {
        const std::string* text_value = value.as_string();
        if (!text_value)
            continue;
        // Hex is tried first, then the text as a palette name: "b": "red" with red as #ff0000 in
        // the palette stores #ff0000 under b. The palette is followed one step, so an entry that
        // names another entry fails as bad hex.
        if (auto c = color::hex(*text_value)) {
            theme.colors.emplace(token, *c);
            continue;
        }
        std::string failure;
        const base::json::Value* entry = palette ? palette->find(*text_value) : nullptr;
        const std::string* entry_text = entry ? entry->as_string() : nullptr;
        if (entry_text) {
            if (auto c = color::hex(*entry_text)) {
                theme.colors.emplace(token, *c);
                continue;
            }
            failure = "theme: bad hex " + quoted(*entry_text) + " for " + quoted(*text_value);
        } else {
            failure = "theme: unknown colour " + quoted(*text_value);
        }
        return theme_error(failure + " (token " + token + ")");
    }
    if (palette) {
        // Runs after the section so that a token wins over a palette colour of the same name. An
        // unreadable entry is skipped here, as no token has asked for it.
        for (const auto& [name, value] : *palette) {
            const std::string* text_value = value.as_string();
            if (!text_value || theme.colors.contains(name))
                continue;
            if (auto c = color::hex(*text_value))
                theme.colors.emplace(name, *c);
        }
    }
    if (auto* blend = doc.find("blend")) {
        auto* mode = blend->find("mode");
        if (mode && mode->as_string() && *mode->as_string() == "srgb") {
            auto* over = blend->find("over");
            std::string_view over_name =
                over && over->as_string() ? std::string_view(*over->as_string()) : "";
            // The colours are complete by now, so the backdrop may be a token or a palette colour.
            // A name not found leaves it unset, and lookups then return colours as authored.
            if (auto it = theme.colors.find(over_name); it != theme.colors.end())
                theme.backdrop = it->second;
        }
    }
    if (auto* numbers = doc.find("numbers"); numbers && numbers->as_object()) {
        for (const auto& [name, value] : *numbers->as_object())
            if (auto d = value.as_f64())
                theme.numbers.emplace(name, static_cast<float>(*d));
    }
    if (auto* name = doc.find("name"); name && name->as_string())
        theme.name = *name->as_string();
    return theme;
}

std::optional<Color> Theme::try_color(std::string_view name) const {
    auto it = colors.find(name);
    if (it == colors.end())
        return std::nullopt;
    if (backdrop && !blends_srgb())
        return srgb_equivalent(it->second, *backdrop);
    return it->second;
}

Color Theme::color(std::string_view name) const {
    if (auto c = try_color(name))
        return *c;
    std::string_view tail = name;
    // Cuts the name to its last part: red-12 gives 12, and purple- gives purple. With the closing
    // dash left on, the part after it would be empty and match all tokens.
    if (tail.size() > 1 && tail.back() == '-')
        tail.remove_suffix(1);
    if (auto dash = tail.rfind('-'); dash != std::string_view::npos)
        tail = tail.substr(dash + 1);
    std::vector<std::string_view> similar;
    for (const auto& [token, c] : colors)
        if (token.find(tail) != std::string::npos)
            similar.push_back(token);
    // The map's order is unspecified, so sorting has to come before the cut to six for the list to
    // be the same on each run.
    std::sort(similar.begin(), similar.end());
    similar.resize(std::min<std::size_t>(similar.size(), 6));
    std::string list = "[";
    for (std::size_t i = 0; i < similar.size(); ++i)
        list += (i ? ", " : "") + quoted(similar[i]);
    list += "]";
    std::string message =
        "theme " + quoted(this->name) + " has no colour " + quoted(name) + "; similar: " + list;
    base::fail_invariant(message.c_str(), __FILE__, __LINE__);
}

} // namespace quarn::theme
