#pragma once
// Writing JSON. Writer appends text to a byte buffer in the order the caller gives, compact
// or pretty; Builder takes the same calls and builds a Value, whose objects sort their keys.
// A record type T becomes writable by both through one function found by argument lookup:
//
//     template <class Out> void json_encode(Out& out, const Deck& d) {
//         out.begin_object();
//         out.member("id", d.id);
//         out.member("parent_id", d.parent_id);   // std::nullopt is written as null
//         out.end_object();
//     }
//
// json::to_text(deck) then keeps that member order; json::to_value(deck) sorts it.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"

namespace base::json {

enum class Layout : std::uint8_t {
    Compact, // no white space at all
    Pretty,  // one member or element per line, two spaces per level, ": " after keys
};

// `s` as a JSON string: quoted; `"`, `\` and control characters escaped, all else as is.
void append_string(std::string& out, std::string_view s);
// The shortest form that reads back to the same double; 5.0, 1e+16, 1.5e-7; null when not finite.
void append_number(std::string& out, double d);
void append_integer(std::string& out, std::int64_t n);
void append_integer(std::string& out, std::uint64_t n);

class Writer {
  public:
    explicit Writer(std::string& out, Layout layout = Layout::Compact) : out_(out), layout_(layout) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view k);

    void null();
    void boolean(bool b);
    void integer(std::int64_t n);
    void integer(std::uint64_t n);
    void number(double d);
    void string(std::string_view s);
    // A whole value; its objects come out in key order.
    void value(const Value& v);

    template <class T>
    void member(std::string_view k, const T& v);
    template <class T>
    void element(const T& v);

    std::string& buffer() { return out_; }

  private:
    void before_value();
    void newline_indent();

    std::string& out_;
    Layout layout_;
    bool after_key_ = false;
    // One entry per open container: whether it has an element yet.
    std::vector<bool> filled_;
};

// Builds a Value from the same calls as Writer.
class Builder {
  public:
    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view k);

    void null() { *open_slot() = Value(); }
    void boolean(bool b) { *open_slot() = Value(b); }
    void integer(std::int64_t n) { *open_slot() = Value(n); }
    void integer(std::uint64_t n) { *open_slot() = Value(n); }
    void number(double d) { *open_slot() = Value(d); }
    void string(std::string_view s) { open_slot()->make_string().assign(s); }
    void value(const Value& v) { *open_slot() = v; }

    template <class T>
    void member(std::string_view k, const T& v);
    template <class T>
    void element(const T& v);

    // The finished value (null when nothing was written).
    Value take() { return std::move(root_); }

  private:
    // A new null value where the next one goes: the root, an array's end or the member
    // under the key just given.
    Value* open_slot();

    Value root_;
    std::vector<Value*> stack_;
    std::string key_;
    bool has_key_ = false;
};

// Writes one value of any supported type: the built-in types here, and records through
// their json_encode.
template <class Out>
void encode_value(Out& out, const Value& v) {
    out.value(v);
}
template <class Out>
void encode_value(Out& out, std::string_view s) {
    out.string(s);
}
template <class Out>
void encode_value(Out& out, const std::string& s) {
    out.string(s);
}
template <class Out>
void encode_value(Out& out, const char* s) {
    out.string(s);
}
template <class Out>
void encode_value(Out& out, bool b) {
    out.boolean(b);
}
template <class Out, std::integral T>
requires(!std::is_same_v<T, bool>) void encode_value(Out& out, T n) {
    if constexpr (std::is_signed_v<T>)
        out.integer(static_cast<std::int64_t>(n));
    else
        out.integer(static_cast<std::uint64_t>(n));
}
template <class Out>
void encode_value(Out& out, double d) {
    out.number(d);
}
template <class Out>
void encode_value(Out& out, std::nullptr_t) {
    out.null();
}
template <class Out, class T>
void encode_value(Out& out, const std::optional<T>& v) {
    if (v)
        encode_value(out, *v);
    else
        out.null();
}
template <class Out, class T>
void encode_value(Out& out, const std::vector<T>& v) {
    out.begin_array();
    for (const auto& e : v)
        encode_value(out, e);
    out.end_array();
}
template <class Out, class T>
requires requires(Out& out, const T& v) { json_encode(out, v); }
void encode_value(Out& out, const T& v) { json_encode(out, v); }

template <class T>
void Writer::member(std::string_view k, const T& v) {
    key(k);
    encode_value(*this, v);
}
template <class T>
void Writer::element(const T& v) {
    encode_value(*this, v);
}
template <class T>
void Builder::member(std::string_view k, const T& v) {
    key(k);
    encode_value(*this, v);
}
template <class T>
void Builder::element(const T& v) {
    encode_value(*this, v);
}

// Appends `v` as text: the record path keeps the caller's member order.
template <class T>
void write(std::string& out, const T& v, Layout layout = Layout::Compact) {
    Writer w(out, layout);
    encode_value(w, v);
}

template <class T>
std::string to_text(const T& v, Layout layout = Layout::Compact) {
    std::string out;
    write(out, v, layout);
    return out;
}

// `v` built as a Value: every object's keys sorted.
template <class T>
Value to_value(const T& v) {
    Builder b;
    encode_value(b, v);
    return b.take();
}

} // namespace base::json
