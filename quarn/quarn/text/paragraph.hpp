#pragma once
// Our paragraph engine: a styled UTF-8 text with inline boxes is itemised (bidi levels,
// scripts, a font per grapheme from the family stack or the script's fallbacks), shaped once
// with HarfBuzz, and then broken into lines and aligned as often as the width changes, without
// shaping again. Everything is in pixels: sizes given in points are multiplied by the scale.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/quarn/text/font_collection.hpp"
#include "quarn/quarn/text/settings.hpp"
#include "quarn/quarn/text/text_align.hpp"
#include "quarn/quarn/text/trak.hpp"

struct hb_buffer_t;

namespace quarn::text::paragraph {

using font_collection::Face;
using font_collection::FamilyId;

using Stack = std::shared_ptr<const std::vector<FamilyId>>;

// A style as the engine applies it to a range (sizes in points).
struct Style {
    Stack stack;
    float size = 13.0f;
    float weight = 400.0f;
    bool italic = false;
    std::vector<settings::Variation> variations;
    std::vector<settings::Feature> features;
    float line_height = 0.0f; // absolute points, or a factor of the size when relative
    bool line_height_relative = true;
    float letter_spacing = 0.0f;
    float word_spacing = 0.0f;
    std::uint32_t brush = 0;
};

// What a range changes; unset fields keep what lies below. Later ranges win.
struct Change {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    Stack stack;
    std::optional<float> size;
    std::optional<float> weight;
    bool italic = false;
    // Shared: a long text's thousands of ranges come in a handful of styles.
    std::shared_ptr<const std::vector<settings::Variation>> variations;
    std::shared_ptr<const std::vector<settings::Feature>> features;
    std::optional<std::pair<float, bool>> line_height; // (value, relative)
    std::optional<float> letter_spacing;
    std::optional<float> word_spacing;
    std::optional<std::uint32_t> brush;
};

struct InlineBox {
    std::uint64_t id = 0;
    std::uint32_t index = 0; // byte position
    float width = 0.0f;      // pixels
    float height = 0.0f;
    // Whether a break at its position goes before it (it leads what follows) or after it.
    bool leads = true;
};

struct Input {
    std::string_view text;
    float scale = 1.0f;
    bool quantize = true;
    bool break_anywhere = false;
    // Whether shaping ends by breaking one unbounded line per hard break; a caller that breaks
    // the lines itself straight away leaves it out.
    bool unbounded_lines = true;
    Style defaults;
    std::vector<Change> changes;
    std::vector<InlineBox> boxes;
};

// Font-level services the engine draws on: the collection, tracking tables, the shaping count.
// The shaping buffer a text system reuses from build to build; a secret text shapes in a fresh
// one that is wiped before it is released.
class ShapeBuffer {
  public:
    explicit ShapeBuffer(bool secret = false);
    ~ShapeBuffer();
    ShapeBuffer(const ShapeBuffer&) = delete;
    ShapeBuffer& operator=(const ShapeBuffer&) = delete;
    hb_buffer_t* get() const { return buffer_; }
    // Overwrites what the buffer holds of the last text shaped (glyphs, positions, context).
    void wipe();

