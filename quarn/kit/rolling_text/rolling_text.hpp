#pragma once
// A short text whose changes roll like an odometer: graphemes that stay keep their element
// keys, changed ones slide and fade in from one side while the old ones leave to the other.
// The builder keeps nothing; what a key showed last lives in a per-thread cache, bounded and
// trimmed least recently built first.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quarn/kit/kit/kit.hpp"
#include "quarn/motion/spring.hpp"
#include "quarn/quarn/el/el.hpp"

namespace quarn_kit::rolling_text {

using quarn::color::Color;
using quarn::el::El;
using quarn_motion::spring::Spring;

struct RollingText {
    std::optional<double> value{};           // only tells whether a number went down
    std::optional<quarn::text::Font> font{}; // none: the kit's `label`
    std::string key;
    std::string text;
    Spring spring{0.36f, 0.12f};
    std::optional<Color> color{}; // none: `text_base`
    bool numeric = false;
    std::uint8_t direction = 3; // the side new graphemes come from; table in the source

    El build(const kit::Kit& kit) &&;
};

// One grapheme of a build: its text (a view into the text built), its byte offset in the
// whole text, the id that keys its element, and whether it rolls in.
struct Segment {
    std::string_view text;
    std::uint32_t offset = 0;
    std::uint64_t id = 0;
    bool fresh = false;
};

struct Segments {
    std::vector<Segment> list;
    bool went_down = false;
};

struct RollEntry {
    struct Stored {
        std::string text;
        std::uint64_t id = 0;
    };
    std::string key;
    std::optional<double> value;
    std::vector<Stored> segments;
    std::uint64_t next_id = 0; // the last id handed out
    std::uint64_t last_used = 0;

    std::uint64_t size() const;
};

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct RollCache {
    std::unordered_map<std::string, RollEntry, StringHash, std::equal_to<>> entries;
    std::uint64_t generation = 0;
    std::uint64_t bytes = 0; // key length + 16 + text length per stored segment, over all entries
};

inline constexpr std::size_t MAX_KEYS = 512;
inline constexpr std::uint64_t MAX_BYTES = 262'144;
inline constexpr std::size_t TRIM_KEYS = 384;
inline constexpr std::uint64_t TRIM_BYTES = 196'608;
// The widest changed middle that is matched (48 × 48 table cells).
inline constexpr std::size_t MAX_MATCH_CELLS = 2304;

// The calling thread's cache, held for the borrower's lifetime; a second borrow while one is
// held stops the program.
class CacheBorrow {
  public:
    CacheBorrow();
    ~CacheBorrow();
    CacheBorrow(const CacheBorrow&) = delete;
    CacheBorrow& operator=(const CacheBorrow&) = delete;
    RollCache& operator*() const { return *cache_; }
    RollCache* operator->() const { return cache_; }

  private:
    RollCache* cache_;
};

// Splits `text`, matches it against what `key` showed last and stores it in its place.
Segments segments(std::string_view key, std::string_view text, bool numeric, std::optional<double> value);

// Per new grapheme, the index of the old grapheme it continues, or none.
std::vector<std::optional<std::size_t>> match_graphemes(std::span<const std::string_view> old,
                                                        std::span<const std::string_view> now, bool numeric);

// Trims the cache when it is over its bounds, never removing `current`.
void evict(RollCache& cache, std::string_view current);

// A shared copy of the whole text and its run hash, which each grapheme's element lays out in.
struct SharedText {
    std::shared_ptr<const std::string> text;
    std::uint64_t hash = 0;
};
SharedText shared_text(std::string_view text);

} // namespace quarn_kit::rolling_text
