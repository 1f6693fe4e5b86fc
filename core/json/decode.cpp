/*
 * Decodes JSON into typed values from three sources behind one Decoder: text under a Reader, an
 * already parsed Value, or a list of members that a record kept aside. Callers describe a record
 * as a callback of field steps, and the walk functions run that callback in several passes to
 * match keys, settle absent fields and hand on leftovers. Map and Seq give out one child Decoder
 * at a time, and its pending state tells whether the child's text still has to be skipped.
 * Failures from text gain a position once, at the innermost walk that sees them unplaced; those
 * from parsed values carry none.
 */
#include "core/json/decode.hpp"

#include <limits>

#include "core/json/read.hpp"
#include "core/json/reader.hpp"
#include "core/json/write.hpp"

namespace kestrin_core::json {

namespace {

// A string as messages quote it: in double quotes, with \t \r \n \\ \" \0 and \u{..} escapes.
std::string quote(std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        switch (c) {
        case '\t':
            out += "\\t";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '"':
            out += "\\\"";
            continue;
        case '\0':
            out += "\\0";
            continue;
        default:
            break;
        }
        unsigned code = 0;
        if (c < 0x20 || c == 0x7f)
            code = c;
        else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0)
            code = static_cast<unsigned char>(s[++i]); // C1 control characters
        if (code == 0) {
            out += static_cast<char>(c);
            continue;
        }
        out += "\\u{";
        if (code >= 0x10)
            out += hex[code >> 4];
        out += hex[code & 0xf];
        out += '}';
    }
    out += '"';
    return out;
}

std::string describe_float(double d) {
    std::string text;
    append_number(text, d);
    return "floating point `" + text + "`";
}

std::string describe_integer(std::uint64_t u) { return "integer `" + std::to_string(u) + "`"; }
std::string describe_integer(std::int64_t i) { return "integer `" + std::to_string(i) + "`"; }

std::string describe(const Number& n) {
    switch (n.kind) {
    case Number::Kind::U64:
        return describe_integer(n.u);
    case Number::Kind::I64:
        return describe_integer(n.i);
    case Number::Kind::F64:
        return describe_float(n.d);
    }
    return {};
}

// Gives the position in names, which callers return as the variant's index. With a repeated name
// the first one wins.
std::optional<std::size_t> find_name(std::span<const std::string_view> names, std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return i;
    return std::nullopt;
}

// The end of an object or array once its members were read.
Result<void> end_map(Reader& r) {
    // next_key peeks at the closing brace without eating it, so a walk that ran to the end finds
    // it here. A body that stopped early leaves a comma instead, which is reported as a trailing
    // comma whatever follows it.
    int c = r.peek_token();
    if (c == '}') {
        r.eat();
        return {};
    }
    if (c == ',')
        return r.peek_error(Syntax::TrailingComma);
    return r.peek_error(c < 0 ? Syntax::EofObject : Syntax::TrailingCharacters);
}

Result<void> end_seq(Reader& r) {
    int c = r.peek_token();
    if (c == ']') {
        r.eat();
        return {};
    }
    // Unlike end_map, this looks past the comma: "[1,]" is a trailing comma, while "[1,2]" left
    // after its first element has trailing characters.
    if (c == ',') {
        r.eat();
        return r.peek_error(r.peek_token() == ']' ? Syntax::TrailingComma : Syntax::TrailingCharacters);
    }
    return r.peek_error(c < 0 ? Syntax::EofList : Syntax::TrailingCharacters);
}

// What end_map and end_seq take from the text, without their verdict: a failure met inside
// a record is placed where its container's end was looked for.
void pass_end_map(Reader& r) {
    if (r.peek_token() == '}')
        r.eat();
}

void pass_end_seq(Reader& r) {
    int c = r.peek_token();
    if (c == ']') {
        r.eat();
    } else if (c == ',') {
        r.eat();
        // The token itself is dropped; the peek is made to leave the reader where end_seq would
        // report from.
        r.peek_token();
    }
}

} // namespace

// Elements of a parsed array that a walk left untaken.
Result<void> Decoder::long_array(const Seq& s, const Array& a) {
    // taken_ counts the elements handed out by Seq::next, so a smaller count than the array's size
    // means the walk stopped early.
    if (s.taken_ == a.size())
        return {};
    // Captured values get a different wording. With 2 of 3 elements taken, the message is "invalid
    // length 3, expected 2 elements in sequence"; for other values it is "invalid length 3,
    // expected fewer elements in array".
    if (s.captured_)
        return fail::invalid_length(a.size(),
                                    std::to_string(s.taken_) +
                                        (s.taken_ == 1 ? " element in sequence" : " elements in sequence"));
    return fail::invalid_length(a.size(), "fewer elements in array");
}

