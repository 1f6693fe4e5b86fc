/*
 * Turns values into JSON text by two routes, and builds value trees from calls of the same shape.
 * The dump functions recurse over a finished Value, while Writer emits text call by call, using
 * filled_ to place commas and indentation. Both end in the same append functions, so strings and
 * numbers come out alike. Writer::value joins the routes by passing its nesting as the starting
 * depth. Builder keeps a stack of open containers and hands out the slot for the next value.
 * Inside an object, a key must be followed by its value before the next key or the close.
 */
#include "base/json/write.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/result.hpp"

namespace base::json {

namespace {

// For each byte, the letter of its escape (`u` for \u00XX), or 0 when it stands as itself.
constexpr std::array<char, 256> ESCAPE_TABLE = [] {
    std::array<char, 256> t{};
    for (int c = 0; c < 0x20; ++c)
        t[c] = 'u';
    t['\b'] = 'b';
    t['\t'] = 't';
    t['\n'] = 'n';
    t['\f'] = 'f';
    t['\r'] = 'r';
    t['"'] = '"';
    t['\\'] = '\\';
    return t;
}();

constexpr std::uint64_t ONES = 0x0101010101010101u;
constexpr std::uint64_t HIGHS = 0x8080808080808080u;

// Whether any of the eight bytes of `w` is below 0x20, a quote or a backslash.
inline bool needs_escape(std::uint64_t w) {
    // A byte below 0x20 borrows and gets its high bit set: 0x1f becomes 0xff, while 0x20 becomes
    // 0. Masking with ~w drops bytes of 0x80 and up, so UTF-8 text passes. A borrow may also flag
    // the byte above, but only when a lower byte truly matched, so the yes-or-no result stays
    // exact.
    std::uint64_t below = (w - ONES * 0x20) & ~w;
    // XOR turns a matching byte into zero, which the subtract-and-mask in the return then detects.
    std::uint64_t q = w ^ (ONES * '"');
    std::uint64_t b = w ^ (ONES * '\\');
    return ((below | ((q - ONES) & ~q) | ((b - ONES) & ~b)) & HIGHS) != 0;
}

void dump(std::string& out, const Value& v, Layout layout, std::size_t depth);

void newline(std::string& out, std::size_t depth) {
    out += '\n';
    out.append(2 * depth, ' ');
}

void dump_array(std::string& out, const Array& a, Layout layout, std::size_t depth) {
    out += '[';
    // Returning here keeps an empty array as [] in Pretty too, with no line break between the
    // brackets.
    if (a.empty()) {
        out += ']';
        return;
    }
    bool first = true;
    for (const auto& e : a) {
        if (!first)
            out += ',';
        first = false;
        if (layout == Layout::Pretty)
            newline(out, depth + 1);
        dump(out, e, layout, depth + 1);
    }
    if (layout == Layout::Pretty)
        newline(out, depth);
    out += ']';
}

void dump_object(std::string& out, const Object& o, Layout layout, std::size_t depth) {
    out += '{';
    if (o.empty()) {
        out += '}';
        return;
    }
    bool first = true;
    for (const auto& m : o) {
        if (!first)
            out += ',';
        first = false;
        if (layout == Layout::Pretty)
            newline(out, depth + 1);
        append_string(out, m.key);
        out += layout == Layout::Pretty ? std::string_view(": ") : std::string_view(":");
        dump(out, m.value, layout, depth + 1);
    }
    if (layout == Layout::Pretty)
        newline(out, depth);
    out += '}';
}

void dump(std::string& out, const Value& v, Layout layout, std::size_t depth) {
    switch (v.kind()) {
    case Value::Kind::Null:
        out += "null";
        return;
    case Value::Kind::Boolean:
        out += *v.as_bool() ? "true" : "false";
        return;
    case Value::Kind::Integer:
        // The kind alone does not tell which accessor fits, so holds_u64 picks it before the
        // result is dereferenced.
        if (v.holds_u64())
            append_integer(out, *v.as_u64());
        else
            append_integer(out, *v.as_i64());
        return;
    case Value::Kind::Number:
        append_number(out, *v.as_f64());
        return;
    case Value::Kind::String:
        append_string(out, *v.as_string());
        return;
    case Value::Kind::Array:
        dump_array(out, *v.as_array(), layout, depth);
        return;
    case Value::Kind::Object:
        dump_object(out, *v.as_object(), layout, depth);
        return;
    }
}

} // namespace

void append_string(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out.reserve(out.size() + s.size() + 2);
    out += '"';
    const char* p = s.data();
    const char* end = p + s.size();
    // Bytes from run up to p are scanned but not yet appended; they need no escape and are copied
    // in one go.
    const char* run = p;
    while (p != end) {
        // Eight bytes at a time while none needs an escape.
        while (end - p >= 8) {
            std::uint64_t w;
            // memcpy reads the word at any alignment; byte order is irrelevant because the test
            // only asks whether some byte matches.
            std::memcpy(&w, p, 8);
            if (needs_escape(w))
                break;
            p += 8;
        }
        if (p == end)
            break;
        // Without the cast, a byte of 0x80 or more could be a negative index where char is signed.
        char e = ESCAPE_TABLE[static_cast<unsigned char>(*p)];
        // The byte stays in the run, and the outer loop tries the eight-byte test again from the
        // next one.
        if (e == 0) {
            ++p;
            continue;
        }
        out.append(run, p);
        if (e == 'u') {
            char u[6] = {'\\', 'u', '0', '0', hex[(*p >> 4) & 0xf], hex[*p & 0xf]};
            out.append(u, 6);
        } else {
            char esc[2] = {'\\', e};
            out.append(esc, 2);
        }
        run = ++p;
    }
    out.append(run, end);
    out += '"';
}

void append_number(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    char buf[64];
    double a = std::fabs(d);
    // Zero is excluded because it would pass the a < 1e-5 test and come out in exponent form; it
    // prints as 0.0 instead.
    if (a != 0 && (a >= 1e16 || a < 1e-5)) {
        // to_chars pads the exponent to two digits ("1e+16", "1.5e-07"); ours has no padding.
        auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
        const char* e = static_cast<const char*>(std::memchr(buf, 'e', r.ptr - buf));
        const char* end = r.ptr;
        out.append(buf, static_cast<std::size_t>(e + 2 - buf)); // mantissa, 'e' and the sign
        const char* digits = e + 2;
        // Stops at the last digit, so the exponent is never left empty: "07" becomes "7", and "16"
        // is untouched.
        while (digits + 1 < end && *digits == '0')
            ++digits;
        out.append(digits, static_cast<std::size_t>(end - digits));
        return;
    }
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    out.append(buf, r.ptr);
    // Fixed form prints 5.0 as "5"; the suffix keeps it recognisable as a floating-point number.
    if (!std::memchr(buf, '.', r.ptr - buf))
        out += ".0";
}

void append_integer(std::string& out, std::int64_t n) {
    // The longest results, the lowest int64_t and the highest uint64_t, take 20 characters.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, r.ptr);
}

void append_integer(std::string& out, std::uint64_t n) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, r.ptr);
}

