#include "core/import/mochi/transit.hpp"

#include <algorithm>
#include <cmath>
#include <variant>
#include <vector>

#include "base/json/read.hpp"
#include "base/json/reader.hpp"
#include "core/import/mochi/text.hpp"

namespace kestrin_core::import::mochi::transit {

namespace {

// The text after "~#": meaningful only as the first element of a two-element array or
// the key of a one-entry object.
struct TagMarker {
    std::string tag;
};
using Decoded = std::variant<Value, TagMarker>;

bool is_cache_reference(std::string_view s) { return s.size() >= 2 && s[0] == '^' && s[1] != ' '; }

std::size_t cache_digit(char c) {
    return c < '0' ? 0 : static_cast<std::size_t>(static_cast<unsigned char>(c) - '0');
}

Value decode_text(std::string_view s) {
    if (s.empty() || s[0] != '~')
        return Value(String{std::string(s)});
    if (s.size() == 1)
        return Value(String{"~"});
    const char kind = s[1];
    const std::string_view rest = s.substr(2);
    switch (kind) {
    case ':':
        return Value(Keyword{std::string(rest)});
    case '?':
        return Value(rest == "t");
    case '~':
    case '^':
    case '`':
        return Value(String{std::string(s.substr(1))});
    case '_':
        return Value(Nil{});
    case 'd':
    case 'f':
    case 'n':
        if (const auto x = text::parse_f64(rest))
            return Value(*x);
        break;
    case 'i':
        if (const auto x = text::parse_i64(rest))
            return Value(*x);
        break;
    case 'm':
        if (const auto x = text::parse_i64(rest))
            return Value(Inst{*x});
        break;
    case 't':
        if (const auto x = text::parse_i64(rest))
            return Value(Inst{*x});
        if (const auto x = parse_time(rest))
            return Value(Inst{*x});
        break;
    default:
        break;
    }
    return Value(String{std::string(rest)});
}

Decoded decode_escapes(std::string_view s) {
    if (s.size() >= 2 && s[0] == '~' && s[1] == '#')
        return TagMarker{std::string(s.substr(2))};
    return decode_text(s);
}

// Whether a string is long enough to be cached: more than 3 characters counted as the
// writers count them, in UTF-16 code units, so short non-ASCII keys are left out as they
// leave them out.
bool long_enough_to_cache(std::string_view s) {
    // A code unit takes at most 3 bytes (4 bytes make two units): past 9 bytes there are
    // always 4 units or more, and 3 bytes or fewer never make more than 3.
    if (s.size() <= 3)
        return false;
    if (s.size() > 9)
        return true;
    std::size_t units = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) != 0x80)
            ++units;
        if (c >= 0xF0)
            ++units;
    }
    return units > 3;
}

enum class Failure { None, References, Values };

// Decodes Transit straight from the JSON text, value by value, so that no JSON tree is held
// beside the value tree. The text has been checked as JSON before, so the reader meets no
// syntax errors here.
class Decoder {
  public:
    Decoder(std::string_view text, std::uint64_t reference_budget, std::uint64_t value_budget)
        : text_(text), reference_budget_(reference_budget), value_budget_(value_budget) {}

    Failure failure() const { return failure_; }

    Value decode(json::Reader& r) {
        if (!spend())
            return skip(r);
        switch (r.peek_token()) {
        case 'n':
            r.eat();
            (void)r.ident("ull");
            return Value(Nil{});
        case 't':
            r.eat();
            (void)r.ident("rue");
            return Value(true);
        case 'f':
            r.eat();
            (void)r.ident("alse");
            return Value(false);
        case '-':
            r.eat();
            return number(r, false);
        case '"':
            return as_value(decode_string(string(r), false), false);
        case '[':
            return array(r);
        case '{':
            return object(r);
        default:
            return number(r, true);
        }
    }

  private:
    std::string_view text_;
    std::string scratch_;
    std::vector<std::string> cache_;
    std::uint64_t reference_budget_;
    std::uint64_t value_budget_;
    Failure failure_ = Failure::None;
    // Where the reader in use starts in the text: members of objects are read by readers of
    // their own.
    std::size_t base_ = 0;