  private:
    hb_buffer_t* buffer_;
    bool secret_;
};

struct Context {
    const font_collection::FontCollection* fonts = nullptr;
    std::function<const trak::TrakTable*(const Face&)> trak_of;
    std::uint32_t* shaping_counter = nullptr;
    ShapeBuffer* buffer = nullptr; // none: a fresh one per shaping
};

struct Glyph {
    std::uint32_t id = 0;
    float x = 0.0f; // offset from the cluster's pen position
    float y = 0.0f;
    float advance = 0.0f;
};

struct Cluster {
    // Its bytes, counted from the start of its run: a run taken over into an edited text moves
    // without its clusters changing.
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::uint32_t glyph_start = 0; // glyphs of the run, in the run's visual order
    std::uint32_t glyph_count = 0;
    float advance = 0.0f; // letter and word spacing included
    // The advance when a line ends right after the cluster: without the kerning or contextual
    // adjustment the shaper gave it from the text that follows.
    float end_advance = 0.0f;
    bool space = false;         // a word separator: widened by word spacing and justification
    bool hangs = false;         // collapsible white space (spaces, tabs, line ends): hangs at a line end
    bool newline = false;       // a hard break follows
    bool break_before = false;  // a line may start here (the text's break opportunities)
    bool grapheme_start = true; // a grapheme starts here
};

// What one shaping gave its runs, one after another. Immutable once shaped, and shared by the
// paragraphs that took those runs over: an edited text's runs that the edit left alone are taken
// over without copying their glyphs.
struct RunShapes {
    std::vector<settings::Variation> variations;
    std::vector<Glyph> glyphs;
    std::vector<Cluster> clusters;
};

// A shaped run: one font, size, style, script and direction; clusters in logical order.
struct Run {
    const Face* face = nullptr;
    bool synthetic_bold = false;
    bool synthetic_slant = false;
    float size = 0.0f; // pixels
    std::span<const settings::Variation> variations;
    std::uint8_t level = 0;
    std::uint32_t brush = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    float ascent = 0.0f;
    float descent = 0.0f;
    float line_height = 0.0f; // pixels
    float letter_spacing = 0.0f;
    std::span<const Glyph> glyphs;
    std::span<const Cluster> clusters; // these three show one of its paragraph's shapings
    bool rtl() const { return level & 1; }
    // A cluster's byte range in the text.
    std::uint32_t start_of(const Cluster& c) const { return start + c.offset; }
    std::uint32_t end_of(const Cluster& c) const { return start + c.offset + c.length; }
};

struct LineItem {
    bool is_box = false;
    std::uint32_t index = 0; // run or box
    std::uint32_t cluster_start = 0;
    std::uint32_t cluster_end = 0;
    float x = 0.0f;
    float width = 0.0f;
};

// A line's items. Most lines hold one item, which is kept in place: copying the lines of a long
// text an edit left alone, or letting them go, then allocates nothing.
class LineItems {
  public:
    LineItems() = default;
    LineItems(const LineItems& o) { assign(o.begin(), o.size()); }
    LineItems(LineItems&& o) noexcept { take(o); }
    LineItems& operator=(const LineItems& o) {
        if (this != &o) {
            count_ = 0;
            assign(o.begin(), o.size());
        }
        return *this;
    }
    LineItems& operator=(LineItems&& o) noexcept {
        if (this != &o)
            take(o);
        return *this;
    }