namespace fail {

// The builders in this namespace know no position. For text, Decoder::fail, invalid_type_here or
// the enclosing walk adds it.
Error invalid_type(std::string_view found, std::string_view expected) {
    return Error::from_json_error("invalid type: " + std::string(found) + ", expected " +
                                  std::string(expected));
}

Error invalid_value(std::string_view found, std::string_view expected) {
    return Error::from_json_error("invalid value: " + std::string(found) + ", expected " +
                                  std::string(expected));
}

Error invalid_length(std::size_t n, std::string_view expected) {
    return Error::from_json_error("invalid length " + std::to_string(n) + ", expected " +
                                  std::string(expected));
}

Error missing_field(std::string_view name) {
    return Error::from_json_error("missing field `" + std::string(name) + "`");
}

Error duplicate_field(std::string_view name) {
    return Error::from_json_error("duplicate field `" + std::string(name) + "`");
}

// The wording follows the number of names: none, one, two joined by "or", and from three on a
// comma-separated list after "expected one of".
Error unknown_variant(std::string_view name, std::span<const std::string_view> names) {
    std::string m = "unknown variant `" + std::string(name) + "`, ";
    if (names.empty()) {
        m += "there are no variants";
    } else if (names.size() == 1) {
        m += "expected `" + std::string(names[0]) + "`";
    } else if (names.size() == 2) {
        m += "expected `" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    } else {
        m += "expected one of ";
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i)
                m += ", ";
            m += "`" + std::string(names[i]) + "`";
        }
    }
    return Error::from_json_error(std::move(m));
}

} // namespace fail

// Names the found value for error messages. Scalars are shown with their content, while arrays and
// objects are just "sequence" and "map", which keeps the message short however large they are.
std::string describe(const Value& v) {
    switch (v.kind()) {
    case Value::Kind::Null:
        return "null";
    case Value::Kind::Boolean:
        return *v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Value::Kind::Integer:
        // The two integer forms are printed separately so that a value above the signed range is
        // not forced through int64.
        return v.holds_u64() ? describe_integer(*v.as_u64()) : describe_integer(*v.as_i64());
    case Value::Kind::Number:
        return describe_float(*v.as_f64());
    case Value::Kind::String:
        return "string " + quote(*v.as_string());
    case Value::Kind::Array:
        return "sequence";
    case Value::Kind::Object:
        return "map";
    }
    return {};
}

// Decoder

Error Decoder::fail(Error e) {
    // A parsed value has no place in a text, so its error is returned unchanged.
    if (mode_ != Mode::Text)
        return e;
    Error placed = r_->at_position(std::move(e.message));
    // at_position receives just the message, so the original error's code has to be carried over
    // by hand.
    placed.code = std::move(e.code);
    return placed;
}

Result<void> Decoder::begin() {
    // Every reading method calls this before it touches the text. Clearing pending_ tells next_key
    // and Seq::next that the value was started, so they no longer skip it; whoever calls begin
    // must therefore read the value to its end. A second call does nothing, which lets variant
    // hand over to identifier after its own begin.
    Pending was = pending_;
    pending_ = Pending::None;
    if (was == Pending::Member) {
        // next_key stops right after the key, so the colon is still in front of a member's value.
        // An array element has nothing to eat here.
        int c = r_->peek_token();
        if (c != ':')
            return r_->peek_error(c < 0 ? Syntax::EofObject : Syntax::ExpectedColon);
        r_->eat();
    }
    return {};
}

