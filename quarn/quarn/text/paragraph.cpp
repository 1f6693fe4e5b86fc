#include "quarn/quarn/text/paragraph.hpp"

#include <hb-ot.h>
#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utext.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>

#include "base/check.hpp"
#include "base/secret.hpp"
#include "base/utf8.hpp"
#include "quarn/quarn/text/line_breaks.hpp"

namespace quarn::text::paragraph {

namespace {

std::atomic<std::uint64_t> shaping_total{0};

// Scratch memory that may hold secret text: zeroed before it is released.
template <class T>
struct Scratch {
    std::vector<T> v;
    ~Scratch() { base::wipe_bytes(v.data(), v.capacity() * sizeof(T)); }
};

struct Utf8Text {
    UText* ut = nullptr;
    explicit Utf8Text(std::string_view s) {
        UErrorCode err = U_ZERO_ERROR;
        ut = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &err);
        KESTRIN_ASSERT(U_SUCCESS(err), "text can't be opened for breaking");
    }
    ~Utf8Text() { utext_close(ut); }
};

// Opening a break iterator looks its rules up by locale, which costs more than breaking a
// short text; each thread keeps one iterator of each kind and gives it the next text.
class IteratorCache {
  public:
    UBreakIterator* take(UBreakIteratorType type) {
        UBreakIterator*& slot = type == UBRK_LINE ? line_ : character_;
        UBreakIterator* it = slot;
        slot = nullptr;
        if (it)
            return it;
        UErrorCode err = U_ZERO_ERROR;
        it = ubrk_open(type, "", nullptr, 0, &err);
        KESTRIN_ASSERT(U_SUCCESS(err), "break iterator unavailable");
        return it;
    }
    void give_back(UBreakIteratorType type, UBreakIterator* it) {
        // The iterator lets go of the text it broke, which may be a secret.
        static const UChar nothing[1] = {0};
        UErrorCode err = U_ZERO_ERROR;
        ubrk_setText(it, nothing, 0, &err);
        UBreakIterator*& slot = type == UBRK_LINE ? line_ : character_;
        if (!slot && U_SUCCESS(err))
            slot = it;
        else
            ubrk_close(it);
    }
    ~IteratorCache() {
        if (line_)
            ubrk_close(line_);
        if (character_)
            ubrk_close(character_);
    }

  private:
    UBreakIterator* line_ = nullptr;
    UBreakIterator* character_ = nullptr;
};

thread_local IteratorCache iterators;

struct BreakIter {
    UBreakIteratorType type;
    UBreakIterator* it;
    BreakIter(UBreakIteratorType kind, UText* ut) : type(kind), it(iterators.take(kind)) {
        UErrorCode err = U_ZERO_ERROR;
        ubrk_setUText(it, ut, &err);
        KESTRIN_ASSERT(U_SUCCESS(err), "break iterator can't take the text");
    }
    ~BreakIter() { iterators.give_back(type, it); }
    BreakIter(const BreakIter&) = delete;
    BreakIter& operator=(const BreakIter&) = delete;
};

char32_t decode(std::string_view s, std::size_t& i) {
    if (static_cast<unsigned char>(s[i]) < 0x80)
        return static_cast<char32_t>(s[i++]);
    return base::utf8::next(s, i);
}

bool may_be_rtl(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const char32_t c = decode(s, i);
        if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
            (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF) || c == 0x200F || c == 0x202B ||
            c == 0x202E || c == 0x2067)
            return true;
    }
    return false;
}

// Bidi embedding level of every byte, and the paragraph's level (first strong character).
std::uint8_t bidi_levels(std::string_view text, std::vector<std::uint8_t>& levels) {
    levels.assign(text.size() + 1, 0);
    if (!may_be_rtl(text))
        return 0;
    Scratch<UChar> u16;
    Scratch<std::uint32_t> at; // byte of each UTF-16 unit
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t b = i;
        const char32_t c = decode(text, i);
        if (c < 0x10000) {
            u16.v.push_back(static_cast<UChar>(c));
            at.v.push_back(static_cast<std::uint32_t>(b));
        } else {
            u16.v.push_back(static_cast<UChar>(0xD7C0 + (c >> 10)));
            u16.v.push_back(static_cast<UChar>(0xDC00 | (c & 0x3FF)));
            at.v.push_back(static_cast<std::uint32_t>(b));
            at.v.push_back(static_cast<std::uint32_t>(b));
        }
    }
    UErrorCode err = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_openSized(static_cast<int32_t>(u16.v.size()), 0, &err);
    ubidi_setPara(bidi, u16.v.data(), static_cast<int32_t>(u16.v.size()), UBIDI_DEFAULT_LTR, nullptr, &err);
    KESTRIN_ASSERT(U_SUCCESS(err), "bidi analysis failed");
    const UBiDiLevel* lv = ubidi_getLevels(bidi, &err);
    const std::uint8_t base = ubidi_getParaLevel(bidi);
    for (std::size_t k = 0; k < at.v.size(); ++k) {
        const std::size_t end = k + 1 < at.v.size() ? at.v[k + 1] : text.size();
        for (std::size_t b = at.v[k]; b < end; ++b)
            levels[b] = lv[k];
    }
    levels[text.size()] = base;
    ubidi_close(bidi);
    return base;
}

// Characters that never decide a font: joiners, selectors and other invisibles.
bool ignorable(char32_t c) {
    if (c < 0x80) // no ASCII character is default-ignorable or a selector
        return c == '\n' || c == '\r' || c == '\t';
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
           u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_VARIATION_SELECTOR) ||
           (c >= 0x1F3FB && c <= 0x1F3FF) || c == '\n' || c == '\r' || c == '\t';
}

bool covers(const Face& f, std::string_view g) {
    for (std::size_t i = 0; i < g.size();) {
        const char32_t c = decode(g, i);
        if (!ignorable(c) && !f.has_char(c))
            return false;
    }
    return true;
}

struct Resolved {
    Style style;
    std::vector<font_collection::Choice> faces; // the stack's families matched for this style
};

// The style of each byte segment between change boundaries.
struct Segments {
    std::vector<std::uint32_t> starts; // ascending, first is 0
    std::vector<Resolved> styles;
    std::size_t at(std::uint32_t byte) const {
        return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), byte) -
                                        starts.begin()) -
               1;
    }
};