    LineItem* begin() { return heap_ ? heap_.get() : &one_; }
    LineItem* end() { return begin() + count_; }
    const LineItem* begin() const { return heap_ ? heap_.get() : &one_; }
    const LineItem* end() const { return begin() + count_; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::size_t capacity() const { return heap_ ? capacity_ : 1; }
    LineItem& operator[](std::size_t i) { return begin()[i]; }
    const LineItem& operator[](std::size_t i) const { return begin()[i]; }
    const LineItem& front() const { return begin()[0]; }
    LineItem& back() { return begin()[count_ - 1]; }
    const LineItem& back() const { return begin()[count_ - 1]; }
    void clear() { count_ = 0; }
    void push_back(const LineItem& item) {
        if (count_ == capacity())
            grow(count_ * 2);
        begin()[count_++] = item;
    }

  private:
    void grow(std::size_t capacity) {
        auto more = std::make_unique<LineItem[]>(capacity);
        std::copy(begin(), end(), more.get());
        heap_ = std::move(more);
        capacity_ = static_cast<std::uint32_t>(capacity);
    }
    void assign(const LineItem* from, std::size_t n) {
        if (n > capacity())
            grow(n);
        std::copy(from, from + n, begin());
        count_ = static_cast<std::uint32_t>(n);
    }
    void take(LineItems& o) {
        heap_ = std::move(o.heap_);
        one_ = o.one_;
        count_ = o.count_;
        capacity_ = o.capacity_;
        o.count_ = 0;
        o.capacity_ = 0;
    }

    LineItem one_;
    std::unique_ptr<LineItem[]> heap_;
    std::uint32_t count_ = 0;
    std::uint32_t capacity_ = 0; // of heap_
};

struct Line {
    std::uint32_t start = 0; // byte range, trailing break included
    std::uint32_t end = 0;
    float indent = 0.0f;      // the start x the breaker gave it
    float max_width = 0.0f;   // the width it was broken to
    float x = 0.0f;           // where its content starts after alignment
    float width = 0.0f;       // advance without hanging white space
    float space_extra = 0.0f; // what justification adds to each space of the line
    float top = 0.0f;
    float height = 0.0f;
    float baseline = 0.0f;
    float ascent = 0.0f;
    float descent = 0.0f;
    bool hard_break = false;
    LineItems items; // visual order
};

// Calls `f(cluster index)` for the clusters of a line item in visual (left to right) order.
template <class F>
void for_each_visual_cluster(const Run& run, const LineItem& item, F&& f) {
    if (run.rtl())
        for (std::uint32_t c = item.cluster_end; c-- > item.cluster_start;)
            f(c);
    else
        for (std::uint32_t c = item.cluster_start; c < item.cluster_end; ++c)
            f(c);
}

constexpr float UNLIMITED = std::numeric_limits<float>::max();

struct LineSlot {
    float indent = 0.0f;
    float max_width = UNLIMITED;
};

struct Shaped;

class Paragraph {
  public:
    // Shapes the text; breaks it as one unbounded line per hard break. With `earlier`, the
    // shaping of the text this one was edited from, only the paragraphs (line feed to line feed)
    // the edit touched are shaped again and the rest are taken over, with the same result.
    static Paragraph shape(const Context& ctx, const Input& input, const Shaped* earlier = nullptr);

    // Breaks lines at `max_width`, each starting at x 0.
    void break_lines(float max_width);
    // Breaks lines asking `slot` for each line's start x and width, by (paragraph, line in it).
    void break_lines(const std::function<LineSlot(std::size_t paragraph, std::size_t line)>& slot);
    void align(TextAlign align);

    std::span<const Line> lines() const { return lines_; }
    std::span<const Run> runs() const { return runs_; }
    std::span<const InlineBox> boxes() const { return boxes_; }
    float width() const { return width_; }
    float height() const { return height_; }
    bool rtl() const { return base_level_ & 1; }
    std::size_t text_length() const { return length_; }

    // The run and cluster holding byte `offset`, if any.
    struct ClusterRef {
        std::uint32_t run = 0;
        std::uint32_t cluster = 0;
    };
    std::optional<ClusterRef> cluster_at(std::uint32_t offset) const;
    // The x of the caret before byte `offset` on its line, and that line's index.
    std::pair<std::size_t, float> caret_x(std::uint32_t offset) const;
    // The byte offset nearest to a point.
    std::uint32_t hit(float x, float y) const;
    // Rectangles (x, top, width, height) covering a byte range, line by line.
    std::vector<std::array<float, 4>> selection(std::uint32_t start, std::uint32_t end) const;

    // Approximate heap bytes, for cache accounting.
    std::size_t memory() const;
    // How many bytes of the text the shaping that made it shaped (the rest it took over).
    std::size_t shaped_bytes() const { return shaped_bytes_; }
    // How many lines the latest line breaking laid (the rest it took over from the earlier text).
    std::size_t laid_lines() const { return laid_lines_; }

