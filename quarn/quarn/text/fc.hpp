#pragma once
// The process's font configuration (fontconfig), shared by every thread behind one lock: its
// font directories, the fonts it offers for a role, and the order of a generic family.
// Tests choose the fonts by pointing FONTCONFIG_FILE at a configuration of their own.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::text::fc {

struct Match {
    std::string path;
    int index = 0;
    std::string family;
    bool operator==(const Match&) const = default;
};

// The configured font directories, in configuration order.
std::vector<std::string> font_dirs();

// The fonts the configuration offers for `family` (a name or generic such as "system-ui",
// "monospace", "emoji", "math"), optionally for a language and colour fonts only, best
// first, keeping only fonts that cover every probe character.
std::vector<Match> fonts_for(std::string_view family, std::string_view lang, std::span<const char32_t> probes,
                             bool color_only = false);

// The family names the configuration puts behind a generic keyword, in its order.
std::vector<std::string> generic_order(std::string_view generic);

} // namespace quarn::text::fc
