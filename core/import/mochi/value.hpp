#pragma once
// The value tree that both Mochi readers build: EDN text and Transit JSON read into the
// same few forms, which the export reader then walks.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base.hpp"

namespace kestrin_core::import::mochi {

class Value;

struct Nil {
    bool operator==(const Nil&) const = default;
};
// Text of strings, symbols, characters, uuids and most Transit escapes.
struct String {
    std::string text;
};
// A keyword's text, without the colon.
struct Keyword {
    std::string text;
};
// Milliseconds since the Unix epoch, UTC.
struct Inst {
    std::int64_t ms = 0;
};
// Lists, vectors and sets alike.
struct List {
    std::vector<Value> items;
};
struct Entry;
// Entries keep their order; a key written twice stays twice.
struct Map {
    std::vector<Entry> entries;
};
// A tag the readers do not resolve, and its value. Boxed to keep `Value` small.
struct Tagged {
    struct Box;
    std::unique_ptr<Box> box;

    Tagged(std::string tag, Value value);
    Tagged(const Tagged& other);
    Tagged(Tagged&&) noexcept = default;
    Tagged& operator=(const Tagged& other);
    Tagged& operator=(Tagged&&) noexcept = default;
    ~Tagged();

    const std::string& tag() const;
    const Value& value() const;
};
// A card the export reader took as soon as it was read (see place.hpp): the tree keeps its
// place, the reader keeps what it said under this number.
struct Taken {
    std::uint32_t index = 0;
    bool operator==(const Taken&) const = default;
};

class Value {
  public:
    using Variant =
        std::variant<Nil, bool, std::int64_t, double, String, Keyword, Inst, List, Map, Tagged, Taken>;

    Value() = default;
    template <class T>
    requires std::is_constructible_v<Variant, T&&> Value(T&& v) : v_(std::forward<T>(v)) {}

    const Variant& variant() const { return v_; }
    template <class T>
    const T* as() const {
        return std::get_if<T>(&v_);
    }
    template <class T>
    T* as() {
        return std::get_if<T>(&v_);
    }

    // All accessors below look through any number of Tagged wrappers first.
    const Value& untagged() const;
    // On a Map: the value of the first entry whose key is a String or a Keyword with
    // exactly this text.
    const Value* get(std::string_view key) const;
    // The text of a String (a Keyword is not a string here).
    std::optional<std::string_view> as_str() const;
    // The elements of a List; none for anything else.
    std::span<const Value> as_list() const;
    // The entries of a Map; none for anything else.
    std::span<const Entry> as_map() const;
    std::optional<double> as_f64() const;
    // An instant: an Inst; a number taken as seconds below 1e11 and as milliseconds
    // from there on (saturating to the 64-bit range); or a date text.
    std::optional<std::int64_t> as_millis() const;

    // Structural equality; floats compare by value, so NaN is unequal to itself.
    friend bool operator==(const Value& a, const Value& b);

  private:
    Variant v_;
};

struct Entry {
    Value key;
    Value value;
};

struct Tagged::Box {
    std::string tag;
    Value value;
};

// The most values one export may hold. Memory follows the number of values as much as the
// bytes (a short "[]," is a whole list), so both readers count them: with the caps on the
// file and the data, this keeps any import within about 1 GiB. Real exports hold some 100
// values per card with its reviews.
inline constexpr std::uint64_t MAX_VALUES = 6'000'000;
// The refusal of an export past `max_values` values.
Error too_many_values(std::uint64_t max_values);

// Milliseconds since the Unix epoch of a date or date-time text ("2024-01-31",
// "2024-01-31T23:30:00.25+01:00"), or nothing when it does not read or leaves the
// 64-bit range.
std::optional<std::int64_t> parse_time(std::string_view text);

// Days since 1970-01-01 in the proleptic Gregorian calendar; nothing when the result
// leaves the 64-bit range.
std::optional<std::int64_t> days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);

// x truncated toward zero; beyond the range gives the nearest bound, NaN gives 0.
std::int64_t saturating_i64(double x);

} // namespace kestrin_core::import::mochi