// The wrong-type failure for the value at the reader: the value is read to describe it.
Error Decoder::invalid_type_here(std::string_view expected) {
    // Literals, numbers and strings are read in full, so broken syntax such as "nul" is reported
    // as that and not as a wrong type. Arrays and objects are named from their first character and
    // left unread. Callers test for the end of the text beforehand.
    Reader& r = *r_;
    std::string found;
    switch (r.peek_token()) {
    case 'n':
        r.eat();
        if (auto x = r.ident("ull"); !x)
            return std::move(x).error();
        found = "null";
        break;
    case 't':
        r.eat();
        if (auto x = r.ident("rue"); !x)
            return std::move(x).error();
        found = "boolean `true`";
        break;
    case 'f':
        r.eat();
        if (auto x = r.ident("alse"); !x)
            return std::move(x).error();
        found = "boolean `false`";
        break;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
        // The minus is eaten here because number expects to start at the digits and learns the
        // sign from its argument.
        bool positive = r.peek() != '-';
        if (!positive)
            r.eat();
        auto n = r.number(positive);
        if (!n)
            return std::move(n).error();
        found = describe(*n);
        break;
    }
    case '"': {
        r.eat();
        std::string scratch;
        auto s = r.string(scratch);
        if (!s)
            return std::move(s).error();
        found = "string " + quote(*s);
        break;
    }
    case '[':
        found = "sequence";
        break;
    case '{':
        found = "map";
        break;
    default:
        return r.peek_error(Syntax::ExpectedValue);
    }
    return r.at_position(fail::invalid_type(found, expected).message);
}

Result<Number> Decoder::number_here(std::string_view expected) {
    switch (mode_) {
    // Text that does not begin like a number goes to invalid_type_here, which names what stands
    // there instead.
    case Mode::Text: {
        TRY(begin());
        int c = r_->peek_token();
        if (c < 0)
            return r_->peek_error(Syntax::EofValue);
        if (c == '-') {
            r_->eat();
            return r_->number(false);
        }
        if (c >= '0' && c <= '9')
            return r_->number(true);
        return invalid_type_here(expected);
    }
    case Mode::Value: {
        Number n;
        if (v_->is_integer()) {
            // Non-negative integers become U64 whichever way the value stores them. On this path
            // I64 therefore means a negative number, which is why signed_integer checks just the
            // lower bound for it.
            if (v_->holds_u64() || *v_->as_i64() >= 0) {
                n.kind = Number::Kind::U64;
                n.u = *v_->as_u64();
            } else {
                n.kind = Number::Kind::I64;
                n.i = *v_->as_i64();
            }
            return n;
        }
        if (v_->is_float()) {
            n.kind = Number::Kind::F64;
            n.d = *v_->as_f64();
            return n;
        }
        return fail::invalid_type(describe(*v_), expected);
    }
    case Mode::Entries:
        break;
    }
    return fail::invalid_type("map", expected);
}

Result<std::int64_t> Decoder::signed_integer(std::int64_t min, std::int64_t max, std::string_view name) {
    // Range and type failures differ. For i32, 3000000000 exceeds 2147483647 and is an invalid
    // value, while a floating-point number is an invalid type even when it is whole.
    Number n = TRY(number_here(name));
    switch (n.kind) {
    case Number::Kind::U64:
        if (n.u <= static_cast<std::uint64_t>(max))
            return static_cast<std::int64_t>(n.u);
        return fail(fail::invalid_value(describe(n), name));
    case Number::Kind::I64:
        if (n.i >= min)
            return n.i;
        return fail(fail::invalid_value(describe(n), name));
    case Number::Kind::F64:
        break;
    }
    return fail(fail::invalid_type(describe(n), name));
}

// The counterpart for unsigned targets. A number of kind I64 is refused as an invalid value rather
// than an invalid type, since it is an integer, just not one that fits.
Result<std::uint64_t> Decoder::unsigned_integer(std::uint64_t max, std::string_view name) {
    Number n = TRY(number_here(name));
    switch (n.kind) {
    case Number::Kind::U64:
        if (n.u <= max)
            return n.u;
        return fail(fail::invalid_value(describe(n), name));
    case Number::Kind::I64:
        return fail(fail::invalid_value(describe(n), name));
    case Number::Kind::F64:
        break;
    }
    return fail(fail::invalid_type(describe(n), name));
}

Result<void> Decoder::read(std::int64_t& out) {
    out = TRY(signed_integer(std::numeric_limits<std::int64_t>::min(),
                             std::numeric_limits<std::int64_t>::max(), "i64"));
    return {};
}

Result<void> Decoder::read(std::int32_t& out) {
    // The bounds are checked before the cast, so narrowing cannot change the number. The smaller
    // unsigned overloads below rely on the same order.
    out = static_cast<std::int32_t>(TRY(signed_integer(std::numeric_limits<std::int32_t>::min(),
                                                       std::numeric_limits<std::int32_t>::max(), "i32")));
    return {};
}

Result<void> Decoder::read(std::uint8_t& out) {
    // 255 is accepted; 256 fails as an invalid value instead of wrapping to 0.
    out = static_cast<std::uint8_t>(TRY(unsigned_integer(std::numeric_limits<std::uint8_t>::max(), "u8")));
    return {};
}

