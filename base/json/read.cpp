/*
 * Builds a Value tree from JSON text by recursive descent, or moves past one value without
 * building it. Parser picks a branch from the next byte and leaves token scanning and error
 * positions to the Reader, while arrays and objects call back into value() for what they hold. The
 * first failure travels straight up through TRY, so an output may by then be partly filled.
 * parse() also demands the end of the text; parse_value and skip_value leave the cursor just after
 * the value.
 */
#include "base/json/read.hpp"

#include "base/json/reader.hpp"

namespace base::json {

namespace {

// Recursive descent over the reader. With Keep false the same grammar is checked and
// nothing is kept: unknown members are skipped this way.
template <bool Keep>
class Parser {
  public:
    Parser(Reader& r, Order order) : r_(r), order_(order) {}

    // `out` is touched only when Keep is true, which is why skip_value can pass null.
    Result<void> value(Value* out) {
        switch (r_.peek_token()) {
        case -1:
            return r_.peek_error(Syntax::EofValue);
        case 'n':
            r_.eat();
            TRY(r_.ident("ull"));
            if constexpr (Keep)
                *out = Value();
            return {};
        case 't':
            r_.eat();
            TRY(r_.ident("rue"));
            if constexpr (Keep)
                *out = Value(true);
            return {};
        case 'f':
            r_.eat();
            TRY(r_.ident("alse"));
            if constexpr (Keep)
                *out = Value(false);
            return {};
        case '-':
            // Reader::number starts at the first digit, so the minus is taken here and passed on
            // as a flag.
            r_.eat();
            return number(out, false);
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            return number(out, true);
        case '"': {
            r_.eat();
            // `s` may be a view of scratch_, which the next string overwrites, so it is copied
            // into the value at once.
            auto s = TRY(r_.string(scratch_));
            if constexpr (Keep)
                out->make_string().assign(s);
            return {};
        }
        case '[':
            return array(out);
        case '{':
            return object(out);
        default:
            return r_.peek_error(Syntax::ExpectedValue);
        }
    }

  private:
    Result<void> number(Value* out, bool positive) {
        // Keep doubles as the convert flag: 1e999 fails when kept but can be skipped.
        Number n = TRY(r_.number(positive, Keep));
        if constexpr (Keep) {
            switch (n.kind) {
            case Number::Kind::U64:
                *out = Value(n.u);
                break;
            case Number::Kind::I64:
                *out = Value(n.i);
                break;
            case Number::Kind::F64:
                *out = Value(n.d);
                break;
            }
        }
        return {};
    }

    Result<void> array(Value* out) {
        // enter() runs before the bracket is taken, so a depth error points at the bracket itself.
        TRY(r_.enter());
        r_.eat();
        Array* a = nullptr;
        if constexpr (Keep)
            a = &out->make_array();
        for (bool first = true;; first = false) {
            int c = r_.peek_token();
            if (c < 0)
                return r_.peek_error(Syntax::EofList);
            if (c == ']')
                break;
            if (!first) {
                if (c != ',')
                    return r_.peek_error(Syntax::ExpectedListCommaOrEnd);
                r_.eat();
                // What follows the comma is checked here: "[1,]" is a trailing comma, "[1," an
                // unfinished value.
                c = r_.peek_token();
                if (c == ']')
                    return r_.peek_error(Syntax::TrailingComma);
                if (c < 0)
                    return r_.peek_error(Syntax::EofValue);
            }
            Value* slot = nullptr;
            if constexpr (Keep)
                slot = &a->emplace_back();
            TRY(value(slot));
        }
        r_.leave();
        r_.eat();
        return {};
    }

    Result<void> object(Value* out) {
        TRY(r_.enter());
        r_.eat();
        Object* o = nullptr;
        if constexpr (Keep)
            o = &out->make_object();
        for (bool first = true;; first = false) {
            int c = r_.peek_token();
            if (c == '}')
                break;
            // A comma before the first member is not taken here; it falls through to the key
            // check, so "{,}" fails with KeyMustBeString.
            if (c == ',' && !first) {
                r_.eat();
                c = r_.peek_token();
            } else if (c < 0) {
                return r_.peek_error(Syntax::EofObject);
            } else if (!first) {
                return r_.peek_error(Syntax::ExpectedObjectCommaOrEnd);
            }
            if (c != '"') {
                if (c == '}')
                    return r_.peek_error(Syntax::TrailingComma);
                return r_.peek_error(c < 0 ? Syntax::EofValue : Syntax::KeyMustBeString);
            }
            r_.eat();
            auto key = TRY(r_.string(scratch_));
            c = r_.peek_token();
            if (c != ':')
                return r_.peek_error(c < 0 ? Syntax::EofObject : Syntax::ExpectedColon);
            r_.eat();
            Value* slot = nullptr;
            if constexpr (Keep) {
                // The key is copied before the value is read, because a string inside the value
                // reuses scratch_.
                o->append(std::string(key), Value());
                slot = &(o->end() - 1)->value;
            }
            TRY(value(slot));
        }
        // Sorting waits until the last member is filled, since it moves members and would leave
        // `slot` dangling. {"a":1,"a":2} ends with only 2 when Sorted; AsGiven keeps both members.
        if constexpr (Keep)
            if (order_ == Order::Sorted)
                o->normalize();
        r_.leave();
        r_.eat();
        return {};
    }

    Reader& r_;
    Order order_;
    // One buffer serves keys and strings at every depth, so no view into it may be used after a
    // nested value() call.
    std::string scratch_;
};

} // namespace

Result<void> parse_value(Reader& r, Value& out, Order order) { return Parser<true>(r, order).value(&out); }

Result<void> skip_value(Reader& r) { return Parser<false>(r, Order::AsGiven).value(nullptr); }

Result<Value> parse(std::string_view text) {
    Reader r(text);
    Value v;
    TRY(parse_value(r, v));
    // Without this check "1 2" would be accepted as 1.
    TRY(r.end());
    return v;
}

} // namespace base::json
