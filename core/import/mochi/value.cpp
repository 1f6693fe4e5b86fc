/*
 * Gives a decoded value tree its accessors, its equality and its reading of dates. The typed
 * accessors look through tags first and answer with nothing, or an empty span, when the value is
 * of another kind, so callers can probe input of unknown shape. Times in several forms meet in
 * `as_millis`: instants as they are, numbers scaled by their size, and text through `parse_time`,
 * which adds up date, clock and zone offset as milliseconds since 1970 in UTC.
 */
#include "core/import/mochi/value.hpp"

#include <cmath>
#include <limits>

#include "core/base.hpp"
#include "core/import/mochi/text.hpp"
#include "core/model/content.hpp"

namespace kestrin_core::import::mochi {

Tagged::Tagged(std::string tag, Value value)
    : box(std::make_unique<Box>(Box{std::move(tag), std::move(value)})) {}
// Copies are deep: each Tagged owns its own box, so changing one copy leaves the other alone.
Tagged::Tagged(const Tagged& other) : box(std::make_unique<Box>(*other.box)) {}
Tagged& Tagged::operator=(const Tagged& other) {
    // The new box is complete before the old one is released, so even a source nested inside this
    // value's own box is copied intact.
    if (this != &other)
        box = std::make_unique<Box>(*other.box);
    return *this;
}
Tagged::~Tagged() = default;
const std::string& Tagged::tag() const { return box->tag; }
const Value& Tagged::value() const { return box->value; }

// Strips nested tags down to the first untagged value. The reference points into this tree and
// lives no longer than it.
const Value& Value::untagged() const {
    const Value* v = this;
    while (const auto* t = v->as<Tagged>())
        v = &t->value();
    return *v;
}

// Matches a string key and a keyword key alike, so "name" finds both forms. The first match in
// entry order wins, and a value that isn't a map gives null. The keys themselves are not untagged:
// a tagged key never matches.
const Value* Value::get(std::string_view key) const {
    for (const Entry& e : as_map()) {
        if (const auto* s = e.key.as<String>(); s && s->text == key)
            return &e.value;
        if (const auto* k = e.key.as<Keyword>(); k && k->text == key)
            return &e.value;
    }
    return nullptr;
}

// The view borrows the string held in the tree; it must not outlive the value or a change to it.
std::optional<std::string_view> Value::as_str() const {
    if (const auto* s = untagged().as<String>())
        return s->text;
    return std::nullopt;
}

std::span<const Value> Value::as_list() const {
    if (const auto* l = untagged().as<List>())
        return l->items;
    return {};
}

std::span<const Entry> Value::as_map() const {
    if (const auto* m = untagged().as<Map>())
        return m->entries;
    return {};
}

// Integers beyond 2^53 in size may be rounded here, since a double can't hold them all.
std::optional<double> Value::as_f64() const {
    const Value& v = untagged();
    if (const auto* i = v.as<std::int64_t>())
        return static_cast<double>(*i);
    if (const auto* f = v.as<double>())
        return *f;
    return std::nullopt;
}

Error too_many_values(std::uint64_t max_values) {
    return Error::invalid_params("this export is too large to import: it holds more than " +
                                 std::to_string(max_values) + " values");
}

// Converting a NaN or an out-of-range double to an integer is undefined in C++, so those cases are
// settled before the cast.
std::int64_t saturating_i64(double x) {
    if (std::isnan(x))
        return 0;
    // 2^63 is exactly representable; anything at or above it saturates.
    if (x >= 9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::max();
    if (x <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

std::optional<std::int64_t> Value::as_millis() const {
    const Value& v = untagged();
    if (const auto* inst = v.as<Inst>())
        return inst->ms;
    if (const auto x = v.as_f64()) {
        // Below 1e11 a number counts as seconds, otherwise as milliseconds: 1.7e9 becomes 1.7e12,
        // while 1.7e12 stays as it is.
        const double ms = std::fabs(*x) < 1e11 ? *x * 1000.0 : *x;
        return saturating_i64(ms);
    }
    if (const auto* s = v.as<String>())
        return parse_time(s->text);
    return std::nullopt;
}

// Strict equality: kinds must match, so the integer 1 differs from the double 1.0 and a string
// from a keyword of the same text. Tags count as well, unlike in the accessors.
bool operator==(const Value& a, const Value& b) {
    if (a.v_.index() != b.v_.index())
        return false;
    return std::visit(
        [&](const auto& x) -> bool {
            using T = std::decay_t<decltype(x)>;
            // This can't throw, since the indexes were found equal above.
            const T& y = std::get<T>(b.v_);
            if constexpr (std::is_same_v<T, String> || std::is_same_v<T, Keyword>)
                return x.text == y.text;
            else if constexpr (std::is_same_v<T, Inst>)
                return x.ms == y.ms;
            else if constexpr (std::is_same_v<T, List>)
                return x.items == y.items;
            else if constexpr (std::is_same_v<T, Map>) {
                if (x.entries.size() != y.entries.size())
                    return false;
                // Compared position by position: maps with the same entries in another order are
                // unequal.
                for (std::size_t i = 0; i < x.entries.size(); ++i)
                    if (!(x.entries[i].key == y.entries[i].key) ||
                        !(x.entries[i].value == y.entries[i].value))
                        return false;
                return true;
            } else if constexpr (std::is_same_v<T, Tagged>)
                return x.tag() == y.tag() && x.value() == y.value();
            else
                return x == y;
        },
        a.v_);
}

// Days since 1970-01-01 in the Gregorian calendar. Years are counted from March, which puts the
// leap day at the end: January and February belong to the year before. For 1970-01-01, y is 1969,
// era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 gives 0.
std::optional<std::int64_t> days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    // Wide arithmetic: any 64-bit year fits, and the result is checked at the end.
    __int128 y = static_cast<__int128>(year) - (month <= 2 ? 1 : 0);
    // Rounds down for negative years too, as plain division would round toward zero; yoe therefore
    // stays within 0 to 399.
    const __int128 era = (y >= 0 ? y : y - 399) / 400;
    const __int128 yoe = y - era * 400;
    // March becomes 0 and February 11.
    const __int128 mp = (month + 9) % 12;
    const __int128 doy = (153 * mp + 2) / 5 + day - 1;
    const __int128 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const __int128 days = era * 146097 + doe - 719468;
    if (days < std::numeric_limits<std::int64_t>::min() || days > std::numeric_limits<std::int64_t>::max())
        return std::nullopt;
    return static_cast<std::int64_t>(days);
}

namespace {

// A piece of a date: a signed 64-bit decimal with an optional "+", digits only.
std::optional<std::int64_t> date_piece(std::string_view s) {
    if (!s.empty() && s[0] == '-')
        return std::nullopt;
    return text::parse_i64(s);
}

// Each part may lie outside 64 bits as long as the total fits, so only the total is checked.
std::optional<std::int64_t> checked_sum(std::initializer_list<__int128> parts) {
    __int128 sum = 0;
    for (__int128 p : parts)
        sum += p;
    if (sum < std::numeric_limits<std::int64_t>::min() || sum > std::numeric_limits<std::int64_t>::max())
        return std::nullopt;
    return static_cast<std::int64_t>(sum);
}

// Milliseconds of a clock text "hh[:mm[:ss]][.fff]".
std::optional<__int128> clock_ms(std::string_view clock) {
    std::string_view hms = clock, fraction;
    bool has_fraction = false;
    if (auto dot = clock.find('.'); dot != std::string_view::npos) {
        hms = clock.substr(0, dot);
        fraction = clock.substr(dot + 1);
        has_fraction = true;
    }
    std::int64_t pieces[3] = {0, 0, 0};
    std::size_t start = 0;
    // The bound includes the end of the text, so "12:" still reads an empty second piece and fails
    // instead of passing as "12".
    for (int i = 0; i < 3 && start <= hms.size(); ++i) {
        const std::size_t colon = hms.find(':', start);
        const std::string_view piece =
            hms.substr(start, colon == std::string_view::npos ? hms.npos : colon - start);
        const auto n = text::parse_i64(piece);
        if (!n)
            return std::nullopt;
        pieces[i] = *n;
        if (colon == std::string_view::npos)
            break;
        start = colon + 1;
    }
    // Pieces that were left out stay zero: "1:2.5" gives 3,600,000 + 120,000 + 500 = 3,720,500.
    __int128 ms = static_cast<__int128>(pieces[0]) * 3'600'000 + static_cast<__int128>(pieces[1]) * 60'000 +
                  static_cast<__int128>(pieces[2]) * 1'000;
    if (has_fraction) {
        // The first three characters, padded with zeros on the right.
        std::string digits;
        std::size_t pos = 0;
        for (int n = 0; n < 3 && pos < fraction.size(); ++n) {
            // Steps by whole UTF-8 characters; one that isn't ASCII then fails the integer parse
            // below.
            const std::size_t len = utf8::sequence_length(static_cast<unsigned char>(fraction[pos]));
            digits.append(fraction.substr(pos, len));
            pos += len;
        }
        // Without the padding ".5" would count as 5 ms instead of 500.
        while (digits.size() < 3)
            digits += '0';
        const auto f = text::parse_i64(digits);
        if (!f)
            return std::nullopt;
        ms += *f;
    }
    return ms;
}

} // namespace

// Reads "year-month-day", optionally followed by "T" or a space, a clock and a zone. Without a
// clock the time is midnight, and without a zone it is UTC.
std::optional<std::int64_t> parse_time(std::string_view input) {
    const std::string_view s = model::trim_whitespace(input);
    const std::size_t split = s.find_first_of("T ");
    const std::string_view date = s.substr(0, split);
    const std::string_view time = split == std::string_view::npos ? std::string_view{} : s.substr(split + 1);

    const std::size_t d1 = date.find('-');
    // Both dashes are required. A leading minus is taken as the first dash, which leaves the year
    // empty, so negative years are refused.
    if (d1 == std::string_view::npos)
        return std::nullopt;
    const std::size_t d2 = date.find('-', d1 + 1);
    if (d2 == std::string_view::npos)
        return std::nullopt;
    const auto year = date_piece(date.substr(0, d1));
    const auto month = date_piece(date.substr(d1 + 1, d2 - d1 - 1));
    const auto day = date_piece(date.substr(d2 + 1));
    if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31)
        return std::nullopt;
    const auto days = days_from_civil(*year, *month, *day);
    if (!days)
        return std::nullopt;

    __int128 clock = 0, offset_ms = 0;
    if (!time.empty()) {
        // The date was split off before, so a "-" found here starts a zone and is no date
        // separator.
        const std::size_t zone_at = time.find_first_of("Zz+-");
        const std::string_view clock_text = time.substr(0, zone_at);
        const std::string_view zone =
            zone_at == std::string_view::npos ? std::string_view{} : time.substr(zone_at);
        if (!clock_text.empty()) {
            const auto ms = clock_ms(clock_text);
            if (!ms)
                return std::nullopt;
            clock = *ms;
        }
        if (!zone.empty() && (zone[0] == '+' || zone[0] == '-')) {
            const std::string_view rest = zone.substr(1);
            const std::size_t colon = rest.find(':');
            const auto hours = text::parse_i64(rest.substr(0, colon));
            // The minutes may be left out: "+02" equals "+02:00".
            const auto minutes = colon == std::string_view::npos ? std::optional<std::int64_t>(0)
                                                                 : text::parse_i64(rest.substr(colon + 1));
            if (!hours || !minutes)
                return std::nullopt;
            const __int128 offset = (static_cast<__int128>(*hours) * 60 + *minutes) * 60'000;
            // A zone ahead of UTC is subtracted: "+02:00" contributes -7,200,000 ms, so midnight
            // there is 22:00 UTC the day before.
            offset_ms = zone[0] == '+' ? -offset : offset;
        }
    }
    return checked_sum({static_cast<__int128>(*days) * 86'400'000, clock, offset_ms});
}

} // namespace kestrin_core::import::mochi