Result<void> Decoder::read(std::uint16_t& out) {
    out = static_cast<std::uint16_t>(TRY(unsigned_integer(std::numeric_limits<std::uint16_t>::max(), "u16")));
    return {};
}

Result<void> Decoder::read(std::uint32_t& out) {
    out = static_cast<std::uint32_t>(TRY(unsigned_integer(std::numeric_limits<std::uint32_t>::max(), "u32")));
    return {};
}

Result<void> Decoder::read(std::uint64_t& out) {
    out = TRY(unsigned_integer(std::numeric_limits<std::uint64_t>::max(), "u64"));
    return {};
}

Result<void> Decoder::read(double& out) {
    // Integers are accepted too. Beyond 2^53 not every integer has an exact double, so
    // 9007199254740993 becomes 9007199254740992.
    Number n = TRY(number_here("f64"));
    switch (n.kind) {
    case Number::Kind::U64:
        out = static_cast<double>(n.u);
        break;
    case Number::Kind::I64:
        out = static_cast<double>(n.i);
        break;
    case Number::Kind::F64:
        out = n.d;
        break;
    }
    return {};
}

Result<void> Decoder::read(std::string& out) {
    switch (mode_) {
    case Mode::Text: {
        TRY(begin());
        int c = r_->peek_token();
        if (c < 0)
            return r_->peek_error(Syntax::EofValue);
        if (c != '"')
            return invalid_type_here("a string");
        r_->eat();
        // Escaped text is decoded into `out` itself; plain text is copied once.
        std::string_view s = TRY(r_->string(out));
        // Equal pointers mean the decoded text is already in out; otherwise the view points
        // elsewhere and has to be copied.
        if (s.data() != out.data())
            out.assign(s);
        return {};
    }
    case Mode::Value:
        if (auto s = v_->as_string()) {
            out = *s;
            return {};
        }
        return fail::invalid_type(describe(*v_), "a string");
    case Mode::Entries:
        break;
    }
    return fail::invalid_type("map", "a string");
}

Result<void> Decoder::read(bool& out) {
    switch (mode_) {
    case Mode::Text: {
        TRY(begin());
        int c = r_->peek_token();
        if (c < 0)
            return r_->peek_error(Syntax::EofValue);
        if (c == 't' || c == 'f') {
            r_->eat();
            // The first letter has been eaten, so the rest of the literal must follow exactly; out
            // is set only after that succeeded.
            TRY(r_->ident(c == 't' ? "rue" : "alse"));
            out = c == 't';
            return {};
        }
        return invalid_type_here("a boolean");
    }
    case Mode::Value:
        if (auto b = v_->as_bool()) {
            out = *b;
            return {};
        }
        return fail::invalid_type(describe(*v_), "a boolean");
    case Mode::Entries:
        break;
    }
    return fail::invalid_type("map", "a boolean");
}

Result<void> Decoder::read(Value& out) {
    switch (mode_) {
    case Mode::Text:
        TRY(begin());
        return parse_value(*r_, out);
    case Mode::Value:
        out = *v_;
        return {};
    case Mode::Entries: {
        // Builds a real object from the kept members. They are copied, because the list refers to
        // them through pointers and does not own them. normalize runs once, after the last append.
        Object& o = out.make_object();
        for (const auto& e : *kept_)
            o.append(std::string(e.key), *e.value);
        o.normalize();
        return {};
    }
    }
    return {};
}

Result<Decoder::Shape> Decoder::shape() {
    switch (mode_) {
    case Mode::Text: {
        // In text this eats a member's colon and marks the value as started, but leaves the value
        // itself unread. The caller has to read it afterwards, since next_key will not skip it.
        // The end of the text counts as Other.
        TRY(begin());
        int c = r_->peek_token();
        return c == '{' ? Shape::Object : c == '[' ? Shape::Array : Shape::Other;
    }
    case Mode::Value:
        return v_->as_object() ? Shape::Object : v_->as_array() ? Shape::Array : Shape::Other;
    case Mode::Entries:
        break;
    }
    return Shape::Object;
}

Result<void> Decoder::capture(Value& out) {
    // Differs from read in text mode alone, where it asks parse_value for Order::AsGiven instead
    // of its default order.
    if (mode_ != Mode::Text)
        return read(out);
    TRY(begin());
    return parse_value(*r_, out, Order::AsGiven);
}