    // Once decoding has failed, what is left is only passed over.
    static Value skip(json::Reader& r) {
        (void)json::skip_value(r);
        return Value(Nil{});
    }
    static Value skip_rest(json::Reader& r, char close) {
        while (next(r, false, close))
            (void)json::skip_value(r);
        return Value(Nil{});
    }

    // Takes one value from the budget; false once it is spent (or decoding failed), after
    // which every value decodes as nil and the caller reports the failure.
    bool spend() {
        if (failure_ != Failure::None)
            return false;
        if (value_budget_ == 0) {
            failure_ = Failure::Values;
            return false;
        }
        --value_budget_;
        return true;
    }

    std::string_view string(json::Reader& r) {
        r.eat();
        auto s = r.string(scratch_);
        return s.ok() ? *s : std::string_view();
    }

    static Value number(json::Reader& r, bool positive) {
        auto n = r.number(positive);
        if (!n.ok())
            return Value(Nil{});
        switch (n->kind) {
        case json::Number::Kind::U64:
            if (n->u <= static_cast<std::uint64_t>(INT64_MAX))
                return Value(static_cast<std::int64_t>(n->u));
            return Value(static_cast<double>(n->u));
        case json::Number::Kind::I64:
            return Value(n->i);
        case json::Number::Kind::F64:
            break;
        }
        return Value(n->d);
    }

    // A tag marker where no tag can stand: as a key it is the tag's text, as a value
    // the whole string.
    static Value as_value(Decoded d, bool as_key) {
        if (auto* v = std::get_if<Value>(&d))
            return std::move(*v);
        auto& marker = std::get<TagMarker>(d);
        return Value(String{as_key ? std::move(marker.tag) : "~#" + marker.tag});
    }

    Decoded decode_string(std::string_view s, bool as_key) {
        if (is_cache_reference(s)) {
            std::size_t index = cache_digit(s[1]);
            if (s.size() >= 3)
                index = index * 44 + cache_digit(s[2]);
            const std::string_view cached =
                index < cache_.size() ? std::string_view(cache_[index]) : std::string_view();
            // A short reference to a long cached string copies it every time it is used.
            if (cached.size() > reference_budget_) {
                if (failure_ == Failure::None)
                    failure_ = Failure::References;
                reference_budget_ = 0;
                return decode_escapes(std::string_view());
            }
            reference_budget_ -= cached.size();
            return decode_escapes(cached);
        }
        if ((as_key || s.starts_with("~:") || s.starts_with("~$") || s.starts_with("~#")) &&
            long_enough_to_cache(s)) {
            if (cache_.size() == CACHE_SIZE)
                cache_.clear();
            cache_.emplace_back(s);
        }
        return decode_escapes(s);
    }

    // The next element of an array or member of an object: false at its end, where the
    // closing bracket is taken.
    static bool next(json::Reader& r, bool first, char close) {
        int c = r.peek_token();
        if (c == close || c < 0) {
            r.eat();
            return false;
        }
        if (!first && c == ',')
            r.eat();
        r.peek_token();
        return true;
    }

    // A key of a "^ " map: strings are decoded as keys, anything else as a value.
    Value key(json::Reader& r) {
        if (r.peek_token() != '"')
            return decode(r);
        if (!spend())
            return skip(r);
        return as_value(decode_string(string(r), true), true);
    }

    Value array(json::Reader& r) {
        r.eat();
        if (!next(r, true, ']'))
            return Value(List{});
        if (r.peek() == '"') {
            // The first element decides: a "^ " map, a tag, or the first item of a list.
            std::string_view first = string(r);
            if (first == "^ ")
                return map_array(r);
            if (!spend())
                return skip_rest(r, ']');
            Decoded head = decode_string(first, false);
            if (auto* marker = std::get_if<TagMarker>(&head)) {
                if (!next(r, false, ']'))
                    return Value(List{{Value(String{"~#" + marker->tag})}});
                Value rep = decode(r);
                if (!next(r, false, ']'))
                    return tagged(std::move(marker->tag), std::move(rep));
                // Three or more elements: a plain list whose first item reads as text.
                std::vector<Value> items;
                items.push_back(Value(String{"~#" + marker->tag}));
                items.push_back(std::move(rep));
                return list_rest(r, std::move(items));
            }
            std::vector<Value> items;
            items.push_back(std::move(std::get<Value>(head)));
            return list_rest(r, std::move(items));
        }
        std::vector<Value> items;
        items.push_back(decode(r));
        return list_rest(r, std::move(items));
    }

