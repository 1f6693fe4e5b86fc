#pragma once
// Typed decoding: reading records straight from JSON text, or from a parsed json::Value,
// with one decoder function per record serving both.
//
//     Result<void> json_decode(json::Decoder& in, Deck& d) {
//         return in.record("Deck", [&](json::Fields& f) {
//             f.field("id", d.id);
//             f.field("name", d.name);
//             f.field("parent_id", d.parent_id);   // std::optional: absent or null is no value
//             f.field("created_at", d.created_at);
//             f.field("updated_at", d.updated_at);
//             f.field("deleted", d.deleted);
//         });
//     }
//
// The field calls list the record's fields in field order. A record is read from an object
// (keys in any order, unknown keys skipped, a key given twice refused, the first missing
// field in field order reported) or from an array of the values in field order. A view
// that carries another record's fields at its own level uses in.view(...) and names the
// other record with f.merged(part) after its own fields.
//
// Then json::from_text<Deck>(text) and json::from_value<Deck>(value) read a Deck. Failures
// carry the messages users see: "missing field `name`", "invalid type: integer `5`,
// expected a string", and, when read from text, the position " at line 1 column 17".
//
// Shapes of their own are walked by hand: in.shape() tells an object from an array without
// taking anything, in.map(...) hands out keys and values, in.seq(...) elements. A member that
// comes before the one that says how to read it is kept with value().capture(kept) and read
// later through Decoder::of_capture(kept). A failure the walk returns (fail::missing_field,
// fail::duplicate_field, ...) is placed at the object's or array's end when reading text.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base.hpp"
#include "core/json/reader.hpp"
#include "core/json/value.hpp"

namespace kestrin_core::json {

class Decoder;
class Fields;
class Map;
class Seq;

// The messages of a failed decode.
namespace fail {
// "invalid type: " found ", expected " expected
Error invalid_type(std::string_view found, std::string_view expected);
// "invalid value: " found ", expected " expected
Error invalid_value(std::string_view found, std::string_view expected);
// "invalid length " n ", expected " expected
Error invalid_length(std::size_t n, std::string_view expected);
Error missing_field(std::string_view name);
Error duplicate_field(std::string_view name);
// "unknown variant `x`, expected one of `a`, `b`, `c`"
Error unknown_variant(std::string_view name, std::span<const std::string_view> names);
} // namespace fail

// How a message names a value it met: "null", "boolean `true`", "integer `5`",
// "floating point `2.5`", "string \"abc\"", "sequence", "map".
std::string describe(const Value& v);

// A member kept aside by a view for the record it carries.
struct Entry {
    std::string_view key;
    const Value* value;
};

// A call of `F` through a plain pointer: no allocation, no virtual call.
template <class Sig>
class FnRef;
template <class R, class... A>
class FnRef<R(A...)> {
  public:
    template <class F>
    FnRef(F& f)
        : obj_(const_cast<void*>(static_cast<const void*>(&f))),
          call_([](void* o, A... a) -> R { return (*static_cast<F*>(o))(a...); }) {}
    R operator()(A... a) const { return call_(obj_, a...); }

  private:
    void* obj_;
    R (*call_)(void*, A...);
};

// One JSON value to decode, in JSON text or in a parsed Value.
class Decoder {
  public:
    explicit Decoder(Reader& r) : mode_(Mode::Text), r_(&r) {}
    explicit Decoder(const Value& v) : mode_(Mode::Value), v_(&v) {}
    explicit Decoder(const std::vector<Entry>& kept) : mode_(Mode::Entries), kept_(&kept) {}
    // A value that capture() kept aside, decoded later. Its objects list their members as
    // the text gave them, repeats included, and an array longer than a record reads
    // "invalid length 8, expected 7 elements in sequence".
    static Decoder of_capture(const Value& v) {
        Decoder d(v);
        d.captured_ = true;
        return d;
    }

    enum class Shape : std::uint8_t { Object, Array, Other };
    // What kind of value comes, without taking it.
    Result<Shape> shape();

    // Expectation texts: "a string", "a boolean", "i64", "u8", "f64", ...
    Result<void> read(std::string& out);
    Result<void> read(bool& out);
    Result<void> read(std::int64_t& out);
    Result<void> read(std::int32_t& out);
    Result<void> read(std::uint8_t& out);
    Result<void> read(std::uint16_t& out);
    Result<void> read(std::uint32_t& out);
    Result<void> read(std::uint64_t& out);
    Result<void> read(double& out);
    // Any JSON value.
    Result<void> read(Value& out);
    // Any JSON value kept for a later decode with of_capture(): from text its objects keep
    // their members in the order given, repeats included.
    Result<void> capture(Value& out);
    // Checks the value is well-formed JSON and drops it.
    Result<void> skip();
    // False after taking a null; true, with nothing taken, for any other value.
    Result<bool> some();

