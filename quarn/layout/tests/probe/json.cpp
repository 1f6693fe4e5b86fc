/*
 * Parses JSON text into a tree of Json values and looks up members in it. parse_json starts a
 * Parser on the text; value() reads one value and calls itself for the contents of arrays and
 * objects, while string() reads both string values and keys. They share one position, i, which
 * moves only forward, and the first error ends the parse and is passed up with that byte position.
 */
#include "quarn/layout/tests/probe/json.hpp"

#include <charconv>
#include <cstdlib>

namespace quarn::layout::probe {

// Searches the members in order and returns the first match, or null when the key is absent or
// this is not an object. The pointer refers into this value and lasts only as long as the member
// stays in place.
const Json* Json::find(std::string_view key) const {
    if (!is_object())
        return nullptr;
    for (const auto& [k, value] : object())
        if (k == key)
            return &value;
    return nullptr;
}

namespace {

// Holds a view of the text, which must outlive the parser. Here i is the next unread byte and
// depth counts the values currently open.
struct Parser {
    std::string_view s;
    std::size_t i = 0;
    int depth = 0;

    base::Error error(std::string_view what) const {
        return base::Error::invalid_params("bad JSON at byte " + std::to_string(i) + ": " +
                                           std::string(what));
    }
    void skip() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t'))
            ++i;
    }
    // Skips whitespace, then takes the character if it comes next. On a mismatch only the
    // whitespace is consumed, so the caller can go on to try something else.
    bool eat(char c) {
        skip();
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }

    base::Result<std::string> string() {
        if (!eat('"'))
            return error("expected a string");
        std::string out;
        while (i < s.size() && s[i] != '"') {
            char c = s[i++];
            if (c == '\\') {
                // A backslash as the last byte leaves the loop with i at the end, so it is
                // reported below as an unterminated string.
                if (i >= s.size())
                    break;
                const char e = s[i++];
                switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'u': {
                    if (i + 4 > s.size())
                        return error("short \\u escape");
                    unsigned cp = 0;
                    auto r = std::from_chars(s.data() + i, s.data() + i + 4, cp, 16);
                    // All four characters must be hex digits: "12G4" stops at the G and is
                    // refused.
                    if (r.ptr != s.data() + i + 4)
                        return error("bad \\u escape");
                    i += 4;
                    // Encodes the code as UTF-8 in one, two or three bytes. For example, 00e9
                    // takes two bytes, c3 a9, and 20ac takes three, e2 82 ac.
                    if (cp < 0x80) {
                        out += static_cast<char>(cp);
                    } else if (cp < 0x800) {
                        out += static_cast<char>(0xc0 | (cp >> 6));
                        out += static_cast<char>(0x80 | (cp & 0x3f));
                    } else {
                        out += static_cast<char>(0xe0 | (cp >> 12));
                        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
                        out += static_cast<char>(0x80 | (cp & 0x3f));
                    }
                    break;
                }
                default:
                    // The quote, the backslash and the slash stand for themselves after a
                    // backslash.
                    out += e;
                }
            } else {
                out += c;
            }
        }
        if (i >= s.size())
            return error("unterminated string");
        ++i;
        return out;
    }

    base::Result<Json> value() {
        // Bounds the recursion so that deep nesting gives an error and does not exhaust the stack.
        // 200 nested values pass and the next one fails.
        if (++depth > 200)
            return error("nested too deeply");
        skip();
        if (i >= s.size())
            return error("unexpected end");
        Json out;
        const char c = s[i];
        if (c == '{') {
            ++i;
            JsonObject obj;
            // The empty object is handled first, so the loop can demand a member after the brace
            // and after each comma. That makes {"a":1,} an error; arrays work the same way.
            if (!eat('}')) {
                do {
                    std::string key = TRY(string());
                    if (!eat(':'))
                        return error("expected ':'");
                    Json v = TRY(value());
                    // Appends without looking for an earlier member of the same name, so order and
                    // duplicates are kept and find() returns the first.
                    obj.push_back({std::move(key), std::move(v)});
                } while (eat(','));
                if (!eat('}'))
                    return error("expected '}'");
            }
            out.v = std::move(obj);
        } else if (c == '[') {
            ++i;
            JsonArray arr;
            if (!eat(']')) {
                do {
                    arr.push_back(TRY(value()));
                } while (eat(','));
                if (!eat(']'))
                    return error("expected ']'");
            }
            out.v = std::move(arr);
        } else if (c == '"') {
            // substr shortens itself at the end of the text, so a cut-off word such as "tru" just
            // fails to match here and in the branches below.
            out.v = TRY(string());
        } else if (s.substr(i, 4) == "true") {
            i += 4;
            out.v = true;
        } else if (s.substr(i, 5) == "false") {
            i += 5;
            out.v = false;
        } else if (s.substr(i, 4) == "null") {
            i += 4;
            out.v = nullptr;
        } else {
            double d = 0;
            // Reads independently of the locale and stops at the first character that is not part
            // of the number. A number too large for a double, such as 1e999, sets an error code
            // and is refused.
            auto r = std::from_chars(s.data() + i, s.data() + s.size(), d);
            if (r.ec != std::errc() || r.ptr == s.data() + i)
                return error("unexpected character");
            i = static_cast<std::size_t>(r.ptr - s.data());
            out.v = d;
        }
        // Reached only on success; after an error the count no longer matters, because the parse
        // is over.
        --depth;
        return out;
    }
};

} // namespace

base::Result<Json> parse_json(std::string_view text) {
    Parser p{text};
    Json v = TRY(p.value());
    // Whitespace may follow the value, but anything else is an error, so "1 2" is refused.
    p.skip();
    if (p.i != text.size())
        return p.error("trailing characters");
    return v;
}

} // namespace quarn::layout::probe
