/*
 * Turns EDN text into a Value tree with a recursive-descent Reader that makes one forward pass
 * over the bytes. Each form goes through read_value, which applies the limits, and then read_form,
 * which picks a reader by the first character; collections and tags call read_value again for what
 * they hold. These calls share the position, the count of open forms and the value budget, and the
 * first error ends the pass. A Place is handed down beside the depth, so a list of cards can give
 * each element to the sink while later text is still unread.
 */
#include "core/import/mochi/edn.hpp"
#include "core/base.hpp"

#include <limits>
#include <string>

#include "core/import/mochi/text.hpp"
#include "core/model/content.hpp"

namespace kestrin_core::import::mochi::edn {

namespace {

constexpr char32_t END = std::numeric_limits<char32_t>::max();

// "#" is not a delimiter, so it may stand inside a token: a#b is one token, and once the first "#"
// of ##Inf is consumed the rest reads whole as "#Inf".
bool is_delimiter(char32_t c) {
    switch (c) {
    case '"':
    case '(':
    case ')':
    case ',':
    case ';':
    case '[':
    case ']':
    case '{':
    case '}':
        return true;
    default:
        return model::is_white_space(c);
    }
}

class Reader {
  public:
    Reader(std::string_view text, std::uint64_t max_values, CardSink* cards)
        : text_(text), cards_(cards), max_values_(max_values), values_left_(max_values) {}

    Result<Value> document() {
        // Blanks before the form are skipped by read_form; those after it must be skipped here, or
        // a trailing newline or comment would count as extra data. An empty text fails with
        // "unexpected end" at byte 0.
        Value v = TRY(read_value(0, Place::Top));
        TRY(skip_blank());
        if (pos_ < text_.size())
            return error("more after the end of the data");
        return v;
    }

  private:
    // Only a view, so the text must outlive the Reader; strings, keywords and tags are copied out,
    // so the finished tree doesn't depend on it.
    std::string_view text_;
    CardSink* cards_;
    std::size_t pos_ = 0;
    // Counts the read_value calls in progress. Unlike depth, it doesn't restart inside a discarded
    // form.
    int open_forms_ = 0;
    std::uint64_t max_values_;
    std::uint64_t values_left_;

    Error error(std::string_view what) const { return error_at(what, pos_); }
    Error error_at(std::string_view what, std::size_t at) const {
        return Error::invalid_params("data.edn isn't valid EDN: " + std::string(what) + " at byte " +
                                     std::to_string(at));
    }

    char32_t peek_char() const {
        if (pos_ >= text_.size())
            return END;
        if (static_cast<unsigned char>(text_[pos_]) < 0x80)
            return static_cast<unsigned char>(text_[pos_]);
        // Decoding moves a copy of the position, so peeking consumes nothing.
        std::size_t p = pos_;
        return utf8::next(text_, p);
    }
    char32_t next_char() {
        if (pos_ >= text_.size())
            return END;
        if (static_cast<unsigned char>(text_[pos_]) < 0x80)
            return static_cast<unsigned char>(text_[pos_++]);
        return utf8::next(text_, pos_);
    }

    // Must run before a collection looks for its closing bracket: in [1 #_2] the discarded form
    // has to go before the "]" can be seen.
    Result<void> skip_blank() {
        while (pos_ < text_.size()) {
            const char32_t c = peek_char();
            if (c == ',' || model::is_white_space(c)) {
                next_char();
            } else if (c == ';') {
                const std::size_t newline = text_.find('\n', pos_);
                // A comment on the last line may lack a newline; it then runs to the end of the
                // text.
                pos_ = newline == std::string_view::npos ? text_.size() : newline + 1;
            } else if (text_.substr(pos_, 2) == "#_") {
                pos_ += 2;
                // The result is dropped, but the form must be well formed and uses up the value
                // budget. Place::Other keeps cards inside it from the sink. Discards stack: in "#_
                // #_ a b" the outer one skips "#_ a" as blank and then drops b.
                TRY(read_value(0, Place::Other));
            } else {
                break;
            }
        }
        return ok();
    }

