/*
 * Reads a release manifest from JSON and refuses it as a whole when a checked member is missing or
 * malformed. Manifest::parse builds the JSON tree and accept walks it, filling the result that
 * decide() later compares with the build. The small helpers return null or nothing for a missing
 * or wrong value, and they take null themselves, so lookups can be chained and tested together.
 * Pointers they return lead into the tree and hold only as long as it does. Members that no check
 * asks for are ignored.
 */
#include "app/updater/manifest.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "base/utf8.hpp"
#include "core/json/read.hpp"
#include "core/json/reader.hpp"

namespace kestrin_desktop::updater {
namespace {

namespace json = kestrin_core::json;

// 2^53 - 1, up to which a double holds every whole number exactly, so a number written as a float
// loses nothing.
constexpr std::uint64_t MAX_WHOLE = (std::uint64_t{1} << 53) - 1;
constexpr std::size_t MAX_TARGETS = 64;

// Objects are parsed in the text's order (the targets keep it), so lookups walk them; of a
// repeated key the last wins.
const json::Value* member(const json::Object& o, std::string_view key) {
    const json::Value* found = nullptr;
    for (const auto& m : o)
        if (m.key == key)
            found = &m.value;
    return found;
}

// An optional member: absent and null both mean "not given".
const json::Value* optional_member(const json::Object& o, std::string_view key) {
    auto v = member(o, key);
    return v && !v->is_null() ? v : nullptr;
}

// Counts characters, not bytes: UTF-8 continuation bytes (10xxxxxx) are skipped, so a two-byte "é"
// counts once.
std::size_t scalar_count(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Empty text passes, so callers that need at least one character check the length themselves.
template <class Bad>
bool none_of_scalars(std::string_view s, Bad bad) {
    for (std::size_t i = 0; i < s.size();)
        if (bad(base::utf8::next(s, i)))
            return false;
    return true;
}

// The limit is in characters and inclusive. Null stands for missing, not a string and too long
// alike.
const std::string* text(const json::Value* v, std::size_t max_chars) {
    auto s = v ? v->as_string() : nullptr;
    return s && scalar_count(*s) <= max_chars ? s : nullptr;
}

bool lower_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// A lower-case letter first, then lower-case letters, digits and hyphens, 32 at most.
const std::string* name_text(const json::Value* v) {
    auto s = text(v, 2048);
    if (!s || s->empty() || s->size() > 32 || !((*s)[0] >= 'a' && (*s)[0] <= 'z'))
        return nullptr;
    for (char c : *s)
        if (!lower_digit(c) && c != '-')
            return nullptr;
    return s;
}

// Checks the characters, not the shape: "1.2" passes here and is only found unparsable when
// versions are compared.
const std::string* version_text(const json::Value* v) {
    auto s = v ? v->as_string() : nullptr;
    if (!s || s->empty() || s->size() > 128 || (*s)[0] == '.')
        return nullptr;
    for (char c : *s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
              c == '-' || c == '.' || c == '_'))
            return nullptr;
    return s;
}

const std::string* https_url(const json::Value* v) {
    auto s = text(v, 2048);
    if (!s || s->size() <= 8 || !s->starts_with("https://") || !none_of_scalars(*s, is_white_space))
        return nullptr;
    return s;
}

// A non-negative integer, or a float with no fraction that isn't negative.
std::optional<std::uint64_t> whole(const json::Value* v, std::uint64_t max) {
    if (!v)
        return std::nullopt;
    std::optional<std::uint64_t> n;
    if (v->is_integer()) {
        n = v->as_u64();
    } else if (v->is_float()) {
        double d = *v->as_f64();
        // The range is tested before the cast, because converting a double that doesn't fit is
        // undefined; NaN fails the first comparison. So 100.0 is read as 100, while 12.5 gives
        // nothing.
        if (d >= 0 && std::trunc(d) == d && d <= static_cast<double>(max))
            n = static_cast<std::uint64_t>(d);
    }
    if (n && *n > max)
        return std::nullopt;
    return n;
}

// Exactly 64 hexadecimal digits in lower case; capitals are refused.
bool sha256_text(const std::string& s) {
    if (s.size() != 64)
        return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// One to four segments joined by hyphens, with an underscore allowed from the second on:
// "linux-x86_64-download" passes, "x86_64-linux" doesn't.
bool target_name(std::string_view name) {
    int segments = 0;
    std::size_t start = 0;
    while (true) {
        auto end = name.find('-', start);
        auto seg = name.substr(start, end == name.npos ? name.npos : end - start);
        // An empty segment means a hyphen at either end or two in a row.
        if (seg.empty() || ++segments > 4)
            return false;
        for (char c : seg)
            if (!lower_digit(c) && (segments == 1 || c != '_'))
                return false;
        if (end == name.npos)
            return true;
        start = end + 1;
    }
}

std::optional<Target> parse_target(const std::string& name, const json::Value& v) {
    auto o = v.as_object();
    if (!o)
        return std::nullopt;
    auto url = text(member(*o, "url"), 2048);
    auto size = whole(member(*o, "size"), MAX_WHOLE);
    auto sha = member(*o, "sha256");
    auto sha_text = sha ? sha->as_string() : nullptr;
    // All three members are required; one bad target refuses the whole manifest, also when this
    // build wouldn't use that target.
    if (!url || !size || !sha_text || !sha256_text(*sha_text))
        return std::nullopt;
    return Target{name, *url, *sha_text, *size};
}

bool token_text(const json::Value* v, std::size_t max_chars, bool allow_space) {
    auto s = v ? v->as_string() : nullptr;
    if (!s)
        return false;
    auto n = scalar_count(*s);
    // Control characters are refused even where spaces are allowed, so a command can't hold a tab
    // or a line break.
    return n >= 1 && n <= max_chars && none_of_scalars(*s, [&](char32_t c) {
               return is_control(c) || (!allow_space && is_white_space(c));
           });
}

std::optional<Distribution> parse_distribution(const json::Value& v) {
    auto o = v.as_object();
    if (!o)
        return std::nullopt;
    auto kind = name_text(member(*o, "kind"));
    if (!kind)
        return std::nullopt;
    Distribution d{*kind, {}, {}};
    // Returns before the optional members are looked at, so a direct entry isn't refused for them.
    if (*kind == "direct")
        return d;
    // Null counts as not given, but a value that is there and malformed refuses the manifest.
    if (auto version = optional_member(*o, "version")) {
        auto s = version_text(version);
        if (!s)
            return std::nullopt;
        d.version = *s;
    }
    if (auto command = optional_member(*o, "command")) {
        if (!token_text(command, 512, true))
            return std::nullopt;
        d.command = *command->as_string();
    }
    // These are checked but not kept in the result.
    for (auto key : {"package", "formula", "cask", "id", "bucket", "attribute", "repository"})
        if (auto field = optional_member(*o, key); field && !token_text(field, 256, false))
            return std::nullopt;
    return d;
}

std::optional<Manifest> accept(const json::Value& root) {
    auto o = root.as_object();
    auto schema = o ? member(*o, "schema") : nullptr;
    // Must be the integer 1; whole() isn't used, so a float spelling gets no leniency here.
    if (!schema || !schema->is_integer() || schema->as_u64() != 1u)
        return std::nullopt;

    // Filled while checks still run. It is returned only at the very end, so a half-filled
    // manifest never leaves this function.
    Manifest m;
    auto release = member(*o, "release");
    auto r = release ? release->as_object() : nullptr;
    // Null passes down the chain, so the single test of `targets` covers a missing release too,
    // and `r` can be used freely after it.
    auto targets_value = r ? member(*r, "targets") : nullptr;
    auto targets = targets_value ? targets_value->as_object() : nullptr;
    if (!targets)
        return std::nullopt;
    // A repeated target name keeps its first place and its last value.
    for (const auto& t : *targets) {
        // Each occurrence is checked, so a malformed one refuses the manifest even if a later one
        // with the same name would replace it.
        auto target = parse_target(t.key, t.value);
        if (!target)
            return std::nullopt;
        auto same =
            std::find_if(m.targets.begin(), m.targets.end(), [&](auto& x) { return x.name == t.key; });
        if (same != m.targets.end())
            *same = std::move(*target);
        else
            m.targets.push_back(std::move(*target));
    }

    auto version = version_text(member(*r, "version"));
    auto rollout = whole(member(*r, "rollout_percent"), 100);
    if (!version || !rollout)
        return std::nullopt;
    m.version = *version;
    m.rollout_percent = *rollout;
    if (auto required = optional_member(*r, "required")) {
        // Tests that there is a boolean, not that it is true: "required": false is accepted.
        if (!required->as_bool())
            return std::nullopt;
        m.required = *required->as_bool();
    }
    auto distributions = member(*r, "distributions");
    auto list = distributions ? distributions->as_array() : nullptr;
    // The list must be present but may be empty.
    if (!list)
        return std::nullopt;
    std::set<std::string> kinds;
    for (const auto& d : *list) {
        auto dist = parse_distribution(d);
        // insert() reports a kind seen before. Unlike a repeated target, which replaces the
        // earlier one, a repeated kind refuses the manifest.
        if (!dist || !kinds.insert(dist->kind).second)
            return std::nullopt;
        m.distributions.push_back(std::move(*dist));
    }
    if (auto notes = optional_member(*r, "notes_url")) {
        auto url = https_url(notes);
        if (!url)
            return std::nullopt;
        m.notes_url = *url;
    }
    // Counted after repeats were merged: 65 entries of which two share a name make 64 and pass.
    if (m.targets.size() > MAX_TARGETS)
        return std::nullopt;
    for (const auto& t : m.targets)
        if (!target_name(t.name))
            return std::nullopt;

    auto app = name_text(member(*o, "app"));
    auto artifact = name_text(member(*o, "artifact"));
    auto channel = name_text(member(*o, "channel"));
    auto sequence = whole(member(*o, "sequence"), MAX_WHOLE);
    auto published = text(member(*o, "published_at"), 2048);
    // Sequences start at 1. published_at only has to be text of limited length; it isn't read as a
    // date here.
    if (!app || !artifact || !channel || !sequence || *sequence < 1 || !published)
        return std::nullopt;
    m.app = *app;
    m.artifact = *artifact;
    m.channel = *channel;
    m.sequence = *sequence;
    m.published_at = *published;
    return m;
}

} // namespace

std::optional<Manifest> Manifest::parse(std::string_view text) {
    json::Reader reader(text);
    json::Value root;
    // Keeping the given order is what lets targets stay in the text's order and the last of
    // repeated keys win. end() refuses anything left after the value, as in "{} x".
    if (!json::parse_value(reader, root, json::Order::AsGiven).ok() || !reader.end().ok())
        return std::nullopt;
    return accept(root);
}

// The name must match exactly. The pointer leads into `targets` and holds only while that list is
// unchanged and alive.
const Target* Manifest::target(std::string_view name) const {
    for (const auto& t : targets)
        if (t.name == name)
            return &t;
    return nullptr;
}

} // namespace kestrin_desktop::updater
