#pragma once
// Character references read as an HTML tokenizer reads them, for every reader of HTML and
// Markdown in the framework: the clipboard sanitiser's checks, the rich-text import and the
// Markdown model. Readers that decode differently are where filters get bypassed: a check
// that sees one text while the consumer sees another.
//
// Named references come from the full HTML table and match case-sensitively, the longest
// name first; the old names (such as "amp", "lt", "nbsp") are read without their ";" too.
// Numeric references take any number of digits and an optional ";"; zero, surrogates and
// values past U+10FFFF give U+FFFD, and 0x80 to 0x9F give the Windows-1252 characters there.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quarn::html::entities {

struct NamedEntity {
    const char* name; // without "&" and ";"
    const char* text; // UTF-8
    std::size_t len;
    bool legacy; // also read without the ";"
};
extern const NamedEntity NAMED_TABLE[]; // sorted by name
extern const std::size_t NAMED_COUNT;

// Where the reference stands. In an attribute value an old name without its ";" that is
// followed by "=" or a letter or digit stays as written ("?a=1&copy=2" keeps its "&copy").
enum class Context : std::uint8_t { Text, Attribute };

// One reference read from the start of a text that begins with "&".
struct Reference {
    std::array<char, 8> bytes{}; // the replacement, UTF-8
    std::uint8_t size = 0;
    std::size_t length = 0; // the source bytes it stands for, "&" and any ";" included

    std::string_view text() const { return {bytes.data(), size}; }
};

// The reference at the start of `s`, or nothing when no reference starts there (the "&" is
// then plain text).
std::optional<Reference> read(std::string_view s, Context context);

// `s` with every reference decoded, appended to `out` (a std::string or a secret text).
template <class Out>
void decode(std::string_view s, Context context, Out& out) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        const auto amp = s.find('&', pos);
        if (amp == std::string_view::npos) {
            out.append(s.substr(pos));
            return;
        }
        out.append(s.substr(pos, amp - pos));
        if (const auto ref = read(s.substr(amp), context)) {
            out.append(ref->text());
            pos = amp + ref->length;
        } else {
            out.append(std::string_view("&"));
            pos = amp + 1;
        }
    }
}

} // namespace quarn::html::entities