// The segments of the bytes [lo, hi): the first starts at `lo`; only changes reaching into the
// range count.
Segments segment(const Context& ctx, const Input& in, std::uint32_t lo, std::uint32_t hi) {
    const std::uint32_t len = static_cast<std::uint32_t>(in.text.size());
    std::vector<std::uint32_t> cuts{lo};
    std::vector<std::size_t> by_start;
    for (std::size_t i = 0; i < in.changes.size(); ++i) {
        const Change& c = in.changes[i];
        if (c.start >= c.end || c.start >= len || c.start >= hi || std::min(c.end, len) <= lo)
            continue;
        by_start.push_back(i);
        if (c.start > lo)
            cuts.push_back(c.start);
        if (std::min(c.end, len) < hi)
            cuts.push_back(std::min(c.end, len));
    }
    for (const InlineBox& b : in.boxes)
        if (const std::uint32_t at = std::min(b.index, len); at > lo && at < hi)
            cuts.push_back(at);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    Segments s;
    s.starts = cuts;
    // The changes over each cut, swept in order of their starts: a text with thousands of styled
    // ranges (a long Markdown side) would otherwise test every change at every cut. Those
    // covering a cut apply in their given order, so a later one wins.
    std::stable_sort(by_start.begin(), by_start.end(),
                     [&](std::size_t a, std::size_t b) { return in.changes[a].start < in.changes[b].start; });
    std::set<std::size_t> active;
    std::size_t next = 0;
    for (std::uint32_t start : cuts) {
        while (next < by_start.size() && in.changes[by_start[next]].start <= start)
            active.insert(by_start[next++]);
        Style st = in.defaults;
        for (auto it = active.begin(); it != active.end();) {
            const Change& c = in.changes[*it];
            if (c.end <= start) {
                it = active.erase(it);
                continue;
            }
            ++it;
            if (c.stack)
                st.stack = c.stack;
            if (c.size)
                st.size = *c.size;
            if (c.weight)
                st.weight = *c.weight;
            st.italic = st.italic || c.italic;
            if (c.variations)
                st.variations = *c.variations;
            if (c.features)
                st.features = *c.features;
            if (c.line_height) {
                st.line_height = c.line_height->first;
                st.line_height_relative = c.line_height->second;
            }
            if (c.letter_spacing)
                st.letter_spacing = *c.letter_spacing;
            if (c.word_spacing)
                st.word_spacing = *c.word_spacing;
            if (c.brush)
                st.brush = *c.brush;
        }
        Resolved r{std::move(st), {}};
        if (r.style.stack)
            for (FamilyId id : *r.style.stack)
                if (auto choice = ctx.fonts->match(id, r.style.weight, r.style.italic))
                    r.faces.push_back(*choice);
        s.styles.push_back(std::move(r));
    }
    return s;
}

std::string script_name(UScriptCode code) {
    const char* n = uscript_getShortName(code);
    return n ? n : "Zyyy";
}

// The font for one grapheme: the stack's first face covering it, then the script's fallbacks,
// then any face of the stack (its missing glyph box), then any registered face.
font_collection::Choice pick_face(const Context& ctx, const Resolved& r, std::string_view g,
                                  UScriptCode script, const font_collection::Choice* previous) {
    if (previous && previous->face && covers(*previous->face, g)) {
        // Staying in the font of the previous grapheme keeps runs long; only when that font is
        // the stack's first choice for this character as well.
        for (const auto& c : r.faces) {
            if (c.face == previous->face)
                return c;
            if (covers(*c.face, g))
                return c;
        }
    }
    for (const auto& c : r.faces)
        if (covers(*c.face, g))
            return c;
    for (FamilyId id : ctx.fonts->fallbacks(script_name(script)))
        if (auto c = ctx.fonts->match(id, r.style.weight, r.style.italic); c && covers(*c->face, g))
            return *c;
    if (!r.faces.empty())
        return r.faces.front();
    for (FamilyId id : ctx.fonts->family_ids())
        if (auto c = ctx.fonts->match(id, r.style.weight, r.style.italic))
            return *c;
    return {};
}

hb_script_t hb_script_of(UScriptCode code) {
    const char* n = uscript_getShortName(code);
    return n ? hb_script_from_string(n, -1) : HB_SCRIPT_COMMON;
}