// Writer

void Writer::newline_indent() { newline(out_, filled_.size()); }

void Writer::before_value() {
    // key() has already written the comma, line break and colon, so the value follows directly.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (filled_.empty())
        return;
    if (filled_.back())
        out_ += ',';
    filled_.back() = true;
    if (layout_ == Layout::Pretty)
        newline_indent();
}

void Writer::key(std::string_view k) {
    KESTRIN_ASSERT(!filled_.empty() && !after_key_, "a JSON key outside an object");
    if (filled_.back())
        out_ += ',';
    filled_.back() = true;
    if (layout_ == Layout::Pretty)
        newline_indent();
    append_string(out_, k);
    out_ += layout_ == Layout::Pretty ? std::string_view(": ") : std::string_view(":");
    after_key_ = true;
}

void Writer::begin_object() {
    // Must run before the push, so that the comma and indentation are judged by the parent
    // container.
    before_value();
    out_ += '{';
    filled_.push_back(false);
}

void Writer::end_object() {
    KESTRIN_ASSERT(!filled_.empty() && !after_key_, "unbalanced JSON object");
    bool had_members = filled_.back();
    // Popping first makes newline_indent use the parent's depth, which lines the brace up with the
    // line that opened it.
    filled_.pop_back();
    if (had_members && layout_ == Layout::Pretty)
        newline_indent();
    out_ += '}';
}

void Writer::begin_array() {
    before_value();
    out_ += '[';
    filled_.push_back(false);
}

void Writer::end_array() {
    KESTRIN_ASSERT(!filled_.empty(), "unbalanced JSON array");
    bool had_elements = filled_.back();
    filled_.pop_back();
    if (had_elements && layout_ == Layout::Pretty)
        newline_indent();
    out_ += ']';
}

void Writer::null() {
    before_value();
    out_ += "null";
}

void Writer::boolean(bool b) {
    before_value();
    out_ += b ? "true" : "false";
}

void Writer::integer(std::int64_t n) {
    before_value();
    append_integer(out_, n);
}

void Writer::integer(std::uint64_t n) {
    before_value();
    append_integer(out_, n);
}

void Writer::number(double d) {
    before_value();
    append_number(out_, d);
}

void Writer::string(std::string_view s) {
    before_value();
    append_string(out_, s);
}

void Writer::value(const Value& v) {
    before_value();
    // The open container count is the depth, so nested lines of v continue the surrounding
    // indentation.
    dump(out_, v, layout_, filled_.size());
}

// Builder

Value* Builder::open_slot() {
    if (stack_.empty())
        return &root_;
    // Only the innermost container grows, and its earlier children are closed by then, so the
    // pointers held in stack_ are not invalidated by this append.
    Value* top = stack_.back();
    if (auto a = top->as_array()) {
        a->emplace_back();
        return &a->back();
    }
    KESTRIN_ASSERT(has_key_, "a JSON object member without a key");
    has_key_ = false;
    auto o = top->as_object();
    // Members are appended in call order, which puts the new one last for the return below;
    // end_object does the normalizing.
    o->append(std::move(key_), Value());
    key_.clear();
    return &(o->end() - 1)->value;
}

void Builder::key(std::string_view k) {
    KESTRIN_ASSERT(!stack_.empty() && stack_.back()->as_object() && !has_key_,
                   "a JSON key outside an object");
    key_.assign(k);
    has_key_ = true;
}

void Builder::begin_object() {
    Value* slot = open_slot();
    // Records have a handful of members; this spares most regrowth.
    slot->make_object().reserve(8);
    stack_.push_back(slot);
}

void Builder::end_object() {
    KESTRIN_ASSERT(!stack_.empty() && stack_.back()->as_object() && !has_key_, "unbalanced JSON object");
    // Waits until every child is closed, since rearranging members earlier could leave stack_
    // pointing at the wrong slot.
    stack_.back()->as_object()->normalize();
    stack_.pop_back();
}

void Builder::begin_array() {
    Value* slot = open_slot();
    slot->make_array();
    stack_.push_back(slot);
}

void Builder::end_array() {
    KESTRIN_ASSERT(!stack_.empty() && stack_.back()->as_array(), "unbalanced JSON array");
    stack_.pop_back();
}

} // namespace base::json
