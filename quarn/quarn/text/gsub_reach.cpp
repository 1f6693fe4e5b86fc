#include "quarn/quarn/text/gsub_reach.hpp"

#include <hb-ot.h>
#include <hb.h>

#include <cstdint>
#include <optional>
#include <span>

namespace quarn::text::gsub_reach {

namespace {

// Big-endian reads that fail, rather than run past the table, on a bad offset.
class Table {
  public:
    explicit Table(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::optional<std::uint16_t> u16(std::size_t at) const {
        if (at + 2 > bytes_.size() || at + 2 < at)
            return std::nullopt;
        return static_cast<std::uint16_t>(bytes_[at] << 8 | bytes_[at + 1]);
    }
    std::optional<std::uint32_t> u32(std::size_t at) const {
        const auto hi = u16(at), lo = u16(at + 2);
        if (!hi || !lo)
            return std::nullopt;
        return std::uint32_t{*hi} << 16 | *lo;
    }

  private:
    std::span<const std::uint8_t> bytes_;
};

// A verdict: the glyphs can't reach it (true), they might (false), or the table didn't parse.
using Verdict = std::optional<bool>;

struct Reader {
    Table t;
    const hb_set_t* glyphs;

    bool has(std::uint32_t g) const { return hb_set_has(glyphs, g); }

    // Whether a coverage table holds any of the glyphs; calls `each(glyph, index)` for those it holds
    // while `each` returns true.
    template <class F>
    Verdict coverage_meets(std::size_t at, F&& each) const {
        const auto format = t.u16(at), count = t.u16(at + 2);
        if (!format || !count)
            return std::nullopt;
        bool met = false;
        if (*format == 1) {
            for (std::size_t i = 0; i < *count; ++i) {
                const auto g = t.u16(at + 4 + 2 * i);
                if (!g)
                    return std::nullopt;
                if (has(*g)) {
                    met = true;
                    if (!each(*g, i))
                        return std::nullopt;
                }
            }
            return met;
        }
        if (*format != 2)
            return std::nullopt;
        for (std::size_t r = 0; r < *count; ++r) {
            const auto first = t.u16(at + 4 + 6 * r), last = t.u16(at + 6 + 6 * r),
                       start = t.u16(at + 8 + 6 * r);
            if (!first || !last || !start || *last < *first)
                return std::nullopt;
            // Walk the glyphs within the range, not the range: a range may span the whole font.
            hb_codepoint_t g = *first == 0 ? HB_SET_VALUE_INVALID : *first - 1u;
            while (hb_set_next(glyphs, &g) && g <= *last) {
                met = true;
                if (!each(g, *start + (g - *first)))
                    return std::nullopt;
            }
        }
        return met;
    }
    Verdict coverage_meets(std::size_t at) const {
        return coverage_meets(at, [](std::uint32_t, std::size_t) { return true; });
    }

    // The classes a class definition gives the glyphs (bit k for class k, classes above 63 as 63).
    std::optional<std::uint64_t> classes_of(std::size_t at) const {
        std::uint64_t out = 0;
        for (hb_codepoint_t g = HB_SET_VALUE_INVALID; hb_set_next(glyphs, &g);) {
            const auto k = class_of(at, g);
            if (!k)
                return std::nullopt;
            out |= std::uint64_t{1} << (*k < 63 ? *k : 63);
        }
        return out;
    }

    // Whether every glyph of a list at `at` (count `n`) is among the glyphs.
    std::optional<bool> all_present(std::size_t at, std::size_t n) const {
        for (std::size_t i = 0; i < n; ++i) {
            const auto g = t.u16(at + 2 * i);
            if (!g)
                return std::nullopt;
            if (!has(*g))
                return false;
        }
        return true;
    }
    // Whether every class of a list at `at` (count `n`) is among `classes`.
    std::optional<bool> all_classes(std::size_t at, std::size_t n, std::uint64_t classes) const {
        for (std::size_t i = 0; i < n; ++i) {
            const auto k = t.u16(at + 2 * i);
            if (!k)
                return std::nullopt;
            if (!(classes >> (*k < 63 ? *k : 63) & 1))
                return false;
        }
        return true;
    }

    Verdict ligatures(std::size_t at) const {
        const auto cov = t.u16(at + 2), sets = t.u16(at + 4);
        if (!cov || !sets)
            return std::nullopt;
        bool reachable = false;
        const auto met = coverage_meets(at + *cov, [&](std::uint32_t, std::size_t index) {
            const auto set = index < *sets ? t.u16(at + 6 + 2 * index) : std::nullopt;
            if (!set)
                return false;
            if (*set == 0)
                return true; // no rules
            const std::size_t s = at + *set;
            const auto count = t.u16(s);
            if (!count)
                return false;
            for (std::size_t l = 0; l < *count; ++l) {
                const auto lig = t.u16(s + 2 + 2 * l);
                const auto components = lig ? t.u16(s + *lig + 2) : std::nullopt;
                if (!components || *components == 0)
                    return false;
                const auto present = all_present(s + *lig + 4, *components - 1u);
                if (!present)
                    return false;
                reachable = reachable || *present;
            }
            return true;
        });
        if (!met)
            return std::nullopt;
        return !reachable;
    }