Result<void> Decoder::skip() {
    // Parsed values need no skipping: Map and Seq reach the next one by index.
    if (mode_ != Mode::Text)
        return {};
    TRY(begin());
    return skip_value(*r_);
}

Result<bool> Decoder::some() {
    switch (mode_) {
    case Mode::Text: {
        TRY(begin());
        // Anything not starting with n counts as present and stays unread for the caller, which
        // also meets the end of the text there. A leading n commits to null, so "nope" is a syntax
        // error. A null is consumed here.
        if (r_->peek_token() != 'n')
            return true;
        r_->eat();
        TRY(r_->ident("ull"));
        return false;
    }
    case Mode::Value:
        return !v_->is_null();
    case Mode::Entries:
        break;
    }
    return true;
}

// Reads a string and returns its index in names; an unknown string fails with the list of accepted
// names.
Result<std::size_t> Decoder::identifier(std::span<const std::string_view> names) {
    switch (mode_) {
    case Mode::Text: {
        TRY(begin());
        int c = r_->peek_token();
        if (c < 0)
            return r_->peek_error(Syntax::EofValue);
        if (c != '"')
            return invalid_type_here("variant identifier");
        r_->eat();
        std::string scratch;
        std::string_view s = TRY(r_->string(scratch));
        if (auto i = find_name(names, s))
            return *i;
        return fail(fail::unknown_variant(s, names));
    }
    case Mode::Value:
        if (auto s = v_->as_string()) {
            if (auto i = find_name(names, *s))
                return *i;
            return fail::unknown_variant(*s, names);
        }
        return fail::invalid_type(describe(*v_), "variant identifier");
    case Mode::Entries:
        break;
    }
    return fail::invalid_type("map", "variant identifier");
}

Result<std::size_t> Decoder::variant(std::span<const std::string_view> names) {
    // Two spellings are accepted, "name" and {"name": null}, and both give the index of the name.
    // The object form must hold a single member whose value is null.
    switch (mode_) {
    case Mode::Text: {
        TRY(begin());
        Reader& r = *r_;
        int c = r.peek_token();
        if (c == '"')
            return identifier(names);
        if (c < 0)
            return r.peek_error(Syntax::EofValue);
        if (c != '{')
            return r.peek_error(Syntax::ExpectedValue);
        // {"name": null}
        TRY(r.enter());
        r.eat();
        // The key is an ordinary string, so identifier can read it; its begin finds nothing
        // pending and eats nothing.
        std::size_t index = TRY(identifier(names));
        c = r.peek_token();
        if (c != ':')
            return r.peek_error(c < 0 ? Syntax::EofObject : Syntax::ExpectedColon);
        r.eat();
        c = r.peek_token();
        if (c < 0)
            return r.peek_error(Syntax::EofValue);
        if (c != 'n')
            return invalid_type_here("unit");
        r.eat();
        TRY(r.ident("ull"));
        r.leave();
        c = r.peek_token();
        if (c == '}') {
            r.eat();
            return index;
        }
        // A comma lands here as well, so a second member fails with ExpectedValue.
        return r.error(c < 0 ? Syntax::EofObject : Syntax::ExpectedValue);
    }
    case Mode::Value: {
        if (v_->as_string())
            return identifier(names);
        const Object* o = v_->as_object();
        if (!o)
            return fail::invalid_type(describe(*v_), "string or map");
        // An empty object is refused along with one of several keys, so begin() below points at a
        // member.
        if (o->size() != 1)
            return fail::invalid_value("map", "map with a single key");
        const Member& m = *o->begin();
        auto index = find_name(names, m.key);
        if (!index)
            return fail::unknown_variant(m.key, names);
        if (!m.value.is_null())
            return fail::invalid_type(describe(m.value), "unit");
        return *index;
    }
    case Mode::Entries:
        break;
    }
    return fail::invalid_value("map", "map with a single key");
}

// Records

