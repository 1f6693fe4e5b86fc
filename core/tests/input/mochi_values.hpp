/*
 * Value trees are written here as nested calls, so a test can state a whole expected document in
 * one expression. Comparison and printing both recurse through lists, maps and tags, and a failed
 * check shows the complete tree.
 */
#pragma once
// Short builders and a printer for value trees in the Mochi reader tests.

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/import/mochi/value.hpp"

namespace mochi_test {

using namespace kestrin_core::import::mochi;

inline Value nil() { return Value(Nil{}); }
inline Value b(bool x) { return Value(x); }
inline Value i(std::int64_t x) { return Value(x); }
inline Value f(double x) { return Value(x); }
inline Value s(std::string x) { return Value(String{std::move(x)}); }
inline Value k(std::string x) { return Value(Keyword{std::move(x)}); }
inline Value inst(std::int64_t ms) { return Value(Inst{ms}); }
inline Value l(std::vector<Value> items = {}) { return Value(List{std::move(items)}); }
// Entries keep the order given and duplicates are not merged, so a test can build a map with a
// repeated key.
inline Value m(std::vector<std::pair<Value, Value>> entries = {}) {
    Map map;
    for (auto& [key, value] : entries)
        map.entries.push_back(Entry{std::move(key), std::move(value)});
    return Value(std::move(map));
}
inline Value t(std::string tag, Value v) { return Value(Tagged(std::move(tag), std::move(v))); }

inline std::string show(const Value& v) {
    if (v.as<Nil>())
        return "nil";
    if (const auto* x = v.as<bool>())
        return *x ? "true" : "false";
    if (const auto* x = v.as<std::int64_t>())
        return std::to_string(*x);
    if (const auto* x = v.as<double>()) {
        char buf[64];
        // Seventeen significant digits tell any two different doubles apart, and the trailing f
        // separates them from integers: 2.0 prints as 2f, the integer 2 as 2.
        std::snprintf(buf, sizeof buf, "%.17gf", *x);
        return buf;
    }
    if (const auto* x = v.as<String>())
        return "\"" + x->text + "\"";
    if (const auto* x = v.as<Keyword>())
        return ":" + x->text;
    if (const auto* x = v.as<Inst>())
        return "#inst " + std::to_string(x->ms);
    if (const auto* x = v.as<List>()) {
        std::string out = "[";
        for (std::size_t n = 0; n < x->items.size(); ++n)
            out += (n ? " " : "") + show(x->items[n]);
        return out + "]";
    }
    if (const auto* x = v.as<Map>()) {
        std::string out = "{";
        for (std::size_t n = 0; n < x->entries.size(); ++n)
            out += (n ? ", " : "") + show(x->entries[n].key) + " " + show(x->entries[n].value);
        return out + "}";
    }
    if (const auto* x = v.as<Taken>())
        return "#taken " + std::to_string(x->index);
    // Reached once the other alternatives are ruled out, so the pointer is used without a check. A
    // new kind of value needs its own branch above.
    const auto* x = v.as<Tagged>();
    return "#" + x->tag() + " " + show(x->value());
}

// Equality that also holds for NaN against NaN.
inline bool same(const Value& a, const Value& b) {
    // If only one side is a double, control falls through to the plain comparison at the end.
    const auto* x = a.as<double>();
    const auto* y = b.as<double>();
    if (x && y)
        return (std::isnan(*x) && std::isnan(*y)) || *x == *y;
    // Containers are walked item by item because a NaN deep inside would make their own equality
    // fail.
    if (const auto* la = a.as<List>()) {
        const auto* lb = b.as<List>();
        if (!lb || la->items.size() != lb->items.size())
            return false;
        for (std::size_t n = 0; n < la->items.size(); ++n)
            if (!same(la->items[n], lb->items[n]))
                return false;
        return true;
    }
    if (const auto* ma = a.as<Map>()) {
        const auto* mb = b.as<Map>();
        if (!mb || ma->entries.size() != mb->entries.size())
            return false;
        // Entries are compared by position, so two maps with the same pairs in a different order
        // are not the same.
        for (std::size_t n = 0; n < ma->entries.size(); ++n)
            if (!same(ma->entries[n].key, mb->entries[n].key) ||
                !same(ma->entries[n].value, mb->entries[n].value))
                return false;
        return true;
    }
    if (const auto* ta = a.as<Tagged>()) {
        const auto* tb = b.as<Tagged>();
        return tb && ta->tag() == tb->tag() && same(ta->value(), tb->value());
    }
    return a == b;
}

} // namespace mochi_test

namespace kestrin_core::import::mochi {
// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of Value
// and not in mochi_test.
inline void PrintTo(const Value& v, std::ostream* os) { *os << mochi_test::show(v); }
} // namespace kestrin_core::import::mochi
