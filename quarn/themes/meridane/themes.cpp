/*
 * Hands out the parsed theme for each pairing of raw and dark from four static slots, each filled
 * on first use under its own once flag and then kept, while text that can't be parsed stops the
 * program.
 */
#include <mutex>

#include "base/check.hpp"
#include "base/json/read.hpp"
#include "base/json/write.hpp"
#include "quarn/themes/meridane/meridane.hpp"

namespace quarn_theme_meridane {

namespace {

[[noreturn]] void stop(const std::string& message) {
    base::fail_invariant(message.c_str(), __FILE__, __LINE__);
}

Theme parse_builtin(std::string_view text, bool dark) {
    auto theme = Theme::from_json(text, dark);
    if (!theme)
        stop(theme.error().message);
    return std::move(*theme);
}

// The document without its blend settings, so lookups never convert.
std::string without_blend() {
    auto doc = base::json::parse(THEME_JSON);
    if (!doc)
        stop("theme.json: " + doc.error().message);
    auto* object = doc->as_object();
    if (!object)
        stop("theme object");
    object->erase("blend");
    return base::json::to_text(*doc);
}

struct Slot {
    std::once_flag once;
    std::optional<Theme> theme;
};

} // namespace

const Theme& ThemeSlots::operator[](bool dark) const {
    static Slot slots[2][2];
    Slot& slot = slots[raw][dark];
    std::call_once(slot.once, [&] {
        if (raw) {
            // Both raw slots share this string. Their once flags differ, so two threads may arrive
            // here together; C++ makes the initialisation of a local static wait for the first.
            static const std::string reduced = without_blend();
            slot.theme.emplace(parse_builtin(reduced, dark));
        } else {
            slot.theme.emplace(parse_builtin(THEME_JSON, dark));
        }
    });
    return *slot.theme;
}

} // namespace quarn_theme_meridane