    // Context and chained context rules over glyphs (format 1): every rule needs a glyph absent.
    Verdict glyph_rules(std::size_t at, bool chained) const {
        const auto cov = t.u16(at + 2), sets = t.u16(at + 4);
        if (!cov || !sets)
            return std::nullopt;
        bool reachable = false;
        const auto met = coverage_meets(at + *cov, [&](std::uint32_t, std::size_t index) {
            const auto set = index < *sets ? t.u16(at + 6 + 2 * index) : std::nullopt;
            if (!set)
                return false;
            if (*set == 0)
                return true; // no rules
            const std::size_t s = at + *set;
            const auto count = t.u16(s);
            if (!count)
                return false;
            for (std::size_t r = 0; r < *count; ++r) {
                const auto rule_at = t.u16(s + 2 + 2 * r);
                if (!rule_at)
                    return false;
                std::size_t p = s + *rule_at;
                bool all = true;
                // Chained: backtrack, input (first glyph is the covered one), lookahead.
                for (int part = chained ? 0 : 1; part < (chained ? 3 : 2); ++part) {
                    const auto n = t.u16(p);
                    if (!n || (part == 1 && *n == 0))
                        return false;
                    if (!chained && part == 1) {
                        // Context rule: glyphCount, substCount, input[glyphCount - 1].
                        const auto present = all_present(p + 4, *n - 1u);
                        if (!present)
                            return false;
                        all = all && *present;
                        break;
                    }
                    const std::size_t listed = part == 1 ? *n - 1u : *n;
                    const auto present = all_present(p + 2, listed);
                    if (!present)
                        return false;
                    all = all && *present;
                    p += 2 + 2 * listed;
                }
                reachable = reachable || all;
            }
            return true;
        });
        if (!met)
            return std::nullopt;
        return !reachable;
    }

    // Context and chained context rules over classes (format 2).
    Verdict class_rules(std::size_t at, bool chained) const {
        const auto cov = t.u16(at + 2);
        if (!cov)
            return std::nullopt;
        std::size_t p = at + 4;
        std::uint64_t back = 0, ahead = 0;
        std::optional<std::uint64_t> input;
        if (chained) {
            const auto b = t.u16(p), i = t.u16(p + 2), a = t.u16(p + 4);
            if (!b || !i || !a)
                return std::nullopt;
            const auto bc = classes_of(at + *b), ic = classes_of(at + *i), ac = classes_of(at + *a);
            if (!bc || !ic || !ac)
                return std::nullopt;
            back = *bc;
            input = *ic;
            ahead = *ac;
            p += 6;
        } else {
            const auto i = t.u16(p);
            if (!i)
                return std::nullopt;
            input = classes_of(at + *i);
            if (!input)
                return std::nullopt;
            p += 2;
        }
        const auto sets = t.u16(p);
        if (!sets)
            return std::nullopt;
        const std::size_t input_def = chained ? at + *t.u16(at + 6) : at + *t.u16(at + 4);
        bool reachable = false;
        const auto met = coverage_meets(at + *cov, [&](std::uint32_t g, std::size_t) {
            // The covered glyph's own class picks the rule set.
            const auto k = class_of(input_def, g);
            if (!k)
                return false;
            if (*k >= *sets)
                return true; // no rule set
            const auto set = t.u16(p + 2 + 2 * *k);
            if (!set)
                return false;
            if (*set == 0)
                return true;
            const std::size_t s = at + *set;
            const auto count = t.u16(s);
            if (!count)
                return false;
            for (std::size_t r = 0; r < *count; ++r) {
                const auto rule_at = t.u16(s + 2 + 2 * r);
                if (!rule_at)
                    return false;
                std::size_t q = s + *rule_at;
                bool all = true;
                if (!chained) {
                    const auto n = t.u16(q);
                    if (!n || *n == 0)
                        return false;
                    const auto present = all_classes(q + 4, *n - 1u, *input);
                    if (!present)
                        return false;
                    all = *present;
                } else {
                    const std::uint64_t sets_of[3] = {back, *input, ahead};
                    for (int part = 0; part < 3; ++part) {
                        const auto n = t.u16(q);
                        if (!n || (part == 1 && *n == 0))
                            return false;
                        const std::size_t listed = part == 1 ? *n - 1u : *n;
                        const auto present = all_classes(q + 2, listed, sets_of[part]);
                        if (!present)
                            return false;
                        all = all && *present;
                        q += 2 + 2 * listed;
                    }
                }
                reachable = reachable || all;
            }
            return true;
        });
        if (!met)
            return std::nullopt;
        return !reachable;
    }