    Value list_rest(json::Reader& r, std::vector<Value> items) {
        while (next(r, false, ']')) {
            // Once decoding has failed nothing more is kept: the rest is only passed over.
            if (failure_ != Failure::None)
                return skip_rest(r, ']');
            items.push_back(decode(r));
        }
        items.shrink_to_fit();
        return Value(List{std::move(items)});
    }

    Value map_array(json::Reader& r) {
        Map map;
        while (next(r, false, ']')) {
            if (failure_ != Failure::None)
                return skip_rest(r, ']');
            Value k = key(r);
            Value v = next(r, false, ']') ? decode(r) : Value(Nil{});
            map.entries.push_back(Entry{std::move(k), std::move(v)});
        }
        map.entries.shrink_to_fit();
        return Value(std::move(map));
    }

    // Objects keep one value per key, in ascending byte order of their keys, the later of a
    // repeated key winning; their members are decoded in that order, which the cache follows.
    Value object(json::Reader& r) {
        r.eat();
        struct Member {
            std::string key;
            std::size_t value_at;
        };
        std::vector<Member> members;
        for (bool first = true; next(r, first, '}'); first = false) {
            std::string key(string(r));
            r.peek_token();
            r.eat(); // ':'
            r.peek_token();
            members.push_back({std::move(key), base_ + r.offset()});
            (void)json::skip_value(r);
        }
        std::stable_sort(members.begin(), members.end(),
                         [](const Member& a, const Member& b) { return a.key < b.key; });
        std::vector<Member> unique;
        for (std::size_t n = 0; n < members.size(); ++n)
            if (n + 1 == members.size() || members[n + 1].key != members[n].key)
                unique.push_back(std::move(members[n]));

        auto value_at = [&](std::size_t offset) {
            json::Reader sub(text_.substr(offset));
            const std::size_t outer = std::exchange(base_, offset);
            Value v = decode(sub);
            base_ = outer;
            return v;
        };
        if (unique.size() == 1 && unique[0].key.size() >= 2 && unique[0].key.starts_with("~#"))
            return tagged(unique[0].key.substr(2), value_at(unique[0].value_at));
        Map map;
        map.entries.reserve(unique.size());
        for (Member& m : unique) {
            if (!spend())
                return Value(Nil{});
            Value k = as_value(decode_string(m.key, true), true);
            Value v = value_at(m.value_at);
            map.entries.push_back(Entry{std::move(k), std::move(v)});
        }
        return Value(std::move(map));
    }

    static Value tagged(std::string tag, Value v) {
        if (tag == "list" || tag == "set" || tag == "'")
            return v;
        if (tag == "cmap") {
            Map map;
            if (auto* list = v.as<List>()) {
                for (std::size_t n = 0; n + 1 < list->items.size(); n += 2)
                    map.entries.push_back(Entry{std::move(list->items[n]), std::move(list->items[n + 1])});
            }
            return Value(std::move(map));
        }
        return Value(Tagged(std::move(tag), std::move(v)));
    }
};

} // namespace

Result<Value> parse(std::string_view text, std::uint64_t max_values) {
    {
        json::Reader check(text);
        auto checked = json::skip_value(check);
        if (checked.ok())
            checked = check.end();
        if (!checked.ok())
            return Error::invalid_params("data.json isn't JSON: " + checked.error().message);
    }
    const std::uint64_t references = std::clamp<std::uint64_t>(REFERENCE_BUDGET_FACTOR * text.size(),
                                                               MIN_REFERENCE_BUDGET, MAX_REFERENCE_BUDGET);
    Decoder decoder(text, references, max_values);
    json::Reader r(text);
    Value root = decoder.decode(r);
    switch (decoder.failure()) {
    case Failure::None:
        return root;
    case Failure::References:
        return Error::invalid_params(
            "data.json is too large to read: its cached keys unfold to many times its size");
    case Failure::Values:
        break;
    }
    return too_many_values(max_values);
}

} // namespace kestrin_core::import::mochi::transit
