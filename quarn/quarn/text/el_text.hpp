#pragma once
// An element's text record: the drawn string, its style, the spans, decorations and
// highlights over byte ranges of it, and the settings that decide how it wraps, truncates,
// aligns, changes case or hides a secret. Elements share a record by count and change it
// copy on write; flattening finalises it once (conceal, then apply_case).
//
// Once a case transform has run there are two texts: the drawn `content` and the source the
// element was built with. Every stored range addresses `content`; `case_map` translates.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.hpp"
#include "quarn/quarn/color/color.hpp"
#include "quarn/quarn/text/icon.hpp"
#include "quarn/quarn/text/rich_style.hpp"
#include "quarn/quarn/text/span.hpp"
#include "quarn/quarn/text/text_align.hpp"

namespace quarn::live {
class LiveText;
} // namespace quarn::live

namespace quarn::text::el_text {

using color::Color;
using rich_style::Block;
using rich_style::RichStyle;
using span::TextHighlight;
using span::TextSpan;

struct TextStyle {
    enum class Font : std::uint8_t { Sans = 0, Mono = 1, Named = 2, SystemMono = 3 };
    enum class OpticalSize : std::uint32_t { Auto = 0, Off = 1, Fixed = 2 };

    Font font = Font::Sans;
    std::string family; // the family name of `Named`
    OpticalSize optical_size = OpticalSize::Auto;
    float optical_size_value = 0.0f; // for `Fixed`
    std::string variations;          // CSS-like settings text
    std::string features;
    float size = 13.0f;
    float weight = 400.0f;
    float line_height = 0.0f; // 0: 1.25 × size
    float letter_spacing = 0.0f;
    bool italic = false;

    bool operator==(const TextStyle&) const = default;
};

// How a link draws in one state; every part optional.
struct LinkStyle {
    struct Ring {
        Color color;
        float width = 0.0f;
        bool operator==(const Ring&) const = default;
    };
    std::optional<Color> glyph;
    std::optional<Color> fill;
    std::optional<Ring> ring;
    std::optional<Color> underline;
    bool operator==(const LinkStyle&) const = default;
};

struct Link {
    std::string url;
    std::optional<std::string> title;
    const char* name = "link";
    LinkStyle style;
    std::optional<LinkStyle> hover;
    std::optional<LinkStyle> pressed;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    bool operator==(const Link&) const = default;
};

struct Range {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    bool operator==(const Range&) const = default;
};

struct SpanRing {
    Color color;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    float width = 0.0f; // positive and finite
    bool operator==(const SpanRing&) const = default;
};

struct Strike {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::optional<Color> color; // none: the covering span's colour, else the text colour
    bool hidden = false;        // kept in the list but drawn as no line at all
    bool operator==(const Strike&) const = default;
};

struct Pill {
    const icon::Icon* icon = nullptr;
    std::optional<Color> fill;
    std::optional<Color> text_color;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    bool operator==(const Pill&) const = default;
};

struct PillColors {
    Color fill;
    std::optional<Color> text;
    bool operator==(const PillColors&) const = default;
};

// The piece of a shared run text that starts at `offset`.
struct AdvanceIn {
    std::shared_ptr<const std::string> text;
    std::uint64_t key = 0;
    std::uint64_t offset = 0;
    bool operator==(const AdvanceIn&) const = default;
};

struct LayoutKey {
    float scale = 0.0f;
    std::uint64_t hash = 0;
    bool operator==(const LayoutKey&) const = default;
};

// One entry per source character at its first byte, then (source length, drawn length).
struct CaseMap {
    struct Entry {
        std::uint32_t source = 0;
        std::uint32_t drawn = 0;
        bool operator==(const Entry&) const = default;
    };
    base::SecretString source;
    std::vector<Entry> entries;
};

enum class Case : std::uint8_t { Upper = 0, Lower = 1, Unchanged = 2 };
enum class Elision : std::uint8_t { Start = 0, StartAndEnd = 1, End = 2 };

struct TextSpec {
    std::optional<LayoutKey> layout_key;
    TextStyle style;
    // Held in a buffer that is zeroed whenever it is released, so a secret never stays behind.
    base::SecretString content;
    std::vector<TextSpan> spans;
    std::vector<Link> links;
    std::vector<Range> uncopied; // sorted by start
    std::vector<SpanRing> rings;
    std::vector<Strike> strikes;
    std::vector<TextHighlight> highlights;
    std::vector<Block> blocks;
    std::vector<std::uint32_t> continuations;
    std::vector<Pill> pills;
    RichStyle rich_style;
    Color color{1, 1, 1, 1};
    std::uint32_t max_lines = 0; // 0: no limit
    std::shared_ptr<const live::LiveText> live_text;
    std::optional<AdvanceIn> advance_in;
    std::optional<CaseMap> case_map;
    Color selection_color{1, 1, 1, 0.2f};
    std::optional<PillColors> pill_colors;
    float reveal = -1.0f; // negative: unset
    float fade_length = 1.5f;
    bool wrap = false;
    bool truncate = false;
    bool truncate_fade = false;
    bool selectable = false;
    bool secure = false;
    bool break_anywhere = false;
    TextAlign align = TextAlign::Start;
    Elision elision = Elision::Start;
    Case text_case = Case::Unchanged;

    TextSpec() = default;
    explicit TextSpec(std::string_view text) : content(text) {}

    // Ring splits, then the case transform with every range moved onto the drawn text.
    void apply_case();
    // The text a copy of the drawn range yields: source characters, minus `uncopied`.
    std::optional<std::string> copy_slice(std::uint32_t start, std::uint32_t end) const;
    std::string_view source_text() const;
    std::optional<std::string_view> source_slice(std::uint32_t start, std::uint32_t end) const;
    // Zeroes the old content, installs `text` and clears the layout key; ranges untouched.
    void replace_content(std::string_view text);
    // Hides a secure record behind twelve bullets (or nothing when empty).
    void conceal();
};

// Whether `at` begins a character of `s` (or is its end).
bool is_char_boundary(std::string_view s, std::size_t at);

} // namespace quarn::text::el_text