    std::string_view read_token() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && !is_delimiter(peek_char()))
            next_char();
        return text_.substr(start, pos_ - start);
    }

    Result<Value> read_value(int depth, Place place) {
        // Depth 128 is still read and 129 fails; a form also fails when 256 are already open.
        if (depth > MAX_DEPTH || open_forms_ >= MAX_OPEN_FORMS)
            return error("nested too deeply");
        // Each call costs one value, so [1 2] costs three: the list and its two elements. A tag
        // and its inside cost two, even where the tag is dropped.
        if (values_left_ == 0)
            return too_many_values(max_values_);
        --values_left_;
        ++open_forms_;
        // The result is held instead of being passed through TRY, so the count goes down again on
        // failure too.
        auto v = read_form(depth, place);
        --open_forms_;
        return v;
    }

    Result<Value> read_form(int depth, Place place) {
        TRY(skip_blank());
        if (pos_ >= text_.size())
            return error("unexpected end");
        const std::size_t start = pos_;
        switch (peek_char()) {
        case '"':
            next_char();
            return read_string();
        case '#':
            return read_dispatch(depth, place);
        case '(':
            next_char();
            return Value(List{TRY(read_seq(depth, ')', place))});
        case '[':
            next_char();
            return Value(List{TRY(read_seq(depth, ']', place))});
        case '{': {
            next_char();
            return read_map(depth, place);
        }
        case ':':
            next_char();
            return Value(Keyword{std::string(read_token())});
        case '\\': {
            next_char();
            if (pos_ >= text_.size())
                return error("a character with nothing after it");
            // The first character is taken whatever it is, so that a delimiter can be a character:
            // "\(" gives the text "(". The token after it completes longer names, as in
            // "\newline", which gives "newline".
            const std::size_t char_start = pos_;
            next_char();
            const std::string_view ch = text_.substr(char_start, pos_ - char_start);
            return Value(String{std::string(ch) + std::string(read_token())});
        }
        default: {
            const std::string_view token = read_token();
            // The token is empty only when a closing bracket stands where a form should start, as
            // in "[1)", which fails at byte 2.
            if (token.empty())
                return error_at("unexpected character", start);
            return scalar(token);
        }
        }
    }

    Result<Value> read_dispatch(int depth, Place place) {
        next_char(); // '#'
        if (peek_char() == '{') {
            // A set becomes a List like the other sequences, and repeated elements are kept.
            next_char();
            return Value(List{TRY(read_seq(depth, '}', place))});
        }
        const std::string_view tag = read_token();
        // The symbolic values ##Inf, ##-Inf and ##NaN.
        if (tag == "#Inf")
            return Value(std::numeric_limits<double>::infinity());
        if (tag == "#-Inf")
            return Value(-std::numeric_limits<double>::infinity());
        if (tag == "#NaN")
            return Value(std::numeric_limits<double>::quiet_NaN());
        // The tag's inside is one level deeper. A "uuid" tag is dropped below, so it may keep the
        // top place; another tag there turns the place into Other.
        Value v = TRY(read_value(depth + 1, inside_tag(place, tag == "uuid")));
        if (tag == "inst") {
            if (const auto* s = v.as<String>()) {
                // A time that parse_time rejects stays a plain String without its tag. An "inst"
                // around something other than a string falls through and is kept as Tagged.
                if (const auto ms = parse_time(s->text))
                    return Value(Inst{*ms});
                return v;
            }
        } else if (tag == "uuid") {
            return v;
        }
        return Value(Tagged(std::string(tag), std::move(v)));
    }

    Result<std::vector<Value>> read_seq(int depth, char close, Place place) {
        const Place item = item_place(place);
        std::vector<Value> items;
        for (;;) {
            TRY(skip_blank());
            if (pos_ >= text_.size())
                return error(std::string("missing ") + close);
            if (peek_char() == static_cast<char32_t>(close)) {
                next_char();
                // The whole tree stays in memory: no collection keeps room it won't use.
                items.shrink_to_fit();
                return items;
            }
            Value v = TRY(read_value(depth + 1, item));
            // A card goes to the sink as soon as it is read; the tree keeps its place.
            items.push_back(item == Place::Card && cards_ ? Value(cards_->take(v)) : std::move(v));
        }
    }