bool is_space_char(char32_t c) { return c == ' ' || c == 0xA0 || c == '\t' || c == 0x3000 || c == 0x2009; }
// Only collapsible white space hangs at a line end. A no-break space is glue with its full
// width, and other space separators keep theirs, as browsers lay them out.
bool hangs_at_line_end(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Per-cluster tracking the engine applies itself (the shaper's own `trak` is turned off), so
// callers can correct it to the size they want.
float engine_tracking(const Context& ctx, const Face& face, float size_px) {
    if (!ctx.trak_of)
        return 0.0f;
    const trak::TrakTable* t = ctx.trak_of(face);
    if (!t)
        return 0.0f;
    return std::round(trak::value_at(*t, size_px)) * size_px / t->upem;
}

// Shapes a run into `sh`, whose variations the run's are already. `ascii`: the whole text is
// ASCII; `breaks`: nonzero where a line may start; `graphemes`: nonzero where a grapheme starts.
void shape_run(const Context& ctx, ShapeBuffer& shape_buffer, std::string_view text, bool ascii,
               const Resolved& r, float scale, UScriptCode script, std::span<const std::uint8_t> breaks,
               std::span<const std::uint8_t> graphemes, Run& run, RunShapes& sh) {
    const Face& face = *run.face;
    hb_font_t* font = face.shaping_font(static_cast<int>(std::lround(run.size * 64.0f)), run.variations,
                                        run.synthetic_slant);
    hb_buffer_t* buf = shape_buffer.get();
    hb_buffer_clear_contents(buf);
    hb_buffer_add_utf8(buf, text.data(), static_cast<int>(text.size()), run.start,
                       static_cast<int>(run.end - run.start));
    hb_buffer_set_direction(buf, run.rtl() ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    const hb_script_t hb_script = hb_script_of(script);
    hb_buffer_set_script(buf, hb_script);
    hb_buffer_set_language(buf, hb_language_get_default());
    hb_buffer_set_cluster_level(buf, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    std::vector<hb_feature_t> features;
    features.push_back({HB_TAG('t', 'r', 'a', 'k'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
    for (const auto& f : r.style.features)
        features.push_back({f.tag, f.value, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
    // Composition lookups the font shows can't act on ASCII text are left out: in some fonts they
    // are most of the shaping time of plain text, spent failing to match.
    if (ascii && !run.rtl() && face.composition_idle(hb_script, features))
        features.push_back({HB_TAG('c', 'c', 'm', 'p'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
    hb_shape(font, buf, features.data(), static_cast<unsigned>(features.size()));

    hb_font_extents_t ext{};
    hb_font_get_h_extents(font, &ext);
    run.ascent = static_cast<float>(ext.ascender) / 64.0f;
    run.descent = static_cast<float>(-ext.descender) / 64.0f;
    run.line_height = r.style.line_height_relative
                          ? (r.style.line_height > 0 ? r.style.line_height : 1.25f) * run.size
                          : r.style.line_height * scale;

    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
    const float bold = run.synthetic_bold ? run.size / 24.0f : 0.0f;
    std::vector<Glyph>& glyphs = sh.glyphs;
    std::vector<Cluster>& cls = sh.clusters;
    glyphs.resize(count);
    // Glyphs grouped by cluster; glyph order is visual, so an RTL run's clusters come reversed.
    std::size_t clusters = 0;
    for (unsigned i = 0; i < count; ++i)
        clusters += i == 0 || info[i].cluster != info[i - 1].cluster;
    cls.resize(clusters);
    Cluster* out = cls.data() - 1;
    for (unsigned i = 0; i < count; ++i) {
        glyphs[i] = {info[i].codepoint, pos[i].x_offset / 64.0f, -pos[i].y_offset / 64.0f,
                     pos[i].x_advance / 64.0f + (pos[i].x_advance ? bold : 0.0f)};
        if (i == 0 || info[i].cluster != info[i - 1].cluster) {
            ++out;
            out->offset = info[i].cluster - run.start;
            out->glyph_start = i;
        }
        ++out->glyph_count;
        out->advance += glyphs[i].advance;
    }
    if (run.rtl())
        std::reverse(cls.begin(), cls.end());
    const float tracking = engine_tracking(ctx, face, run.size);
    const float letter = r.style.letter_spacing * scale + tracking;
    run.letter_spacing = letter;
    const float word = r.style.word_spacing * scale;
    for (std::size_t k = 0; k < clusters; ++k) {
        Cluster& c = cls[k];
        c.length = (k + 1 < clusters ? cls[k + 1].offset : run.end - run.start) - c.offset;
        const std::uint32_t start = run.start + c.offset, end = start + c.length;
        c.break_before = breaks[start] != 0;
        c.grapheme_start = graphemes[start] != 0;
        std::size_t i = start;
        const char32_t first = decode(text, i);
        c.space = is_space_char(first) || first == '\n' || first == '\r';
        c.hangs = hangs_at_line_end(first);
        c.newline = first == '\n' || first == 0x2029 || first == 0x2028 || (first == '\r' && i >= end);
        if (c.newline) {
            c.advance = 0.0f;
            for (std::uint32_t g = c.glyph_start; g < c.glyph_start + c.glyph_count; ++g)
                glyphs[g].advance = 0.0f;
        } else {
            c.advance += letter + (is_space_char(first) ? word : 0.0f);
        }
        c.end_advance = c.advance;
    }

    // A cluster a line may end after must not keep what the shaper took from the text past the
    // break (a hyphen's kerning with the letter after it). Where its glyphs' advances differ
    // from the font's own, it is shaped again with the text before it as context and nothing
    // after; hanging white space and hard breaks are measured without their width anyway.
    for (Cluster& c : cls) {
        const std::uint32_t start = run.start + c.offset, end = start + c.length;
        if (end >= run.end || c.hangs || c.newline || breaks[end] == 0)
            continue;
        float shaped = 0.0f, nominal = 0.0f;
        for (std::uint32_t g = c.glyph_start; g < c.glyph_start + c.glyph_count; ++g) {
            const Glyph& gl = glyphs[g];
            shaped += gl.advance - (gl.advance != 0.0f ? bold : 0.0f);
            nominal += static_cast<float>(hb_font_get_glyph_h_advance(font, gl.id)) / 64.0f;
        }
        if (std::fabs(shaped - nominal) < 1e-4f)
            continue;
        hb_buffer_clear_contents(buf);
        hb_buffer_add_utf8(buf, text.data(), static_cast<int>(end), start, static_cast<int>(end - start));
        hb_buffer_set_direction(buf, run.rtl() ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buf, hb_script);
        hb_buffer_set_language(buf, hb_language_get_default());
        hb_buffer_set_cluster_level(buf, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
        hb_shape(font, buf, features.data(), static_cast<unsigned>(features.size()));
        unsigned n = 0;
        const hb_glyph_position_t* alone = hb_buffer_get_glyph_positions(buf, &n);
        float advance = 0.0f;
        for (unsigned g = 0; g < n; ++g)
            advance += alone[g].x_advance / 64.0f + (alone[g].x_advance ? bold : 0.0f);
        std::size_t at = start;
        c.end_advance = advance + letter + (is_space_char(decode(text, at)) ? word : 0.0f);
    }
}

} // namespace

std::uint64_t shapings() { return shaping_total.load(std::memory_order_relaxed); }

ShapeBuffer::ShapeBuffer(bool secret) : buffer_(hb_buffer_create()), secret_(secret) {}

ShapeBuffer::~ShapeBuffer() {
    if (secret_)
        wipe();
    hb_buffer_destroy(buffer_);
}

void ShapeBuffer::wipe() {
    unsigned n = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer_, &n);
    base::wipe_bytes(info, n * sizeof *info);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer_, &n);
    base::wipe_bytes(pos, n * sizeof *pos);
    // Adding an empty item amid zeros replaces the context the buffer kept around the text.
    static const char zeros[16] = {};
    hb_buffer_clear_contents(buffer_);
    hb_buffer_add_utf8(buffer_, zeros, 16, 8, 0);
    hb_buffer_clear_contents(buffer_);
}

namespace {

bool ascii_letter(char c) {
    return static_cast<unsigned>((static_cast<unsigned char>(c) | 0x20) - 'a') < 26u;
}

bool all_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The start of the paragraph holding byte `at` (just after a line feed, or 0), and the end of
// the one holding byte `at - 1` when `at` is not already a paragraph's end (just after its line
// feed, or the text's end).
std::uint32_t paragraph_start(std::string_view text, std::uint32_t at) {
    const std::size_t nl = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
    return nl == std::string_view::npos ? 0 : static_cast<std::uint32_t>(nl + 1);
}
std::uint32_t paragraph_end(std::string_view text, std::uint32_t at) {
    if (at == 0 || at >= text.size() || text[at - 1] == '\n')
        return std::min<std::uint32_t>(at, static_cast<std::uint32_t>(text.size()));
    const std::size_t nl = text.find('\n', at);
    return nl == std::string_view::npos ? static_cast<std::uint32_t>(text.size())
                                        : static_cast<std::uint32_t>(nl + 1);
}

bool same_stack(const Stack& a, const Stack& b) { return a == b || (a && b && *a == *b); }

bool same_style(const Style& a, const Style& b) {
    return same_stack(a.stack, b.stack) && a.size == b.size && a.weight == b.weight && a.italic == b.italic &&
           a.variations == b.variations && a.features == b.features && a.line_height == b.line_height &&
           a.line_height_relative == b.line_height_relative && a.letter_spacing == b.letter_spacing &&
           a.word_spacing == b.word_spacing && a.brush == b.brush;
}

// Whether two shared lists are unset in both or hold the same items.
template <class T>
bool same_list(const std::shared_ptr<const std::vector<T>>& a,
               const std::shared_ptr<const std::vector<T>>& b) {
    return a == b || (a && b && *a == *b);
}

// Whether `b` is `a` with its range moved by `shift` bytes and its brush by `brush_shift`.
bool same_change(const Change& a, const Change& b, std::int64_t shift, std::int64_t brush_shift) {
    return std::int64_t{a.start} + shift == std::int64_t{b.start} &&
           std::int64_t{a.end} + shift == std::int64_t{b.end} && same_stack(a.stack, b.stack) &&
           a.size == b.size && a.weight == b.weight && a.italic == b.italic &&
           same_list(a.variations, b.variations) && same_list(a.features, b.features) &&
           a.line_height == b.line_height && a.letter_spacing == b.letter_spacing &&
           a.word_spacing == b.word_spacing && a.brush.has_value() == b.brush.has_value() &&
           (!a.brush || std::int64_t{*a.brush} + brush_shift == std::int64_t{*b.brush});
}

// The shaper reads this many code points on each side of a run as context (HarfBuzz's
// context length); four bytes each at most.
constexpr std::uint32_t CONTEXT_BYTES = 5 * 4;

// Where an edited text must be shaped again, by the earlier shaping of the text it was edited
// from: the bytes [start, end) of the new text, whole paragraphs, standing for the old bytes
// [start, end - shift). Outside them the two texts, their styles and what the shaper reads
// around each paragraph agree, byte for byte. None when the earlier shaping can't be used.
struct Reshape {
    std::uint32_t start = 0, end = 0;
    std::int64_t shift = 0;
    // Brushes number the caller's styled ranges: one added or removed before those after the
    // edit renumbers theirs.
    std::int64_t brush_shift = 0;
};
std::optional<Reshape> reshape_range(const Shaped& was, const Input& in) {
    const std::string_view a = was.text, b = in.text;
    if (!was.paragraph || was.scale != in.scale || was.quantize != in.quantize ||
        was.break_anywhere != in.break_anywhere || !was.boxes_empty || !in.boxes.empty() ||
        !same_style(was.defaults, in.defaults) || in.defaults.brush != 0 || !all_ascii(a) || !all_ascii(b))
        return std::nullopt;
    const std::size_t common = std::min(a.size(), b.size());
    std::size_t prefix =
        std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(common), b.begin()).first -
        a.begin();
    std::size_t suffix = 0;
    while (suffix < common - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;
    const std::int64_t shift = static_cast<std::int64_t>(b.size()) - static_cast<std::int64_t>(a.size());
    // Bytes [lo, hi) of the new text that changed; old bytes below `prefix` are where they were,
    // those from `a.size() - suffix` on moved by `shift`.
    std::int64_t lo = static_cast<std::int64_t>(prefix);
    std::int64_t hi = static_cast<std::int64_t>(b.size() - suffix);
    const std::uint32_t old_tail = static_cast<std::uint32_t>(a.size() - suffix);
    const std::uint32_t new_tail = static_cast<std::uint32_t>(b.size() - suffix);
    // Changes agree from the front while they end before the edit, and from the back while they
    // start after it; the rest changed, and so did the bytes they cover.
    const std::vector<Change>& olds = was.changes;
    const std::vector<Change>& news = in.changes;
    std::size_t front = 0;
    while (front < olds.size() && front < news.size() && olds[front].end <= prefix &&
           same_change(olds[front], news[front], 0, 0))
        ++front;
    std::size_t back = 0;
    std::optional<std::int64_t> brush_shift;
    while (back < olds.size() - front && back < news.size() - front) {
        const Change& o = olds[olds.size() - 1 - back];
        const Change& n = news[news.size() - 1 - back];
        if (!brush_shift && o.brush && n.brush && *o.brush != 0)
            brush_shift = std::int64_t{*n.brush} - std::int64_t{*o.brush};
        if (o.start < old_tail || !same_change(o, n, shift, brush_shift.value_or(0)))
            break;
        ++back;
    }
    auto cover = [&](std::int64_t s, std::int64_t e) {
        if (s < e) {
            lo = std::min(lo, s);
            hi = std::max(hi, e);
        }
    };
    for (std::size_t i = front; i < news.size() - back; ++i)
        cover(std::min<std::int64_t>(news[i].start, b.size()), std::min<std::int64_t>(news[i].end, b.size()));
    for (std::size_t i = front; i < olds.size() - back; ++i) {
        const std::int64_t s = std::min<std::int64_t>(olds[i].start, a.size());
        const std::int64_t e = std::min<std::int64_t>(olds[i].end, a.size());
        if (s >= e)
            continue;
        // Old positions in the new text: the same before the edit, moved after it; inside the
        // replaced bytes, an end of those.
        const std::int64_t from = s < static_cast<std::int64_t>(prefix) ? s
                                  : s >= old_tail                       ? s + shift
                                                                        : static_cast<std::int64_t>(prefix);
        const std::int64_t to = e > old_tail ? e + shift
                                : e <= static_cast<std::int64_t>(prefix)
                                    ? e
                                    : static_cast<std::int64_t>(new_tail);
        cover(from, to);
    }
    Reshape r;
    r.shift = shift;
    r.brush_shift = brush_shift.value_or(0);
    r.start = paragraph_start(b, static_cast<std::uint32_t>(std::max<std::int64_t>(lo - CONTEXT_BYTES, 0)));
    r.end =
        paragraph_end(b, static_cast<std::uint32_t>(std::min<std::int64_t>(hi + CONTEXT_BYTES, b.size())));
    // A common grapheme takes the script of the last letter before it, so the paragraphs after
    // the range keep theirs only if both texts have (or lack) a letter before them.
    auto has_letter = [](std::string_view t, std::size_t upto) {
        for (std::size_t i = 0; i < upto; ++i)
            if (ascii_letter(t[i]))
                return true;
        return false;
    };
    if (r.end < b.size() && has_letter(b, r.end) != has_letter(a, static_cast<std::size_t>(r.end - shift)))
        return std::nullopt;
    return r;
}

} // namespace

Paragraph Paragraph::shape(const Context& ctx, const Input& in, const Shaped* earlier) {
    KESTRIN_ASSERT(ctx.fonts, "the paragraph engine needs a font collection");
    shaping_total.fetch_add(1, std::memory_order_relaxed);
    if (ctx.shaping_counter)
        ++*ctx.shaping_counter;
    Paragraph p;
    const std::string_view text = in.text;
    const std::uint32_t len = static_cast<std::uint32_t>(text.size());
    p.length_ = len;
    p.quantize_ = in.quantize;
    p.break_anywhere_ = in.break_anywhere;
    p.boxes_ = in.boxes;
    for (auto& b : p.boxes_)
        b.index = std::min(b.index, len);
    std::stable_sort(p.boxes_.begin(), p.boxes_.end(),
                     [](const InlineBox& a, const InlineBox& b) { return a.index < b.index; });

    // Only the paragraphs an edit touched are shaped again when an earlier shaping of the text it
    // was edited from can give the rest.
    const std::optional<Reshape> found = earlier ? reshape_range(*earlier, in) : std::nullopt;
    const bool re = found.has_value();
    const Reshape take = found.value_or(Reshape{});
    const std::uint32_t lo = re ? take.start : 0, hi = re ? take.end : len;
    p.shaped_bytes_ = hi - lo;

    Scratch<std::uint8_t> levels;
    p.base_level_ = re ? 0 : bidi_levels(text, levels.v);
    if (re)
        levels.v.assign(len + 1, 0);
    const Segments segs = segment(ctx, in, lo, hi);

    // Metrics of an empty line come from the default style's first face.
    if (re && lo > 0) {
        const Paragraph& was = *earlier->paragraph;
        p.empty_line_height_ = was.empty_line_height_;
        p.empty_ascent_ = was.empty_ascent_;
        p.empty_descent_ = was.empty_descent_;
    } else {
        const Resolved& r0 = segs.styles.front();
        const float size = r0.style.size * in.scale;
        p.empty_line_height_ = r0.style.line_height_relative
                                   ? (r0.style.line_height > 0 ? r0.style.line_height : 1.25f) * size
                                   : r0.style.line_height * in.scale;
        if (!r0.faces.empty()) {
            hb_font_extents_t ext{};
            hb_font_get_h_extents(r0.faces.front().face->font, &ext);
            const float k = size / r0.faces.front().face->upem;
            p.empty_ascent_ = static_cast<float>(ext.ascender) * k;
            p.empty_descent_ = static_cast<float>(-ext.descender) * k;
        } else {
            p.empty_ascent_ = 0.8f * size;
            p.empty_descent_ = 0.2f * size;
        }
    }

    const std::string_view range = text.substr(lo, hi - lo);
    Utf8Text ut(range);
    // Items: graphemes grouped by (segment, level, script, face), never across a line feed, so
    // that each paragraph's runs depend only on its own text and styles.
    // Grapheme boundaries; in ASCII every byte starts one, except the LF of a CR LF.
    std::vector<std::uint32_t> bounds;
    const bool ascii = all_ascii(text);
    if (!ascii) {
        BreakIter graphemes(UBRK_CHARACTER, ut.ut);
        for (int32_t b = ubrk_first(graphemes.it); b != UBRK_DONE; b = ubrk_next(graphemes.it))
            bounds.push_back(lo + static_cast<std::uint32_t>(b));
    }
    struct Item {
        std::uint32_t start, end;
        std::size_t seg;
        std::uint8_t level;
        UScriptCode script;
        font_collection::Choice face;
    };
    std::vector<Item> items;
    std::vector<std::uint8_t> grapheme_start(len + 1, 0);
    // A common-script grapheme takes the script of the letters before it (in ASCII text, any).
    UScriptCode last_script = USCRIPT_COMMON;
    if (re && std::any_of(text.begin(), text.begin() + lo, ascii_letter))
        last_script = USCRIPT_LATIN;
    for (std::uint32_t k = 0, start = lo, end = lo; start < hi; start = end) {
        if (!ascii)
            end = bounds[++k];
        else
            end = text[start] == '\r' && start + 1 < hi && text[start + 1] == '\n' ? start + 2 : start + 1;
        grapheme_start[start] = 1;
        const std::string_view g = text.substr(start, end - start);
        UScriptCode script = USCRIPT_COMMON;
        for (std::size_t i = 0; i < g.size();) {
            const char32_t ch = decode(g, i);
            // ASCII letters are Latin and every other ASCII character common: no lookup needed.
            UErrorCode err = U_ZERO_ERROR;
            const UScriptCode s = ch < 0x80 ? (((ch | 0x20) - 'a') < 26u ? USCRIPT_LATIN : USCRIPT_COMMON)
                                            : uscript_getScript(static_cast<UChar32>(ch), &err);
            if (s != USCRIPT_COMMON && s != USCRIPT_INHERITED) {
                script = s;
                break;
            }
        }
        if (script == USCRIPT_COMMON)
            script = last_script;
        last_script = script;
        const std::size_t seg = segs.at(start);
        const bool paragraph_start = start > lo && text[start - 1] == '\n';
        Item* prev = items.empty() || paragraph_start ? nullptr : &items.back();
        const bool same_seg =
            prev && prev->seg == seg && segs.starts[seg] < end && segs.starts[seg] <= prev->start;
        const auto face = pick_face(ctx, segs.styles[seg], g, script, same_seg ? &prev->face : nullptr);
        if (prev && same_seg && prev->level == levels.v[start] && prev->script == script &&
            prev->face.face == face.face && prev->face.synthetic_bold == face.synthetic_bold &&
            prev->face.synthetic_slant == face.synthetic_slant) {
            prev->end = end;
            continue;
        }
        // A common-script grapheme joins a neighbour of another script instead of splitting it.
        items.push_back({start, end, seg, levels.v[start], script, face});
    }
    grapheme_start[hi] = 1;

    // Break opportunities (UAX #14); none crosses a line feed, so a range of whole paragraphs
    // breaks as it would in the whole text.
    std::vector<std::uint8_t> breaks(len + 1, 0); // nonzero where a line may start
    if (!line_breaks::mark_plain(range, std::span(breaks).subspan(lo, hi - lo + 1))) {
        BreakIter lines(UBRK_LINE, ut.ut);
        for (int32_t b = ubrk_first(lines.it); b != UBRK_DONE; b = ubrk_next(lines.it))
            breaks[lo + static_cast<std::size_t>(b)] = 1;
    }

    // The earlier runs before and after the range, in order. Runs before the range stay where
    // they were, those after it move by the edit's length; their shaping is shared, not copied.
    std::size_t before_runs = 0, after_runs = 0;
    std::vector<std::uint32_t> kept; // each earlier shaping's place among this one's
    if (re) {
        const Paragraph& was = *earlier->paragraph;
        const std::uint32_t old_hi = static_cast<std::uint32_t>(std::int64_t{hi} - take.shift);
        for (const Run& r : was.runs_) {
            if (r.end <= lo)
                ++before_runs;
            else if (r.start >= old_hi)
                ++after_runs;
        }
        // The earlier shapings some kept run still shows, in their order, then this one's.
        kept.assign(was.shapings_.size(), 0);
        for (std::size_t i = 0; i < before_runs; ++i)
            kept[was.run_shaping_[i]] = 1;
        for (std::size_t i = was.runs_.size() - after_runs; i < was.runs_.size(); ++i)
            kept[was.run_shaping_[i]] = 1;
        for (std::size_t k = 0; k < kept.size(); ++k)
            if (kept[k]) {
                kept[k] = static_cast<std::uint32_t>(p.shapings_.size());
                p.shapings_.push_back(was.shapings_[k]);
            }
        p.runs_.reserve(before_runs + items.size() + after_runs);
        p.run_shaping_.reserve(before_runs + items.size() + after_runs);
        p.runs_.insert(p.runs_.end(), was.runs_.begin(),
                       was.runs_.begin() + static_cast<std::ptrdiff_t>(before_runs));
        for (std::size_t i = 0; i < before_runs; ++i)
            p.run_shaping_.push_back(kept[was.run_shaping_[i]]);
    }
    const auto own_shaping = static_cast<std::uint32_t>(p.shapings_.size());

    std::optional<ShapeBuffer> own;
    if (!ctx.buffer)
        own.emplace(true);
    ShapeBuffer& shape_buffer = ctx.buffer ? *ctx.buffer : *own;
    // Each run is shaped on its own, then all are moved into one block the runs' spans show.
    std::vector<RunShapes> parts;
    parts.reserve(items.size());
    const std::size_t first_new = p.runs_.size();
    for (const Item& it : items) {
        if (!it.face.face)
            continue;
        const Resolved& r = segs.styles[it.seg];
        RunShapes* sh = &parts.emplace_back();
        Run run;
        run.face = it.face.face;
        run.synthetic_bold = it.face.synthetic_bold;
        run.synthetic_slant = it.face.synthetic_slant;
        run.size = r.style.size * in.scale;
        sh->variations = r.style.variations;
        // A variable face draws the weight asked for on its weight axis, unless the style sets
        // that axis itself; without it every weight would draw as the face's default.
        if (const font_collection::Face& f = *it.face.face; f.weight_min < f.weight_max) {
            constexpr std::uint32_t WGHT = settings::tag("wght");
            if (std::none_of(sh->variations.begin(), sh->variations.end(),
                             [](const settings::Variation& v) { return v.tag == WGHT; }))
                sh->variations.push_back(
                    {WGHT, std::clamp(std::isfinite(r.style.weight) ? r.style.weight : f.weight, f.weight_min,
                                      f.weight_max)});
        }
        run.variations = sh->variations;
        run.level = it.level;
        run.brush = r.style.brush;
        run.start = it.start;
        run.end = it.end;
        shape_run(ctx, shape_buffer, text, ascii, r, in.scale, it.script, breaks, grapheme_start, run, *sh);
        p.runs_.push_back(std::move(run));
        p.run_shaping_.push_back(own_shaping);
    }
    const std::size_t after_first = p.runs_.size();
    {
        auto block = std::make_shared<RunShapes>();
        std::size_t variations = 0, glyphs = 0, clusters = 0;
        for (const RunShapes& part : parts) {
            variations += part.variations.size();
            glyphs += part.glyphs.size();
            clusters += part.clusters.size();
        }
        block->variations.reserve(variations);
        block->glyphs.reserve(glyphs);
        block->clusters.reserve(clusters);
        for (std::size_t k = 0; k < parts.size(); ++k) {
            const RunShapes& part = parts[k];
            Run& run = p.runs_[first_new + k];
            const std::size_t v = block->variations.size(), g = block->glyphs.size(),
                              c = block->clusters.size();
            block->variations.insert(block->variations.end(), part.variations.begin(), part.variations.end());
            block->glyphs.insert(block->glyphs.end(), part.glyphs.begin(), part.glyphs.end());
            block->clusters.insert(block->clusters.end(), part.clusters.begin(), part.clusters.end());
            // Reserved whole above: the block's storage no longer moves.
            run.variations = std::span(block->variations).subspan(v, part.variations.size());
            run.glyphs = std::span(block->glyphs).subspan(g, part.glyphs.size());
            run.clusters = std::span(block->clusters).subspan(c, part.clusters.size());
        }
        p.shapings_.push_back(std::move(block));
    }
    if (re) {
        const Paragraph& was = *earlier->paragraph;
        const auto shift = static_cast<std::uint32_t>(take.shift); // modular: moves either way
        for (std::size_t i = was.runs_.size() - after_runs; i < was.runs_.size(); ++i) {
            Run run = was.runs_[i];
            run.start += shift;
            run.end += shift;
            if (run.brush != 0)
                run.brush = static_cast<std::uint32_t>(std::int64_t{run.brush} + take.brush_shift);
            p.runs_.push_back(std::move(run));
        }
        for (std::size_t i = was.runs_.size() - after_runs; i < was.runs_.size(); ++i)
            p.run_shaping_.push_back(kept[was.run_shaping_[i]]);
    }
    KESTRIN_ASSERT(p.run_shaping_.size() == p.runs_.size(), "every run shows one shaping");

    if (re) {
        const Paragraph& was = *earlier->paragraph;
        Reuse reuse;
        reuse.from = earlier->paragraph;
        reuse.lo = lo;
        reuse.hi = hi;
        reuse.shift = static_cast<std::uint32_t>(take.shift);
        reuse.renumber = static_cast<std::uint32_t>(after_first - (was.runs_.size() - after_runs));
        p.reuse_ = std::make_shared<const Reuse>(std::move(reuse));
    }

    // Where a line may start before each inline box.
    p.box_breaks_.reserve(p.boxes_.size());
    for (const InlineBox& b : p.boxes_)
        p.box_breaks_.push_back(b.index > 0 && breaks[b.index] != 0);
    if (in.unbounded_lines)
        p.break_lines(UNLIMITED);
    return p;
}

void Paragraph::break_lines(float max_width) {
    break_lines([&](std::size_t, std::size_t) { return LineSlot{0.0f, max_width}; });
}

void Paragraph::fill_atoms(std::vector<Atom>& atoms, std::size_t first_run, std::size_t end_run) const {
    atoms.clear();
    const bool whole = first_run == 0 && end_run == runs_.size();
    KESTRIN_ASSERT(whole || boxes_.empty(), "a text with inline boxes is broken whole");
    std::size_t total = boxes_.size();
    for (std::size_t ri = first_run; ri < end_run; ++ri)
        total += runs_[ri].clusters.size();
    // Room to grow: the next text broken is most likely this one a key longer.
    if (atoms.capacity() < total)
        atoms.reserve(total + total / 4);
    std::size_t box = 0;
    auto emit_boxes = [&](std::uint32_t upto) {
        for (; box < boxes_.size() && boxes_[box].index <= upto; ++box) {
            const InlineBox& b = boxes_[box];
            Atom a;
            a.is_box = true;
            a.run_or_box = static_cast<std::uint32_t>(box);
            a.start = b.index;
            a.width = a.end_width = b.width;
            a.break_before = b.leads && box_breaks_[box];
            atoms.push_back(a);
        }
    };
    for (auto ri = static_cast<std::uint32_t>(first_run); ri < end_run; ++ri) {
        const Run& run = runs_[ri];
        for (std::uint32_t ci = 0; ci < run.clusters.size(); ++ci) {
            const Cluster& c = run.clusters[ci];
            const std::uint32_t start = run.start_of(c);
            bool box_took_it = false;
            if (box < boxes_.size()) {
                emit_boxes(start);
                const Atom* last = atoms.empty() ? nullptr : &atoms.back();
                box_took_it = last && last->is_box && last->start == start && boxes_[last->run_or_box].leads;
            }
            Atom a;
            a.run_or_box = ri;
            a.cluster = ci;
            a.start = start;
            a.width = c.advance;
            a.end_width = c.end_advance;
            a.hangs = c.hangs;
            a.newline = c.newline;
            a.break_before = start > 0 && c.break_before && !box_took_it;
            a.grapheme_start = c.grapheme_start;
            atoms.push_back(a);
        }
    }
    emit_boxes(static_cast<std::uint32_t>(length_));
    KESTRIN_ASSERT(atoms.size() == total, "every cluster and box is one atom");
}

void Paragraph::break_lines(const std::function<LineSlot(std::size_t, std::size_t)>& slot) {
    // The atoms of the last text broken on this thread are kept for their memory (a long text
    // has megabytes of them); a break under way inside another takes a fresh vector.
    static thread_local std::vector<Atom> spare;
    std::vector<Atom> atoms = std::move(spare);
    // What an edit left alone can keep its lines only the first time the text is broken (the
    // earlier text's lines are those of its latest break); the earlier text is let go then.
    const std::shared_ptr<const Reuse> reuse = std::move(reuse_);
    lines_.clear();
    exact_bottom_ = 0.0f;
    laid_lines_ = 0;
    Breaking st;
    st.slot = slot(0, 0);
    if (!reuse) {
        fill_atoms(atoms, 0, runs_.size());
        break_atoms(atoms, 0, static_cast<std::uint32_t>(length_), st, slot);
    } else {
        // Paragraph by paragraph (the runs up to one that ends in a hard break): one outside the
        // bytes shaped again keeps its earlier lines while each line gets the slot it had.
        const std::span<const Line> old = reuse->from->lines_;
        lines_.reserve(old.size() + 16); // about as many as before: grown once, not by doubling
        for (std::size_t ri = 0, rj = 0; ri < runs_.size(); ri = rj) {
            rj = ri + 1;
            while (rj < runs_.size() &&
                   (runs_[rj - 1].clusters.empty() || !runs_[rj - 1].clusters.back().newline))
                ++rj;
            // Its last line ends where the next paragraph's first atom starts.
            const std::uint32_t start = runs_[ri].start;
            const std::uint32_t end =
                rj < runs_.size() ? runs_[rj].start : static_cast<std::uint32_t>(length_);
            std::optional<std::uint32_t> rest = start; // where breaking resumes, if it must
            if (end <= reuse->lo || start >= reuse->hi)
                rest = keep_lines(*reuse, old, start, end, st, slot);
            if (!rest)
                continue;
            fill_atoms(atoms, ri, rj);
            const auto from = std::partition_point(atoms.begin(), atoms.end(),
                                                   [&](const Atom& a) { return a.start < *rest; });
            break_atoms(atoms, static_cast<std::size_t>(from - atoms.begin()), end, st, slot);
        }
    }
    if (lines_.empty() || lines_.back().hard_break)
        lay_line({}, 0, 0, static_cast<std::uint32_t>(length_), st.slot, false);
    spare = std::move(atoms);
    height_ = lines_.empty() ? 0.0f : lines_.back().top + lines_.back().height;
    width_ = 0.0f;
    for (const Line& l : lines_)
        width_ = std::max(width_, l.indent + l.width);
}

std::optional<std::uint32_t>
Paragraph::keep_lines(const Reuse& reuse, std::span<const Line> old, std::uint32_t start, std::uint32_t end,
                      Breaking& st, const std::function<LineSlot(std::size_t, std::size_t)>& slot) {
    const bool after = start >= reuse.hi;
    const std::uint32_t shift = after ? reuse.shift : 0; // modular: moves either way
    const std::uint32_t renumber = after ? reuse.renumber : 0;
    const std::uint32_t old_start = start - shift, old_end = end - shift;
    // Paragraphs come in order, so the first old line of one is mostly the line after the last
    // one kept: checked, that spares a search of every old line for each of many short ones.
    thread_local std::size_t next_kept = 0;
    const auto at = [&](std::size_t i) {
        return i < old.size() && old[i].start >= old_start && (i == 0 || old[i - 1].start < old_start);
    };
    auto line = at(next_kept) ? old.begin() + static_cast<std::ptrdiff_t>(next_kept)
                              : std::partition_point(old.begin(), old.end(),
                                                     [&](const Line& l) { return l.start < old_start; });
    std::uint32_t reached = start;
    for (; line != old.end() && line->start == reached - shift && line->start < old_end; ++line) {
        // A justified line keeps its spaces' share in its items' widths: it is broken again.
        if (line->indent != st.slot.indent || line->max_width != st.slot.max_width ||
            line->space_extra != 0.0f)
            break;
        Line l = *line;
        l.start += shift;
        l.end += shift;
        l.x = l.indent;
        float x = 0.0f;
        for (LineItem& it : l.items) {
            if (!it.is_box)
                it.index += renumber;
            it.x = x;
            x += it.width;
            it.x += l.x;
        }
        place(l);
        reached = l.end;
        const bool hard = l.hard_break;
        lines_.push_back(std::move(l));
        next_slot(st, hard, slot);
    }
    next_kept = static_cast<std::size_t>(line - old.begin());
    if (reached == end)
        return std::nullopt;
    return reached;
}

void Paragraph::next_slot(Breaking& st, bool hard,
                          const std::function<LineSlot(std::size_t, std::size_t)>& slot) {
    if (hard) {
        ++st.para;
        st.line = 0;
    } else {
        ++st.line;
    }
    st.slot = slot(st.para, st.line);
}

void Paragraph::break_atoms(std::span<const Atom> atoms, std::size_t first, std::uint32_t end_byte,
                            Breaking& st, const std::function<LineSlot(std::size_t, std::size_t)>& slot) {
    const std::size_t n = atoms.size();
    float x = 0.0f;
    std::size_t last_break = first;
    auto finish = [&](std::size_t end, bool hard) {
        lay_line(atoms, first, end, end_byte, st.slot, hard);
        first = end;
        next_slot(st, hard, slot);
        x = 0.0f;
        last_break = first;
    };
    for (std::size_t i = first; i < n; ++i) {
        const Atom& a = atoms[i];
        if (i > first && a.break_before)
            last_break = i;
        // An atom a line may end after fits if it fits as the line's last.
        const float fit = i + 1 < n && atoms[i + 1].break_before ? a.end_width : a.width;
        if (!a.hangs && i > first && x + fit > st.slot.max_width + 0.001f) {
            if (last_break > first) {
                const std::size_t at = last_break;
                finish(at, false);
                i = at - 1;
                continue;
            }
            if (break_anywhere_ && a.grapheme_start) {
                finish(i, false);
                i = i - 1;
                continue;
            }
        }
        x += a.width;
        if (a.newline)
            finish(i + 1, true);
    }
    if (first < n)
        lay_line(atoms, first, n, end_byte, st.slot, false);
}

void Paragraph::lay_line(std::span<const Atom> atoms, std::size_t first, std::size_t last,
                         std::uint32_t end_byte, const LineSlot& slot, bool hard) {
    Line line;
    line.indent = slot.indent;
    line.max_width = slot.max_width;
    line.hard_break = hard;
    line.start = first < atoms.size() ? atoms[first].start : end_byte;
    line.end = last < atoms.size() ? atoms[last].start : end_byte;
    // Hanging white space at the end takes no width where lines wrap. A line that never wraps
    // measures the spaces it ends in, so a label's trailing space keeps its room beside the next
    // element (hard breaks have no advance either way).
    std::size_t content_end = last;
    while (content_end > first && atoms[content_end - 1].hangs && !atoms[content_end - 1].is_box)
        --content_end;
    const std::size_t measured_end = slot.max_width < UNLIMITED ? content_end : last;
    for (std::size_t i = first; i < measured_end; ++i)
        line.width += atoms[i].width;
    // The last atom before a break takes nothing from the text on the next line.
    if (content_end == last && last > first && last < atoms.size())
        line.width += atoms[last - 1].end_width - atoms[last - 1].width;

    // Pieces in logical order, then visual order by level (rule L2).
    struct Piece {
        LineItem item;
        std::uint8_t level;
    };
    std::vector<Piece> pieces;
    for (std::size_t i = first; i < last; ++i) {
        const Atom& a = atoms[i];
        if (a.is_box) {
            pieces.push_back({{true, a.run_or_box, 0, 0, 0.0f, a.width}, base_level_});
            continue;
        }
        const std::uint8_t level = i >= content_end ? base_level_ : runs_[a.run_or_box].level;
        if (!pieces.empty() && !pieces.back().item.is_box && pieces.back().item.index == a.run_or_box &&
            pieces.back().item.cluster_end == a.cluster && pieces.back().level == level) {
            pieces.back().item.cluster_end = a.cluster + 1;
            pieces.back().item.width += a.width;
            continue;
        }
        pieces.push_back({{false, a.run_or_box, a.cluster, a.cluster + 1, 0.0f, a.width}, level});
    }
    std::uint8_t max_level = 0, min_odd = 255;
    for (const Piece& pc : pieces) {
        max_level = std::max(max_level, pc.level);
        if (pc.level & 1)
            min_odd = std::min(min_odd, pc.level);
    }
    for (int lv = max_level; lv >= min_odd && lv > 0; --lv)
        for (std::size_t i = 0; i < pieces.size();) {
            if (pieces[i].level < lv) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < pieces.size() && pieces[j].level >= lv)
                ++j;
            std::reverse(pieces.begin() + static_cast<std::ptrdiff_t>(i),
                         pieces.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }

    float ascent = 0.0f, descent = 0.0f;
    bool any_run = false;
    for (const Piece& pc : pieces) {
        if (pc.item.is_box) {
            ascent = std::max(ascent, boxes_[pc.item.index].height);
            continue;
        }
        const Run& r = runs_[pc.item.index];
        const float half = (r.line_height - (r.ascent + r.descent)) / 2.0f;
        ascent = std::max(ascent, r.ascent + half);
        descent = std::max(descent, r.descent + half);
        any_run = true;
    }
    if (!any_run) {
        const float half = (empty_line_height_ - (empty_ascent_ + empty_descent_)) / 2.0f;
        ascent = std::max(ascent, empty_ascent_ + half);
        descent = std::max(descent, empty_descent_ + half);
    }
    // Quantized lines keep their exact heights in sum but start and end on whole pixels.
    line.ascent = ascent;
    line.descent = descent;
    place(line);
    ++laid_lines_;
    float x = 0.0f;
    for (Piece& pc : pieces) {
        pc.item.x = x;
        x += pc.item.width;
        line.items.push_back(pc.item);
    }
    line.x = line.indent;
    for (LineItem& it : line.items)
        it.x += line.x;
    lines_.push_back(std::move(line));
}

void Paragraph::place(Line& line) {
    const float top = exact_bottom_;
    exact_bottom_ = top + line.ascent + line.descent;
    if (quantize_) {
        line.top = std::round(top);
        line.height = std::round(exact_bottom_) - line.top;
        line.baseline = line.top + std::round(line.ascent);
    } else {
        line.top = top;
        line.height = line.ascent + line.descent;
        line.baseline = top + line.ascent;
    }
}

void Paragraph::align(TextAlign align) {
    const bool rtl = base_level_ & 1;
    const bool right = align == TextAlign::Start ? rtl : align == TextAlign::End && !rtl;
    for (std::size_t li = 0; li < lines_.size(); ++li) {
        Line& l = lines_[li];
        const float room = l.max_width < UNLIMITED ? l.max_width : width_ - l.indent;
        const float free = std::max(0.0f, room - l.width);
        float shift = 0.0f;
        if (right)
            shift = free;
        else if (align == TextAlign::Centre)
            shift = free / 2.0f;
        float extra = 0.0f;
        if (align == TextAlign::Justify && !l.hard_break && li + 1 < lines_.size()) {
            std::size_t spaces = 0;
            for (const LineItem& it : l.items)
                if (!it.is_box)
                    for (std::uint32_t c = it.cluster_start; c < it.cluster_end; ++c)
                        spaces += runs_[it.index].clusters[c].space &&
                                          runs_[it.index].end_of(runs_[it.index].clusters[c]) <= l.end
                                      ? 1
                                      : 0;
            if (spaces > 0 && l.max_width < UNLIMITED)
                extra = free / static_cast<float>(spaces);
            if (rtl)
                shift = 0.0f;
        } else if (align == TextAlign::Justify && rtl) {
            shift = free;
        }
        float x = l.indent + shift;
        l.x = x;
        l.space_extra = extra;
        for (LineItem& it : l.items) {
            it.x = x;
            if (!it.is_box && extra > 0.0f) {
                float w = 0.0f;
                for (std::uint32_t c = it.cluster_start; c < it.cluster_end; ++c)
                    w += runs_[it.index].clusters[c].advance +
                         (runs_[it.index].clusters[c].space ? extra : 0.0f);
                it.width = w;
            }
            x += it.width;
        }
    }
}

std::optional<Paragraph::ClusterRef> Paragraph::cluster_at(std::uint32_t offset) const {
    auto it = std::upper_bound(runs_.begin(), runs_.end(), offset,
                               [](std::uint32_t o, const Run& r) { return o < r.start; });
    if (it == runs_.begin())
        return std::nullopt;
    --it;
    if (offset >= it->end)
        return std::nullopt;
    const auto& cl = it->clusters;
    auto c = std::upper_bound(cl.begin(), cl.end(), offset - it->start,
                              [](std::uint32_t o, const Cluster& x) { return o < x.offset; });
    if (c == cl.begin())
        return std::nullopt;
    return ClusterRef{static_cast<std::uint32_t>(it - runs_.begin()),
                      static_cast<std::uint32_t>(c - cl.begin() - 1)};
}

std::pair<std::size_t, float> Paragraph::caret_x(std::uint32_t offset) const {
    for (std::size_t li = 0; li < lines_.size(); ++li) {
        const Line& l = lines_[li];
        if (offset < l.start || (offset >= l.end && li + 1 < lines_.size()))
            continue;
        // The caret sits on a cluster's leading edge: its left in LTR, its right in RTL.
        std::optional<float> found;
        for_each_cluster(l, [&](const Run& r, const Cluster& c, float x) {
            if (!found && r.start_of(c) == offset)
                found = r.rtl() ? x + c.advance : x;
        });
        return {li, found ? *found : rtl() ? l.x : l.x + l.width};
    }
    return {0, 0.0f};
}

std::uint32_t Paragraph::hit(float x, float y) const {
    if (lines_.empty())
        return 0;
    std::size_t li = 0;
    while (li + 1 < lines_.size() && y >= lines_[li].top + lines_[li].height)
        ++li;
    const Line& l = lines_[li];
    std::uint32_t best = l.start;
    float best_d = UNLIMITED;
    auto consider = [&](float edge, std::uint32_t offset) {
        if (std::fabs(x - edge) < best_d) {
            best_d = std::fabs(x - edge);
            best = offset;
        }
    };
    for_each_cluster(l, [&](const Run& r, const Cluster& c, float left) {
        consider(left, r.rtl() ? r.end_of(c) : r.start_of(c));
        consider(left + c.advance, r.rtl() ? r.start_of(c) : r.end_of(c));
    });
    if (l.hard_break && best >= l.end && l.end > l.start)
        best = l.end - 1;
    return best;
}

std::vector<std::array<float, 4>> Paragraph::selection(std::uint32_t start, std::uint32_t end) const {
    std::vector<std::array<float, 4>> out;
    for (const Line& l : lines_)
        for_each_cluster(l, [&](const Run& r, const Cluster& c, float x) {
            if (r.start_of(c) >= end || r.end_of(c) <= start)
                return;
            if (!out.empty() && std::fabs(out.back()[0] + out.back()[2] - x) < 0.01f &&
                out.back()[1] == l.top)
                out.back()[2] += c.advance;
            else
                out.push_back({x, l.top, c.advance, l.height});
        });
    return out;
}

std::size_t Paragraph::memory() const {
    std::size_t n = sizeof(*this) + boxes_.capacity() * sizeof(InlineBox) + box_breaks_.capacity();
    n += runs_.capacity() * sizeof(Run) + run_shaping_.capacity() * sizeof(std::uint32_t);
    // Shapings shared with other versions of the text count in each.
    for (const auto& s : shapings_)
        n += sizeof(RunShapes) + s->glyphs.capacity() * sizeof(Glyph) +
             s->clusters.capacity() * sizeof(Cluster) +
             s->variations.capacity() * sizeof(settings::Variation);
    for (const Line& l : lines_)
        n += sizeof(Line) + l.items.capacity() * sizeof(LineItem);
    return n;
}

} // namespace quarn::text::paragraph