    // An enumeration of names: a string naming one, or an object whose single key names
    // one and whose value is null. The index of the name in `names`.
    Result<std::size_t> variant(std::span<const std::string_view> names);
    // A name given only as a string; anything else expects "variant identifier".
    Result<std::size_t> identifier(std::span<const std::string_view> names);

    // A record: an object, or an array of the fields in field order (see the top).
    template <class F>
    Result<void> record(std::string_view type_name, F&& fields) {
        FnRef<void(Fields&)> fn(fields);
        return walk_record(type_name, false, fn);
    }
    // A view with merged members: objects only.
    template <class F>
    Result<void> view(std::string_view type_name, F&& fields) {
        FnRef<void(Fields&)> fn(fields);
        return walk_record(type_name, true, fn);
    }

    // Any object, walked by the caller: `body(Map&)` takes keys until there are none.
    template <class F>
    Result<void> map(std::string_view expected, F&& body) {
        FnRef<Result<void>(Map&)> fn(body);
        return walk_map(expected, fn);
    }
    // Any array, walked by the caller: `body(Seq&)` takes the elements it wants; more
    // elements than it took fail as trailing characters (text) or a long array (value).
    template <class F>
    Result<void> seq(std::string_view expected, F&& body) {
        FnRef<Result<void>(Seq&)> fn(body);
        return walk_seq(expected, fn);
    }

    // An error made by the caller for the value here: placed at the reader's position
    // when reading text.
    Error fail(Error e);

  private:
    friend class Map;
    friend class Seq;
    enum class Mode : std::uint8_t { Text, Value, Entries };
    // Before a member's value in text: its ':' is still to be taken.
    enum class Pending : std::uint8_t { None, Element, Member };

    Decoder() = default;
    Result<void> begin();
    Result<Number> number_here(std::string_view expected);
    Result<std::int64_t> signed_integer(std::int64_t min, std::int64_t max, std::string_view name);
    Result<std::uint64_t> unsigned_integer(std::uint64_t max, std::string_view name);
    Error invalid_type_here(std::string_view expected);
    static Result<void> long_array(const Seq& s, const Array& a);
    Result<void> walk_record(std::string_view type_name, bool view, FnRef<void(Fields&)> fields);
    Result<void> walk_members(Map& m, Fields& f, bool view, FnRef<void(Fields&)> fields);
    Result<void> walk_positional(Seq& s, Fields& f, FnRef<void(Fields&)> fields);
    Result<void> walk_map(std::string_view expected, FnRef<Result<void>(Map&)> body);
    Result<void> walk_seq(std::string_view expected, FnRef<Result<void>(Seq&)> body);

    Mode mode_ = Mode::Value;
    Pending pending_ = Pending::None;
    bool captured_ = false;
    Reader* r_ = nullptr;
    const Value* v_ = nullptr;
    const std::vector<Entry>* kept_ = nullptr;
};

// The members of an object, in the order given (a parsed Value: in key order).
class Map {
  public:
    // The next key; nothing after the last member. A value left unread is skipped.
    Result<std::optional<std::string_view>> next_key();
    // The value of the member whose key was just taken.
    Decoder& value() { return value_; }

  private:
    friend class Decoder;
    explicit Map(Decoder::Mode mode) : mode_(mode) {}

    Decoder::Mode mode_;
    bool captured_ = false;
    bool first_ = true;
    Reader* r_ = nullptr;
    std::string scratch_;
    const Object* object_ = nullptr;
    const std::vector<Entry>* kept_ = nullptr;
    std::size_t index_ = 0;
    Decoder value_;
};

// The elements of an array.
class Seq {
  public:
    // Whether another element follows. An element left unread is skipped.
    Result<bool> next();
    Decoder& element() { return element_; }
    // Elements handed out so far.
    std::size_t taken() const { return taken_; }

  private:
    friend class Decoder;
    Seq() = default;