  private:
    // One piece of the logical sequence lines are cut from: a cluster or an inline box.
    struct Atom {
        std::uint32_t run_or_box = 0;
        std::uint32_t cluster = 0;
        std::uint32_t start = 0; // byte
        float width = 0.0f;
        float end_width = 0.0f; // its width when a line ends right after it
        bool is_box = false;
        bool hangs = false;
        bool newline = false;
        bool break_before = false;
        bool grapheme_start = true;
    };
    using SlotFn = std::function<LineSlot(std::size_t paragraph, std::size_t line)>;
    // Where line breaking stands: the paragraph (hard breaks so far), the line in it, its slot.
    struct Breaking {
        std::size_t para = 0;
        std::size_t line = 0;
        LineSlot slot;
    };
    // What an edited text's first line breaking can take over from the text it was edited from: its
    // lines outside the bytes [lo, hi) shaped again, those after them moved by `shift` bytes and
    // `renumber` runs (both modular).
    struct Reuse {
        std::shared_ptr<const Paragraph> from;
        std::uint32_t lo = 0, hi = 0;
        std::uint32_t shift = 0, renumber = 0;
    };
    // The atoms of the runs [first_run, end_run) in logical order, with the boxes among them (a
    // text with boxes is only filled whole).
    void fill_atoms(std::vector<Atom>& atoms, std::size_t first_run, std::size_t end_run) const;
    // Breaks the atoms from `first` on; the last line ends at `end_byte` unless a hard break ends
    // it.
    void break_atoms(std::span<const Atom> atoms, std::size_t first, std::uint32_t end_byte, Breaking& st,
                     const SlotFn& slot);
    // Takes over the earlier lines of the paragraph [start, end) while their slots are the ones
    // asked for now; where breaking must resume, if it must.
    std::optional<std::uint32_t> keep_lines(const Reuse& reuse, std::span<const Line> old,
                                            std::uint32_t start, std::uint32_t end, Breaking& st,
                                            const SlotFn& slot);
    static void next_slot(Breaking& st, bool hard, const SlotFn& slot);
    void lay_line(std::span<const Atom> atoms, std::size_t first, std::size_t last, std::uint32_t end_byte,
                  const LineSlot& slot, bool hard);
    // A line's top, height and baseline, below the lines before it.
    void place(Line& line);
    // Calls `f(run, cluster, left x)` for every cluster of a line, left to right.
    template <class F>
    void for_each_cluster(const Line& line, F&& f) const {
        for (const LineItem& it : line.items) {
            if (it.is_box)
                continue;
            const Run& r = runs_[it.index];
            float x = it.x;
            for_each_visual_cluster(r, it, [&](std::uint32_t c) {
                f(r, r.clusters[c], x);
                x += r.clusters[c].advance;
            });
        }
    }

    std::vector<Run> runs_;
    // The shapings the runs show, and which of them each run's spans point into.
    std::vector<std::shared_ptr<const RunShapes>> shapings_;
    std::vector<std::uint32_t> run_shaping_;
    std::vector<InlineBox> boxes_;
    std::vector<std::uint8_t> box_breaks_; // a line may start before each box (if it leads)
    std::shared_ptr<const Reuse> reuse_;   // until the first line breaking
    std::vector<Line> lines_;
    float exact_bottom_ = 0.0f; // where the last line ended before rounding
    float empty_ascent_ = 0.0f;
    float empty_descent_ = 0.0f;
    float empty_line_height_ = 0.0f;
    float width_ = 0.0f;
    float height_ = 0.0f;
    std::size_t length_ = 0;
    std::size_t shaped_bytes_ = 0;
    std::size_t laid_lines_ = 0;
    std::uint8_t base_level_ = 0;
    bool quantize_ = true;
    bool break_anywhere_ = false;
};

// A paragraph with what it was shaped from, kept so that the next version of an edited text can
// take over what the edit left alone. Only texts without boxes and all in ASCII are taken over
// (their script and direction never depend on what comes before).
struct Shaped {
    std::shared_ptr<const Paragraph> paragraph;
    std::string text;
    Style defaults;
    std::vector<Change> changes;
    float scale = 1.0f;
    bool quantize = true;
    bool break_anywhere = false;
    bool boxes_empty = true;
};

// The number of times any paragraph was shaped in this process (for tests and benchmarks).
std::uint64_t shapings();

} // namespace quarn::text::paragraph
