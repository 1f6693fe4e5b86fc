#include "core/import/mochi/transit.hpp"

#include <algorithm>
#include <cmath>
#include <variant>
#include <vector>

#include "core/import/mochi/text.hpp"
#include "core/json/read.hpp"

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

Value decode_text(std::string&& s);

Decoded decode_escapes(std::string&& s) {
    if (s.size() >= 2 && s[0] == '~' && s[1] == '#')
        return TagMarker{s.substr(2)};
    return decode_text(std::move(s));
}

// Takes the string over: plain text, the common case, moves into the value uncopied.
Value decode_text(std::string&& s) {
    if (s.empty() || s[0] != '~')
        return Value(String{std::move(s)});
    if (s.size() == 1)
        return Value(String{"~"});
    const char kind = s[1];
    const std::string_view rest = std::string_view(s).substr(2);
    switch (kind) {
    case ':':
        return Value(Keyword{std::string(rest)});
    case '?':
        return Value(rest == "t");
    case '~':
    case '^':
    case '`':
        return Value(String{s.substr(1)});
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

class Decoder {
  public:
    explicit Decoder(std::uint64_t reference_budget) : reference_budget_(reference_budget) {}

    // Whether references unfolded more text than the budget allowed.
    bool over_budget() const { return over_budget_; }

    // Decodes `j` and releases what it held: the JSON tree shrinks while the value tree
    // grows, so the two are never both held in full.
    Value decode(json::Value& j, bool as_key) {
        Value v = decode_kind(j, as_key);
        j = json::Value();
        return v;
    }

  private:
    std::vector<std::string> cache_;
    std::uint64_t reference_budget_;
    bool over_budget_ = false;

    Value decode_kind(json::Value& j, bool as_key) {
        switch (j.kind()) {
        case json::Value::Kind::null:
            return Value(Nil{});
        case json::Value::Kind::boolean:
            return Value(*j.as_bool());
        case json::Value::Kind::integer:
            if (const auto i = j.as_i64())
                return Value(*i);
            return Value(static_cast<double>(*j.as_u64()));
        case json::Value::Kind::number:
            return Value(*j.as_f64());
        case json::Value::Kind::string:
            return as_value(decode_string(std::move(*j.as_string()), as_key), as_key);
        case json::Value::Kind::array:
            return decode_array(*j.as_array());
        case json::Value::Kind::object:
            return decode_object(*j.as_object());
        }
        return Value(Nil{});
    }

    // A tag marker where no tag can stand: as a key it is the tag's text, as a value
    // the whole string.
    static Value as_value(Decoded d, bool as_key) {
        if (auto* v = std::get_if<Value>(&d))
            return std::move(*v);
        auto& marker = std::get<TagMarker>(d);
        return Value(String{as_key ? std::move(marker.tag) : "~#" + marker.tag});
    }

    Decoded decode_string(std::string&& s, bool as_key) {
        if (is_cache_reference(s)) {
            std::size_t index = cache_digit(s[1]);
            if (s.size() >= 3)
                index = index * 44 + cache_digit(s[2]);
            const std::string_view cached =
                index < cache_.size() ? std::string_view(cache_[index]) : std::string_view();
            // A short reference to a long cached string copies it every time it is used.
            if (cached.size() > reference_budget_) {
                over_budget_ = true;
                reference_budget_ = 0;
                return decode_escapes(std::string());
            }
            reference_budget_ -= cached.size();
            return decode_escapes(std::string(cached));
        }
        if (s.size() > 3 && (as_key || s.starts_with("~:") || s.starts_with("~$") || s.starts_with("~#"))) {
            if (cache_.size() == CACHE_SIZE)
                cache_.clear();
            cache_.push_back(s);
        }
        return decode_escapes(std::move(s));
    }

    Value decode_array(json::Array& a) {
        if (!a.empty() && a[0].as_string() && *a[0].as_string() == "^ ") {
            Map map;
            map.entries.reserve(a.size() / 2);
            for (std::size_t n = 1; n < a.size(); n += 2) {
                json::Value& key = a[n];
                Value k = key.as_string() ? as_value(decode_string(std::move(*key.as_string()), true), true)
                                          : decode(key, false);
                Value v = n + 1 < a.size() ? decode(a[n + 1], false) : Value(Nil{});
                map.entries.push_back(Entry{std::move(k), std::move(v)});
            }
            return Value(std::move(map));
        }
        if (a.size() == 2 && a[0].as_string()) {
            Decoded first = decode_string(std::move(*a[0].as_string()), false);
            if (auto* marker = std::get_if<TagMarker>(&first))
                return decode_tagged(std::move(marker->tag), a[1]);
            List list;
            list.items.reserve(2);
            list.items.push_back(std::move(std::get<Value>(first)));
            list.items.push_back(decode(a[1], false));
            return Value(std::move(list));
        }
        List list;
        list.items.reserve(a.size());
        for (json::Value& e : a)
            list.items.push_back(decode(e, false));
        return Value(std::move(list));
    }

    Value decode_object(json::Object& o) {
        if (o.size() == 1) {
            json::Member& only = *o.begin();
            if (only.key.size() >= 2 && only.key.starts_with("~#"))
                return decode_tagged(only.key.substr(2), only.value);
        }
        Map map;
        map.entries.reserve(o.size());
        for (json::Member& member : o) {
            Value k = as_value(decode_string(std::move(member.key), true), true);
            Value v = decode(member.value, false);
            map.entries.push_back(Entry{std::move(k), std::move(v)});
        }
        return Value(std::move(map));
    }

    Value decode_tagged(std::string tag, json::Value& rep) {
        Value v = decode(rep, false);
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

namespace {

Result<Value> decode_document(Result<json::Value> tree, std::size_t text_size) {
    if (!tree.ok())
        return Error::invalid_params("data.json isn't JSON: " + tree.error().message);
    Decoder decoder(std::max<std::uint64_t>(MIN_REFERENCE_BUDGET, REFERENCE_BUDGET_FACTOR * text_size));
    Value root = decoder.decode(*tree, false);
    if (decoder.over_budget())
        return Error::invalid_params(
            "data.json is too large to read: its cached keys unfold to many times its size");
    return root;
}

} // namespace

Result<Value> parse(std::string_view text) { return decode_document(json::parse(text), text.size()); }

Result<Value> parse_owned(std::string text) {
    const std::size_t size = text.size();
    auto tree = json::parse(text);
    std::string().swap(text);
    return decode_document(std::move(tree), size);
}

} // namespace kestrin_core::import::mochi::transit