    // Forms up to "}", paired as they are read; an odd one out fails once the "}" is seen.
    Result<Value> read_map(int depth, Place place) {
        Map map;
        MapPlaces places(place);
        for (;;) {
            TRY(skip_blank());
            if (pos_ >= text_.size())
                return error("missing }");
            if (peek_char() == '}') {
                next_char();
                map.entries.shrink_to_fit();
                return Value(std::move(map));
            }
            Value key = TRY(read_value(depth + 1, Place::Other));
            TRY(skip_blank());
            if (pos_ >= text_.size())
                return error("missing }");
            if (peek_char() == '}') {
                next_char();
                return error("a map with a key and no value");
            }
            Value value = TRY(read_value(depth + 1, places.value_of(key)));
            map.entries.push_back(Entry{std::move(key), std::move(value)});
        }
    }

    // Leaf readers stay out of line, so that the frames of the recursive ones stay small.
    [[gnu::noinline]] Result<Value> read_string() {
        std::string out;
        for (;;) {
            // Plain text up to the next quote or backslash is copied in one piece.
            const std::size_t plain = text_.find_first_of("\"\\", pos_);
            const std::size_t stop = plain == std::string_view::npos ? text_.size() : plain;
            out.append(text_.substr(pos_, stop - pos_));
            pos_ = stop;
            if (pos_ >= text_.size())
                return error("a string that never ends");
            const std::size_t start = pos_;
            const char32_t c = next_char();
            if (c == '"')
                return Value(String{std::move(out)});
            if (c != '\\') {
                out.append(text_.substr(start, pos_ - start));
                continue;
            }
            if (pos_ >= text_.size())
                return error("a string that never ends");
            const std::size_t escaped = pos_;
            switch (next_char()) {
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u':
                TRY(read_unicode_escape(out));
                break;
            default:
                out.append(text_.substr(escaped, pos_ - escaped));
            }
        }
    }

    // The four bytes after "\u": hexadecimal digits, the first of them possibly "+".
    Result<void> read_unicode_escape(std::string& out) {
        const std::size_t at = pos_;
        const bool boundary =
            at + 4 == text_.size() ||
            (at + 4 < text_.size() && (static_cast<unsigned char>(text_[at + 4]) & 0xC0) != 0x80);
        if (at + 4 > text_.size() || !boundary)
            return error_at("a short \\u escape", at);
        std::string_view digits = text_.substr(at, 4);
        if (digits[0] == '+')
            digits.remove_prefix(1);
        char32_t code = 0;
        for (char d : digits) {
            const int v = hex_digit(d);
            if (v < 0)
                return error_at("a bad \\u escape", at);
            code = code * 16 + static_cast<char32_t>(v);
        }
        if (code >= 0xD800 && code <= 0xDFFF)
            code = 0xFFFD;
        utf8::append(out, code);
        pos_ = at + 4;
        return ok();
    }

    [[gnu::noinline]] static Value scalar(std::string_view token) {
        if (token == "nil")
            return Value(Nil{});
        if (token == "true")
            return Value(true);
        if (token == "false")
            return Value(false);
        const std::size_t first = token.find_first_not_of("+-");
        if (first != std::string_view::npos && token[first] >= '0' && token[first] <= '9') {
            std::string_view number = token;
            while (!number.empty() && (number.back() == 'M' || number.back() == 'N'))
                number.remove_suffix(1);
            if (const auto i = text::parse_i64(number))
                return Value(*i);
            if (const auto f = text::parse_f64(number))
                return Value(*f);
        }
        return Value(String{std::string(token)});
    }
};

} // namespace

Result<Value> parse(std::string_view text, std::uint64_t max_values, CardSink* cards) {
    return Reader(text, max_values, cards).document();
}

} // namespace kestrin_core::import::mochi::edn
