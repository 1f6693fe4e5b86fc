/*
 * Parses a line of text holding one flat JSON object into a map of strings, integers and booleans,
 * and reads typed values back out of it. read_line drives a Reader, a cursor whose position its
 * helpers advance, and picks each value's type from its first characters. The first thing that
 * doesn't fit ends the parse with a message in place of the Line. The typed lookups treat a value
 * of another type like a missing key.
 */
#include "flat_json.hpp"

#include <cstdio>

#include "base/json/write.hpp"
#include "base/utf8.hpp"

namespace quarn::edit::tools {

namespace {

// A forward-only cursor. It views the text without owning it, so the text must outlive it. A
// failed read can leave pos part-way through a token, and read_line gives up then rather than
// trying again.
struct Reader {
    std::string_view s;
    std::size_t pos = 0;

    void space() {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\r' || s[pos] == '\n'))
            ++pos;
    }
    // Skips whitespace even when the character doesn't match, so a caller may try another
    // character after a false.
    bool eat(char c) {
        space();
        if (pos < s.size() && s[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
    // Builds the value from the most significant digit down: "00e9" goes 0, 0, 0xe, 0xe9. With
    // fewer than four characters left it fails without moving.
    std::optional<std::uint32_t> hex4() {
        if (pos + 4 > s.size())
            return std::nullopt;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = s[pos++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return std::nullopt;
        }
        return v;
    }
    std::optional<std::string> string() {
        if (!eat('"'))
            return std::nullopt;
        std::string out;
        while (pos < s.size() && s[pos] != '"') {
            // Bytes other than a backslash are copied as they are, so UTF-8 in the text passes
            // through unchanged.
            if (s[pos] != '\\') {
                out.push_back(s[pos++]);
                continue;
            }
            // A backslash that ends the text has nothing after it to read, so the string fails
            // here.
            if (++pos >= s.size())
                return std::nullopt;
            const char e = s[pos++];
            switch (e) {
            case 'n':
                out.push_back('\n');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'u': {
                auto c = hex4();
                if (!c)
                    return std::nullopt;
                if (*c >= 0xD800 && *c < 0xDC00 && s.substr(pos, 2) == "\\u") {
                    pos += 2;
                    auto low = hex4();
                    if (!low)
                        return std::nullopt;
                    *c = 0x10000 + ((*c - 0xD800) << 10) + (*low - 0xDC00);
                }
                base::utf8::append(out, *c);
                break;
            }
            default:
                out.push_back(e);
            }
        }
        // The loop stops at a closing quote or at the end of the text; only the quote makes a
        // whole string.
        if (pos >= s.size())
            return std::nullopt;
        ++pos;
        return out;
    }
};

} // namespace

std::string Line::str(std::string_view key, std::string_view fallback) const {
    auto it = fields.find(key);
    if (it == fields.end() || !std::holds_alternative<std::string>(it->second))
        return std::string(fallback);
    return std::get<std::string>(it->second);
}

// Nothing is converted: "5" in quotes is held as a string, so asking for it as a number gives the
// fallback.
std::int64_t Line::num(std::string_view key, std::int64_t fallback) const {
    auto it = fields.find(key);
    return it == fields.end() || !std::holds_alternative<std::int64_t>(it->second)
               ? fallback
               : std::get<std::int64_t>(it->second);
}

bool Line::flag(std::string_view key, bool fallback) const {
    auto it = fields.find(key);
    return it == fields.end() || !std::holds_alternative<bool>(it->second) ? fallback
                                                                           : std::get<bool>(it->second);
}

std::variant<Line, std::string> read_line(std::string_view text) {
    Reader r{text};
    Line line;
    if (!r.eat('{'))
        return std::string("expected an object");
    // The empty object is taken here because the loop below demands a key at once. For the same
    // reason a comma before the closing brace is an error.
    if (r.eat('}'))
        return line;
    do {
        auto key = r.string();
        if (!key || !r.eat(':'))
            return std::string("expected a key and a colon");
        // The checks below look at the text directly instead of through eat, so whitespace has to
        // be gone first.
        r.space();
        if (r.pos < text.size() && text[r.pos] == '"') {
            auto v = r.string();
            if (!v)
                return std::string("unterminated string");
            // A key that comes up twice keeps its last value, whatever the types.
            line.fields[*key] = std::move(*v);
        } else if (text.substr(r.pos, 4) == "true") {
            r.pos += 4;
            line.fields[*key] = true;
        } else if (text.substr(r.pos, 5) == "false") {
            r.pos += 5;
            line.fields[*key] = false;
        } else {
            // Takes an optional minus and then digits, nothing else. For 1.5 it stores 1 and stops
            // at the point, which is neither a comma nor a closing brace, so the whole line is
            // refused below.
            std::size_t end = r.pos;
            if (end < text.size() && text[end] == '-')
                ++end;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9')
                ++end;
            if (end == r.pos)
                return std::string("unexpected value");
            line.fields[*key] = std::stoll(std::string(text.substr(r.pos, end - r.pos)));
            r.pos = end;
        }
    } while (r.eat(','));
    if (!r.eat('}'))
        return std::string("expected the end of the object");
    return line;
}

std::string quoted(std::string_view s) {
    std::string out;
    base::json::append_string(out, s);
    return out;
}

} // namespace quarn::edit::tools