Fields::Action Fields::step(std::string_view name, Need need) {
    // A field's number is its place in the order of step calls. The callback must therefore make
    // the same calls in the same order in each pass, or the bits in seen_ would belong to other
    // fields.
    unsigned i = index_++;
    // seen_ holds one bit per field in 64 bits, and a shift by 64 or more would be undefined.
    KESTRIN_ASSERT(i < 64, "a JSON record of more than 64 fields");
    // After the first failure the remaining steps do nothing, so the first error is the one
    // reported.
    if (error_)
        return Action::None;
    std::uint64_t bit = std::uint64_t{1} << i;
    switch (pass_) {
    case Pass::Count:
    case Pass::Merge:
        return Action::None;
    case Pass::Match:
        // Once a field took the key, later steps leave it alone; the value can be read from text
        // just once.
        if (matched_ || name != key_)
            return Action::None;
        matched_ = true;
        // The bit was set by an earlier key, so seen_ has to survive from one Match pass to the
        // next. For {"a":1,"a":2} the second a fails as a duplicate before its value is decoded.
        if (seen_ & bit) {
            error_ = fail::duplicate_field(name);
            return Action::None;
        }
        seen_ |= bit;
        return Action::Decode;
    case Pass::Finish:
        // By now the keys are used up, so a clear bit means the field was absent. Fields that are
        // not Required are reset; a Required one fails.
        if (seen_ & bit)
            return Action::None;
        if (need != Need::Required)
            return Action::Reset;
        error_ = fail::missing_field(name);
        return Action::None;
    case Pass::Positional: {
        // Field i takes element i, so order stands in for names.
        auto more = seq_->next();
        if (!more) {
            error_ = std::move(more).error();
            return Action::None;
        }
        if (*more) {
            value_ = &seq_->element();
            return Action::Decode;
        }
        // Stricter than the Finish pass: just Defaulted fields may be missing from a short array.
        // If the third of 3 fields finds no element and is not Defaulted, the error is invalid
        // length 2, expected a struct with 3 elements.
        if (need == Need::Defaulted)
            return Action::Reset;
        error_ =
            fail::invalid_length(i, "struct " + std::string(type_name_) + " with " + std::to_string(count_) +
                                        (count_ == 1 ? " element" : " elements"));
        return Action::None;
    }
    }
    return Action::None;
}

// Runs the field callback once per key in the Match pass, then once in Finish, and for a view once
// more in Merge. Without a view, members that no field matched are dropped; with one, they are
// collected and offered to the Merge pass.
Result<void> Decoder::walk_members(Map& m, Fields& f, bool view, FnRef<void(Fields&)> fields) {
    std::vector<Entry> kept;
    // A deque, because kept holds views and pointers into these members and push_back on a deque
    // does not move existing elements. A growing vector would move them and leave those references
    // dangling.
    std::deque<Member> owned; // kept members read from text
    for (;;) {
        auto key = TRY(m.next_key());
        if (!key)
            break;
        f.start(Fields::Pass::Match);
        f.key_ = *key;
        f.value_ = &m.value();
        fields(f);
        if (f.error_)
            return std::move(*f.error_);
        if (f.matched_ || !view)
            continue; // an unread value is skipped by next_key
        if (m.mode_ == Mode::Text) {
            // The key may lie in the map's scratch buffer, which the next key overwrites, so it is
            // copied. The value has to be captured now as well, before next_key skips it.
            owned.push_back(Member{std::string(*key), Value()});
            TRY(m.value().capture(owned.back().value));
            kept.push_back(Entry{owned.back().key, &owned.back().value});
        } else {
            // Here key and value live in a tree or list that outlasts this walk, so referring to
            // them is enough.
            kept.push_back(Entry{*key, m.value().v_});
        }
    }
    // Absence can be judged only after the last key, as members may come in any order.
    f.start(Fields::Pass::Finish);
    fields(f);
    if (f.error_)
        return std::move(*f.error_);
    if (view) {
        f.start(Fields::Pass::Merge);
        // kept is local to this call, so whatever the Merge pass decodes from it must be finished
        // when the callback returns.
        f.kept_ = &kept;
        fields(f);
        if (f.error_)
            return std::move(*f.error_);
    }
    return {};
}

Result<void> Decoder::walk_positional(Seq& s, Fields& f, FnRef<void(Fields&)> fields) {
    // The Count pass decodes nothing; the number of steps it leaves in index_ is needed for the
    // message about an array that is too short. Surplus elements are not looked at here: end_seq
    // or long_array reports them.
    f.start(Fields::Pass::Count);
    fields(f);
    f.count_ = f.index_;
    f.start(Fields::Pass::Positional);
    f.seq_ = &s;
    fields(f);
    if (f.error_)
        return std::move(*f.error_);
    return {};
}