    std::optional<std::uint16_t> class_of(std::size_t at, std::uint32_t g) const {
        const auto format = t.u16(at);
        if (!format)
            return std::nullopt;
        if (*format == 1) {
            const auto start = t.u16(at + 2), count = t.u16(at + 4);
            if (!start || !count)
                return std::nullopt;
            if (g < *start || g >= *start + std::uint32_t{*count})
                return 0;
            return t.u16(at + 6 + 2 * (g - *start));
        }
        if (*format != 2)
            return std::nullopt;
        const auto count = t.u16(at + 2);
        if (!count)
            return std::nullopt;
        // The shaper searches the ranges by halves, so they must ascend without overlap for this
        // walk to find the same class.
        std::uint32_t next_first = 0;
        std::optional<std::uint16_t> found = 0;
        for (std::size_t r = 0; r < *count; ++r) {
            const auto first = t.u16(at + 4 + 6 * r), last = t.u16(at + 6 + 6 * r), k = t.u16(at + 8 + 6 * r);
            if (!first || !last || !k || *first < next_first || *last < *first)
                return std::nullopt;
            next_first = *last + 1u;
            if (g >= *first && g <= *last)
                found = *k;
        }
        return found;
    }

    // Rules over coverages (format 3, and reverse chained): some position meets no glyph.
    Verdict coverage_rules(std::size_t at, bool chained, bool reverse) const {
        std::size_t p = at + 2;
        bool blocked = false;
        auto check_list = [&](std::size_t list, std::size_t n) -> bool {
            for (std::size_t i = 0; i < n; ++i) {
                const auto off = t.u16(list + 2 * i);
                if (!off)
                    return false;
                const auto met = coverage_meets(at + *off);
                if (!met)
                    return false;
                blocked = blocked || !*met;
            }
            return true;
        };
        if (reverse) {
            const auto cov = t.u16(p);
            if (!cov)
                return std::nullopt;
            const auto met = coverage_meets(at + *cov);
            if (!met)
                return std::nullopt;
            blocked = !*met;
            p += 2;
            for (int part = 0; part < 2; ++part) {
                const auto n = t.u16(p);
                if (!n || !check_list(p + 2, *n))
                    return std::nullopt;
                p += 2 + 2 * *n;
            }
            return blocked;
        }
        if (!chained) {
            const auto n = t.u16(p);
            if (!n || !check_list(p + 4, *n))
                return std::nullopt;
            return blocked;
        }
        for (int part = 0; part < 3; ++part) {
            const auto n = t.u16(p);
            if (!n || !check_list(p + 2, *n))
                return std::nullopt;
            p += 2 + 2 * *n;
        }
        return blocked;
    }

    Verdict subtable(std::uint16_t type, std::size_t at) const {
        const auto format = t.u16(at);
        if (!format)
            return std::nullopt;
        switch (type) {
        case 1:   // single
        case 2:   // multiple
        case 3: { // alternate
            const auto cov = t.u16(at + 2);
            if (!cov)
                return std::nullopt;
            const auto met = coverage_meets(at + *cov);
            if (!met)
                return std::nullopt;
            return !*met;
        }
        case 4:
            return *format == 1 ? ligatures(at) : std::nullopt;
        case 5:
        case 6:
            if (*format == 1)
                return glyph_rules(at, type == 6);
            if (*format == 2)
                return class_rules(at, type == 6);
            if (*format == 3)
                return coverage_rules(at, type == 6, false);
            return std::nullopt;
        case 8:
            return *format == 1 ? coverage_rules(at, true, true) : std::nullopt;
        default:
            return std::nullopt;
        }
    }

    Verdict lookup(std::size_t list, std::uint32_t index) const {
        const auto count = t.u16(list);
        if (!count || index >= *count)
            return std::nullopt;
        const auto off = t.u16(list + 2 + 2 * index);
        if (!off)
            return std::nullopt;
        const std::size_t at = list + *off;
        const auto type = t.u16(at), subtables = t.u16(at + 4);
        if (!type || !subtables)
            return std::nullopt;
        for (std::size_t s = 0; s < *subtables; ++s) {
            const auto sub = t.u16(at + 6 + 2 * s);
            if (!sub)
                return std::nullopt;
            std::size_t sub_at = at + *sub;
            std::uint16_t sub_type = *type;
            if (sub_type == 7) { // extension: the real type and a 32-bit offset
                const auto real = t.u16(sub_at + 2);
                const auto ext = t.u32(sub_at + 4);
                if (!real || !ext || *real == 7)
                    return std::nullopt;
                sub_type = *real;
                sub_at += *ext;
            }
            const Verdict v = subtable(sub_type, sub_at);
            if (!v || !*v)
                return v;
        }
        return true;
    }
};

} // namespace

bool out_of_reach(hb_face_t* face, const hb_set_t* lookups, const hb_set_t* glyphs) {
    hb_blob_t* blob = hb_face_reference_table(face, HB_OT_TAG_GSUB);
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob, &length);
    const Table table({reinterpret_cast<const std::uint8_t*>(data), length});
    bool out = false;
    const auto version = table.u32(0);
    const auto list = table.u16(8);
    if (version && list && *version >> 16 == 1) {
        const Reader reader{table, glyphs};
        out = true;
        for (hb_codepoint_t l = HB_SET_VALUE_INVALID; out && hb_set_next(lookups, &l);) {
            const Verdict v = reader.lookup(*list, l);
            out = v && *v;
        }
    }
    hb_blob_destroy(blob);
    return out;
}

} // namespace quarn::text::gsub_reach