    bool text_ = false;
    bool captured_ = false;
    bool first_ = true;
    Reader* r_ = nullptr;
    const Array* array_ = nullptr;
    std::size_t taken_ = 0;
    Decoder element_;
};

// Reads one value of any supported type: the types Decoder reads, optionals, vectors, and
// records through their json_decode.
template <class T>
requires requires(Decoder& d, T& v) { d.read(v); }
Result<void> decode_value(Decoder& d, T& v) { return d.read(v); }
template <class T>
Result<void> decode_value(Decoder& d, std::optional<T>& v);
template <class T>
Result<void> decode_value(Decoder& d, std::vector<T>& v);
template <class T>
requires requires(Decoder& d, T& v) { json_decode(d, v); }
Result<void> decode_value(Decoder& d, T& v) { return json_decode(d, v); }

template <class T>
Result<void> decode_value(Decoder& d, std::optional<T>& v) {
    if (!TRY(d.some())) {
        v.reset();
        return {};
    }
    T t{};
    TRY(decode_value(d, t));
    v = std::move(t);
    return {};
}

template <class T>
Result<void> decode_value(Decoder& d, std::vector<T>& v) {
    v.clear();
    return d.seq("a sequence", [&](Seq& s) -> Result<void> {
        while (TRY(s.next())) {
            T t{};
            TRY(decode_value(s.element(), t));
            v.push_back(std::move(t));
        }
        return {};
    });
}

// The fields of one record, listed by its decoder in field order; see the top of the file.
class Fields {
  public:
    // A required field; a std::optional one may be absent or null.
    template <class T>
    void field(std::string_view name, T& out) {
        visit(name, out, Need::Required);
    }
    template <class T>
    void field(std::string_view name, std::optional<T>& out) {
        visit(name, out, Need::Optional);
    }
    // A field that takes T{} when absent (a Value: null).
    template <class T>
    void defaulted(std::string_view name, T& out) {
        visit(name, out, Need::Defaulted);
    }
    // A member whose absence and null differ: absent leaves `out` empty, null holds an
    // empty inner value.
    template <class T>
    void defaulted(std::string_view name, std::optional<std::optional<T>>& out) {
        switch (step(name, Need::Defaulted)) {
        case Action::None:
            return;
        case Action::Decode:
            check(decode_value(*value_, out.emplace()));
            return;
        case Action::Reset:
            out.reset();
            return;
        }
    }
    // In a view: the record whose fields stand at the view's own level. It is read after
    // the view's own fields, wherever it is listed.
    template <class T>
    void merged(T& part) {
        if (pass_ != Pass::Merge || error_)
            return;
        Decoder d(*kept_);
        check(decode_value(d, part));
    }

  private:
    friend class Decoder;
    enum class Pass : std::uint8_t { Count, Match, Finish, Merge, Positional };
    enum class Need : std::uint8_t { Required, Optional, Defaulted };
    enum class Action : std::uint8_t { None, Decode, Reset };

    explicit Fields(std::string_view type_name) : type_name_(type_name) {}

    template <class T>
    void visit(std::string_view name, T& out, Need need) {
        switch (step(name, need)) {
        case Action::None:
            return;
        case Action::Decode:
            check(decode_value(*value_, out));
            return;
        case Action::Reset:
            out = T{};
            return;
        }
    }
    Action step(std::string_view name, Need need);
    void check(Result<void> r) {
        if (!r)
            error_ = std::move(r).error();
    }
    void start(Pass pass) {
        pass_ = pass;
        index_ = 0;
        matched_ = false;
    }

    std::string_view type_name_;
    Pass pass_ = Pass::Count;
    unsigned index_ = 0;
    unsigned count_ = 0;
    bool matched_ = false;
    std::uint64_t seen_ = 0;
    std::string_view key_;
    Decoder* value_ = nullptr;
    Seq* seq_ = nullptr;
    const std::vector<Entry>* kept_ = nullptr;
    std::optional<Error> error_;
};

// Runs `read` on a decoder over `text` and expects nothing but white space after it.
Result<void> decode_text(std::string_view text, FnRef<Result<void>(Decoder&)> read);

template <class T>
Result<void> read_text(std::string_view text, T& out) {
    auto read = [&](Decoder& d) { return decode_value(d, out); };
    return decode_text(text, read);
}

template <class T>
Result<T> from_text(std::string_view text) {
    T out{};
    TRY(read_text(text, out));
    return out;
}

template <class T>
Result<void> read_value(const Value& v, T& out) {
    Decoder d(v);
    return decode_value(d, out);
}

template <class T>
Result<T> from_value(const Value& v) {
    T out{};
    TRY(read_value(v, out));
    return out;
}

} // namespace kestrin_core::json