Result<void> Decoder::walk_record(std::string_view type_name, bool view, FnRef<void(Fields&)> fields) {
    // The same Fields object serves all passes of this record, which is how the matched fields are
    // remembered up to Finish.
    Fields f(type_name);
    std::string expected = "struct " + std::string(type_name);
    switch (mode_) {
    case Mode::Text: {
        TRY(begin());
        Reader& r = *r_;
        int c = r.peek_token();
        if (c < 0)
            return r.peek_error(Syntax::EofValue);
        if (c == '{') {
            // enter is paired with leave after a successful walk, before the closing bracket is
            // checked.
            TRY(r.enter());
            r.eat();
            Map m(Mode::Text);
            m.r_ = &r;
            auto res = walk_members(m, f, view, fields);
            if (!res) {
                // An error placed by an inner walk keeps its more exact position. An unplaced one
                // is given a position at this container's end, after the same characters end_map
                // would take.
                if (r.placed(res.error()))
                    return res;
                pass_end_map(r);
                return r.place(std::move(res).error());
            }
            r.leave();
            return end_map(r);
        }
        // A view is refused as an array, since elements have no keys under which unmatched ones
        // could be kept.
        if (c == '[' && !view) {
            TRY(r.enter());
            r.eat();
            Seq s;
            s.text_ = true;
            s.r_ = &r;
            auto res = walk_positional(s, f, fields);
            if (!res) {
                if (r.placed(res.error()))
                    return res;
                pass_end_seq(r);
                return r.place(std::move(res).error());
            }
            r.leave();
            return end_seq(r);
        }
        return invalid_type_here(expected);
    }
    case Mode::Value: {
        if (const Object* o = v_->as_object()) {
            Map m(Mode::Value);
            m.object_ = o;
            // The captured mark is handed down so that length errors deep inside keep the wording
            // chosen in long_array.
            m.captured_ = captured_;
            return walk_members(m, f, view, fields);
        }
        const Array* a = v_->as_array();
        if (a && !view) {
            Seq s;
            s.array_ = a;
            s.captured_ = captured_;
            TRY(walk_positional(s, f, fields));
            return long_array(s, *a);
        }
        return fail::invalid_type(describe(*v_), expected);
    }
    case Mode::Entries: {
        // Reads the members another record left over as if they were an object, so a nested record
        // can draw its fields from its parent's leftovers.
        Map m(Mode::Entries);
        m.kept_ = kept_;
        return walk_members(m, f, view, fields);
    }
    }
    return {};
}

// The body drives the loop through next_key and may stop early. Text then fails in end_map and a
// parsed object fails the count below.
Result<void> Decoder::walk_map(std::string_view expected, FnRef<Result<void>(Map&)> body) {
    switch (mode_) {
    case Mode::Text: {
        TRY(begin());
        Reader& r = *r_;
        int c = r.peek_token();
        if (c < 0)
            return r.peek_error(Syntax::EofValue);
        if (c != '{')
            return invalid_type_here(expected);
        TRY(r.enter());
        r.eat();
        Map m(Mode::Text);
        m.r_ = &r;
        auto res = body(m);
        if (!res) {
            if (r.placed(res.error()))
                return res;
            pass_end_map(r);
            return r.place(std::move(res).error());
        }
        r.leave();
        return end_map(r);
    }
    case Mode::Value: {
        const Object* o = v_->as_object();
        if (!o)
            return fail::invalid_type(describe(*v_), expected);
        Map m(Mode::Value);
        m.object_ = o;
        m.captured_ = captured_;
        TRY(body(m));
        // index_ is the number of members handed out. Stopping after 2 of 5 gives "invalid length
        // 5, expected fewer elements in map".
        if (m.index_ < o->size())
            return fail::invalid_length(o->size(), "fewer elements in map");
        return {};
    }
    case Mode::Entries: {
        // No count is checked here, so kept members that the body leaves are ignored.
        Map m(Mode::Entries);
        m.kept_ = kept_;
        return body(m);
    }
    }
    return {};
}

// Works like walk_map, with Seq::next as the step. Kept members form an object and can never
// satisfy it, so that mode falls through to the type error.
Result<void> Decoder::walk_seq(std::string_view expected, FnRef<Result<void>(Seq&)> body) {
    switch (mode_) {
    case Mode::Text: {
        TRY(begin());
        Reader& r = *r_;
        int c = r.peek_token();
        if (c < 0)
            return r.peek_error(Syntax::EofValue);
        if (c != '[')
            return invalid_type_here(expected);
        TRY(r.enter());
        r.eat();
        Seq s;
        s.text_ = true;
        s.r_ = &r;
        auto res = body(s);
        if (!res) {
            if (r.placed(res.error()))
                return res;
            pass_end_seq(r);
            return r.place(std::move(res).error());
        }
        r.leave();
        return end_seq(r);
    }
    case Mode::Value: {
        const Array* a = v_->as_array();
        if (!a)
            return fail::invalid_type(describe(*v_), expected);
        Seq s;
        s.array_ = a;
        s.captured_ = captured_;
        TRY(body(s));
        return long_array(s, *a);
    }
    case Mode::Entries:
        break;
    }
    return fail::invalid_type("map", expected);
}

