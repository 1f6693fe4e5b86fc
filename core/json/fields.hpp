#pragma once
// A record's JSON form written once, as a field visitor that the writer, the value builder
// and the decoder all walk:
//
//     template <class V>
//     void fields(V& v, Deck& d) {
//         v.field("id", d.id);
//         v.field("parent_id", d.parent_id);                 // no value: written as null
//         v.defaulted("tags", d.tags);                       // absent: read as T{}
//         v.field("limit", d.limit, json::left_out);         // no value: not written
//     }
//     KESTRIN_JSON_RECORD(Deck)
//
// The visitor lists the members in the order they are written; KESTRIN_JSON_RECORD defines
// the record's json_encode (for json::Writer and json::Builder) and json_decode in the .cpp
// file that holds the visitor, for the declarations in the record's header. A view that
// carries another record's members at its own level names it with v.merged(part) where
// those members are written; it is then read from objects only (see decode.hpp).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/json/decode.hpp"
#include "core/json/write.hpp"

namespace kestrin_core::json {

// How a member with no value is written.
enum class NoValue : std::uint8_t { Null, LeftOut };
inline constexpr NoValue LEFT_OUT = NoValue::LeftOut;

namespace visit {

template <class Out>
class Writing {
  public:
    explicit Writing(Out& out) : out_(out) {}

    template <class T>
    void field(std::string_view name, const T& v, NoValue = NoValue::Null) {
        out_.member(name, v);
    }
    template <class T>
    void field(std::string_view name, const std::optional<T>& v, NoValue none = NoValue::Null) {
        if (v || none == NoValue::Null)
            out_.member(name, v);
    }
    template <class T>
    void defaulted(std::string_view name, const T& v, NoValue none = NoValue::Null) {
        field(name, v, none);
    }
    template <class T>
    void merged(T& part) {
        fields(*this, part);
    }

  private:
    Out& out_;
};

class Reading {
  public:
    explicit Reading(Fields& f) : f_(f) {}

    template <class T>
    void field(std::string_view name, T& v, NoValue = NoValue::Null) {
        f_.field(name, v);
    }
    template <class T>
    void defaulted(std::string_view name, T& v, NoValue = NoValue::Null) {
        f_.defaulted(name, v);
    }
    template <class T>
    void merged(T& part) {
        f_.merged(part);
    }

  private:
    Fields& f_;
};

// Counts a record's members and tells whether it merges another record's.
struct Shape {
    std::size_t members = 0;
    bool view = false;

    template <class T>
    void field(std::string_view, T&, NoValue = NoValue::Null) {
        ++members;
    }
    template <class T>
    void defaulted(std::string_view, T&, NoValue = NoValue::Null) {
        ++members;
    }
    template <class T>
    void merged(T&) {
        view = true;
    }
};

} // namespace visit

// The number of members a record's visitor lists at its own level: its array form's length.
template <class R>
std::size_t member_count() {
    static const std::size_t count = [] {
        R r{};
        visit::Shape s;
        fields(s, r);
        return s.members;
    }();
    return count;
}

template <class Out, class R>
void write_fields(Out& out, const R& r) {
    out.begin_object();
    visit::Writing<Out> w(out);
    // The writer only reads; one visitor serves const and mutable records.
    fields(w, const_cast<R&>(r));
    out.end_object();
}

template <class R>
Result<void> read_fields(Decoder& in, std::string_view type_name, R& r) {
    visit::Shape shape;
    fields(shape, r);
    auto each = [&](Fields& f) {
        visit::Reading reading(f);
        fields(reading, r);
    };
    return shape.view ? in.view(type_name, each) : in.record(type_name, each);
}

} // namespace kestrin_core::json

// Defines json_encode and json_decode of record T from its field visitor; used in the
// namespace of T, after the visitor.
#define KESTRIN_JSON_RECORD(T)                                                                               \
    template <class Out>                                                                                     \
    void json_encode(Out& out, const T& v) {                                                                 \
        ::kestrin_core::json::write_fields(out, v);                                                          \
    }                                                                                                        \
    template void json_encode(::kestrin_core::json::Writer&, const T&);                                      \
    template void json_encode(::kestrin_core::json::Builder&, const T&);                                     \
    ::base::Result<void> json_decode(::kestrin_core::json::Decoder& in, T& v) {                              \
        return ::kestrin_core::json::read_fields(in, #T, v);                                                 \
    }
