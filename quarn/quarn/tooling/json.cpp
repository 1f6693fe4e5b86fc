#include "quarn/quarn/tooling/json.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/json/write.hpp"
#include "base/utf8.hpp"

namespace quarn::tooling::json {

const Array* Value::array() const {
    auto p = std::get_if<std::shared_ptr<Array>>(&v_);
    return p ? p->get() : nullptr;
}

const Object* Value::object() const {
    auto p = std::get_if<std::shared_ptr<Object>>(&v_);
    return p ? p->get() : nullptr;
}

const Value* Value::find(std::string_view name) const {
    const Object* o = object();
    if (!o)
        return nullptr;
    for (auto it = o->rbegin(); it != o->rend(); ++it)
        if (it->first == name)
            return &it->second;
    return nullptr;
}

namespace {

constexpr int MAX_DEPTH = 512;

struct Reader {
    std::string_view text;
    std::size_t at = 0;
    std::string error;

    bool fail(std::string_view what) {
        if (!error.empty())
            return false;
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i < at && i < text.size(); ++i) {
            if (text[i] == '\n')
                ++line, column = 1;
            else
                ++column;
        }
        error = std::string(what) + " at line " + std::to_string(line) + " column " + std::to_string(column);
        return false;
    }

    void space() {
        while (at < text.size() &&
               (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
            ++at;
    }

    bool literal(std::string_view word) {
        if (text.substr(at, word.size()) != word)
            return fail("expected value");
        at += word.size();
        return true;
    }

    bool hex4(unsigned& out) {
        if (at + 4 > text.size())
            return fail("invalid escape");
        out = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text[at++];
            out <<= 4;
            if (c >= '0' && c <= '9')
                out |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                out |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                out |= unsigned(c - 'A' + 10);
            else
                return fail("invalid escape");
        }
        return true;
    }

    bool string(std::string& out) {
        ++at; // the opening quote
        std::size_t run = at;
        while (true) {
            if (at >= text.size())
                return fail("EOF while parsing a string");
            char c = text[at];
            if (c == '"') {
                out.append(text.substr(run, at - run));
                ++at;
                break;
            }
            if (static_cast<unsigned char>(c) < 0x20)
                return fail("control character in string");
            if (c != '\\') {
                ++at;
                continue;
            }
            out.append(text.substr(run, at - run));
            ++at;
            if (at >= text.size())
                return fail("EOF while parsing a string");
            char e = text[at++];
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned u = 0;
                if (!hex4(u))
                    return false;
                if (u >= 0xD800 && u < 0xDC00) {
                    unsigned low = 0;
                    if (text.substr(at, 2) != "\\u")
                        return fail("lone surrogate");
                    at += 2;
                    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return fail("lone surrogate");
                    u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                } else if (u >= 0xDC00 && u < 0xE000) {
                    return fail("lone surrogate");
                }
                base::utf8::append(out, static_cast<char32_t>(u));
                break;
            }
            default:
                return fail("invalid escape");
            }
            run = at;
        }
        if (!base::utf8::is_valid(out))
            return fail("invalid UTF-8 in string");
        return true;
    }

    bool number(Value& out) {
        std::size_t begin = at;
        if (at < text.size() && text[at] == '-')
            ++at;
        auto digits = [&] {
            std::size_t from = at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9')
                ++at;
            return at - from;
        };
        if (at < text.size() && text[at] == '0')
            ++at;
        else if (digits() == 0)
            return fail("invalid number");
        if (at < text.size() && text[at] == '.') {
            ++at;
            if (digits() == 0)
                return fail("invalid number");
        }
        if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
            ++at;
            if (at < text.size() && (text[at] == '+' || text[at] == '-'))
                ++at;
            if (digits() == 0)
                return fail("invalid number");
        }
        double v = 0;
        auto [end, ec] = std::from_chars(text.data() + begin, text.data() + at, v);
        if (ec == std::errc::result_out_of_range)
            return fail("number out of range");
        if (ec != std::errc() || end != text.data() + at)
            return fail("invalid number");
        out = Value(v);
        return true;
    }

    bool value(Value& out, int depth) {
        space();
        if (at >= text.size())
            return fail("EOF while parsing a value");
        char c = text[at];
        if (c == '{' || c == '[') {
            if (depth >= MAX_DEPTH)
                return fail("recursion limit exceeded");
            ++at;
            bool is_object = c == '{';
            char close = is_object ? '}' : ']';
            Array items;
            Object members;
            space();
            if (at < text.size() && text[at] == close) {
                ++at;
            } else {
                while (true) {
                    space();
                    std::string name;
                    if (is_object) {
                        if (at >= text.size() || text[at] != '"')
                            return fail("expected a member name");
                        if (!string(name))
                            return false;
                        space();
                        if (at >= text.size() || text[at] != ':')
                            return fail("expected ':'");
                        ++at;
                    }
                    Value v;
                    if (!value(v, depth + 1))
                        return false;
                    if (is_object)
                        members.emplace_back(std::move(name), std::move(v));
                    else
                        items.push_back(std::move(v));
                    space();
                    if (at < text.size() && text[at] == ',') {
                        ++at;
                        continue;
                    }
                    if (at < text.size() && text[at] == close) {
                        ++at;
                        break;
                    }
                    return fail(is_object ? "expected ',' or '}'" : "expected ',' or ']'");
                }
            }
            out = is_object ? Value(std::move(members)) : Value(std::move(items));
            return true;
        }
        if (c == '"') {
            std::string s;
            if (!string(s))
                return false;
            out = Value(std::move(s));
            return true;
        }
        if (c == 't')
            return literal("true") && (out = Value(true), true);
        if (c == 'f')
            return literal("false") && (out = Value(false), true);
        if (c == 'n')
            return literal("null") && (out = Value(nullptr), true);
        if (c == '-' || (c >= '0' && c <= '9'))
            return number(out);
        return fail("expected value");
    }
};

} // namespace

base::Result<Value> parse(std::string_view text) {
    Reader r{text, 0, {}};
    Value v;
    if (r.value(v, 0)) {
        r.space();
        if (r.at == text.size())
            return v;
        r.fail("trailing characters");
    }
    return base::Error::new_with("invalid_params", r.error);
}

std::string shortest(double v) {
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v < 0 ? "-inf" : "inf";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, end);
    // "1e+300" and "1e-07" as 1e300 and 1e-7.
    if (auto e = s.find('e'); e != std::string::npos) {
        std::size_t at = e + 1;
        if (s[at] == '+')
            s.erase(at, 1);
        else if (s[at] == '-')
            ++at;
        while (at + 1 < s.size() && s[at] == '0')
            s.erase(at, 1);
    }
    if (s.find_first_of(".e") == std::string::npos)
        s += ".0";
    return s;
}

std::string number_text(double v) { return std::isfinite(v) ? shortest(v) : "null"; }

std::string quoted(std::string_view s) {
    std::string out;
    base::json::append_string(out, s);
    return out;
}

} // namespace quarn::tooling::json