// Map and Seq

Result<std::optional<std::string_view>> Map::next_key() {
    switch (mode_) {
    case Decoder::Mode::Text: {
        Reader& r = *r_;
        // Still pending means the caller never touched the last value. Its colon and value are
        // passed over here, otherwise the next token would not be a comma or a brace.
        if (value_.pending_ != Decoder::Pending::None)
            TRY(value_.skip());
        int c = r.peek_token();
        // The brace stays unread for end_map.
        if (c == '}')
            return std::nullopt;
        // A comma is legal only after a first member. In "{,", it is not eaten and then fails
        // below as a key that is not a string.
        if (c == ',' && !first_) {
            r.eat();
            c = r.peek_token();
        } else if (c < 0) {
            return r.peek_error(Syntax::EofObject);
        } else if (!first_) {
            return r.peek_error(Syntax::ExpectedObjectCommaOrEnd);
        }
        first_ = false;
        if (c != '"') {
            if (c == '}')
                return r.peek_error(Syntax::TrailingComma);
            return r.peek_error(c < 0 ? Syntax::EofValue : Syntax::KeyMustBeString);
        }
        r.eat();
        // The view may point into scratch_, so it holds only until the next call.
        std::string_view key = TRY(r.string(scratch_));
        value_ = Decoder(r);
        // Marks the colon as uneaten and the value as unread; begin clears it.
        value_.pending_ = Decoder::Pending::Member;
        return std::optional<std::string_view>(key);
    }
    case Decoder::Mode::Value: {
        if (index_ >= object_->size())
            return std::nullopt;
        const Member& m = object_->begin()[index_++];
        value_ = Decoder(m.value);
        value_.captured_ = captured_;
        return std::optional<std::string_view>(m.key);
    }
    case Decoder::Mode::Entries: {
        if (index_ >= kept_->size())
            return std::nullopt;
        const Entry& e = (*kept_)[index_++];
        value_ = Decoder(*e.value);
        // Kept members count as captured whatever their source, which selects the wording of
        // length errors.
        value_.captured_ = true;
        return std::optional<std::string_view>(e.key);
    }
    }
    return std::nullopt;
}

Result<bool> Seq::next() {
    if (!text_) {
        // Advancing taken_ along with the element lets long_array compare it with the size
        // afterwards.
        if (taken_ >= array_->size())
            return false;
        element_ = Decoder((*array_)[taken_++]);
        element_.captured_ = captured_;
        return true;
    }
    Reader& r = *r_;
    // An element the caller ignored is skipped first, so the reader stands at a comma or the
    // closing bracket.
    if (element_.pending_ != Decoder::Pending::None)
        TRY(element_.skip());
    int c = r.peek_token();
    if (c < 0)
        return r.peek_error(Syntax::EofList);
    if (c == ']')
        return false;
    if (!first_) {
        if (c != ',')
            return r.peek_error(Syntax::ExpectedListCommaOrEnd);
        r.eat();
        c = r.peek_token();
        // The bracket is caught after the comma, so "[1,]" fails here while "[]" and "[1]" end
        // normally above.
        if (c == ']')
            return r.peek_error(Syntax::TrailingComma);
        if (c < 0)
            return r.peek_error(Syntax::EofValue);
    }
    first_ = false;
    element_ = Decoder(r);
    // An element has no colon to eat; the mark just records that it is unread, so the next call
    // can skip it.
    element_.pending_ = Decoder::Pending::Element;
    ++taken_;
    return true;
}

Result<void> decode_text(std::string_view text, FnRef<Result<void>(Decoder&)> read) {
    Reader r(text);
    Decoder d(r);
    auto res = read(d);
    // Errors that no walk has placed, such as an unplaced one from the callback itself, get their
    // position here.
    if (!res) {
        if (r.placed(res.error()))
            return res;
        return r.place(std::move(res).error());
    }
    // Reached only when the value was read; the result of end decides about whatever text follows
    // it.
    return r.end();
}

} // namespace kestrin_core::json
