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

    // For subtables that keep a set of entries for each covered glyph (ligature sets, rule sets):
    // whether no entry of a set the glyphs reach can match. `set_of(glyph, coverage index)` gives
    // a covered glyph's set as an offset from `at` (0: none); `may_match(entry)` whether all an
    // entry needs is among the glyphs. Either gives nothing when the table doesn't parse.
    template <class Pick, class F>
    Verdict sets_out_of_reach(std::size_t at, std::size_t coverage, Pick&& set_of, F&& may_match) const {
        bool reachable = false;
        const auto met = coverage_meets(coverage, [&](std::uint32_t g, std::size_t index) {
            const std::optional<std::uint16_t> set = set_of(g, index);
            if (!set)
                return false;
            if (*set == 0)
                return true; // no entries
            const std::size_t s = at + *set;
            const auto count = t.u16(s);
            if (!count)
                return false;
            for (std::size_t e = 0; e < *count; ++e) {
                const auto entry = t.u16(s + 2 + 2 * e);
                const std::optional<bool> may = entry ? may_match(s + *entry) : std::nullopt;
                if (!may)
                    return false;
                reachable = reachable || *may;
            }
            return true;
        });
        if (!met)
            return std::nullopt;
        return !reachable;
    }
    // The same for the sets listed by coverage index after the coverage offset and their count.
    template <class F>
    Verdict indexed_sets_out_of_reach(std::size_t at, F&& may_match) const {
        const auto cov = t.u16(at + 2), sets = t.u16(at + 4);
        if (!cov || !sets)
            return std::nullopt;
        return sets_out_of_reach(
            at, at + *cov,
            [&](std::uint32_t, std::size_t index) {
                return index < *sets ? t.u16(at + 6 + 2 * index) : std::nullopt;
            },
            may_match);
    }

    // A ligature: its glyph, its component count, the components after the covered one.
    Verdict ligatures(std::size_t at) const {
        return indexed_sets_out_of_reach(at, [&](std::size_t lig) -> std::optional<bool> {
            const auto components = t.u16(lig + 2);
            if (!components || *components == 0)
                return std::nullopt;
            return all_present(lig + 4, *components - 1u);
        });
    }

    // Context and chained context rules over glyphs (format 1): every rule needs a glyph absent.
    Verdict glyph_rules(std::size_t at, bool chained) const {
        return indexed_sets_out_of_reach(at, [&](std::size_t rule) -> std::optional<bool> {
            if (!chained) {
                // glyphCount, substCount, input[glyphCount - 1]
                const auto n = t.u16(rule);
                if (!n || *n == 0)
                    return std::nullopt;
                return all_present(rule + 4, *n - 1u);
            }
            return chained_rule(rule,
                                [&](std::size_t list, std::size_t n, int) { return all_present(list, n); });
        });
    }

    // A chained rule's backtrack, input (its first glyph is the covered one, so not listed) and
    // lookahead: whether `present(list, count, part)` holds for all three.
    template <class F>
    std::optional<bool> chained_rule(std::size_t p, F&& present) const {
        bool all = true;
        for (int part = 0; part < 3; ++part) {
            const auto n = t.u16(p);
            if (!n || (part == 1 && *n == 0))
                return std::nullopt;
            const std::size_t listed = part == 1 ? *n - 1u : *n;
            const std::optional<bool> here = present(p + 2, listed, part);
            if (!here)
                return std::nullopt;
            all = all && *here;
            p += 2 + 2 * listed;
        }
        return all;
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
        // The covered glyph's own class picks the rule set.
        auto set_of = [&](std::uint32_t g, std::size_t) -> std::optional<std::uint16_t> {
            const auto k = class_of(input_def, g);
            if (!k)
                return std::nullopt;
            return *k < *sets ? t.u16(p + 2 + 2 * *k) : 0;
        };
        return sets_out_of_reach(at, at + *cov, set_of, [&](std::size_t rule) -> std::optional<bool> {
            if (!chained) {
                // glyphCount, substCount, input classes[glyphCount - 1]
                const auto n = t.u16(rule);
                if (!n || *n == 0)
                    return std::nullopt;
                return all_classes(rule + 4, *n - 1u, *input);
            }
            const std::uint64_t sets_of[3] = {back, *input, ahead};
            return chained_rule(rule, [&](std::size_t list, std::size_t n, int part) {
                return all_classes(list, n, sets_of[part]);
            });
        });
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
        // Consecutive lists of coverages, each led by its count.
        auto counted_lists = [&](std::size_t p, int lists) {
            for (int i = 0; i < lists; ++i) {
                const auto n = t.u16(p);
                if (!n || !check_list(p + 2, *n))
                    return false;
                p += 2 + 2 * *n;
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
            return counted_lists(p, 2) ? Verdict(blocked) : std::nullopt; // backtrack, lookahead
        }
        if (!chained) {
            const auto n = t.u16(p);
            if (!n || !check_list(p + 4, *n))
                return std::nullopt;
            return blocked;
        }
        return counted_lists(p, 3) ? Verdict(blocked) : std::nullopt; // backtrack, input, lookahead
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
