#pragma once
// The text engine of one window (and of each measuring thread): its fonts, the families every
// text is set in with their fallbacks, layout building and the layout caches.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quarn/quarn/text/builtin_fonts.hpp"
#include "quarn/quarn/text/el_text.hpp"
#include "quarn/quarn/text/families.hpp"
#include "quarn/quarn/text/font_collection.hpp"
#include "quarn/quarn/text/glyph_cache.hpp"
#include "quarn/quarn/text/glyph_runs.hpp"
#include "quarn/quarn/text/paragraph.hpp"
#include "quarn/quarn/text/run.hpp"
#include "quarn/quarn/text/settings.hpp"
#include "quarn/quarn/text/text_align.hpp"
#include "quarn/quarn/text/trak.hpp"

namespace quarn::text::text_system {

using el_text::TextSpan;
using el_text::TextSpec;
using el_text::TextStyle;
using font_collection::FamilyId;
using FontData = builtin_fonts::FontData;

struct FontFamilies {
    std::string sans;
    std::string mono;
    bool operator==(const FontFamilies&) const = default;
};

FontFamilies default_families();

// Where system fonts come from: the fixed file patterns and family names of the system the
// framework was designed on, or the font configuration asked per role.
enum class FontProfile : std::uint8_t { FilePatterns, FontConfig };

// A laid-out paragraph, shared.
using Layout = paragraph::Paragraph;
using LayoutRc = std::shared_ptr<const Layout>;

// A paragraph block (break hint): kind 0 paragraph, 1 numbered, 2 bulleted, 3 quote, 4 code.
using Block = el_text::Block;
using BlockKind = rich_style::BlockKind;

struct PillInput {
    bool has_icon = false;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

struct BuildInput {
    std::string_view text;
    std::span<const TextSpan> spans;
    std::span<const Block> hints;
    std::span<const PillInput> pills;
    const TextStyle* style = nullptr;
    float scale = 1.0f;
    std::optional<float> max_width; // pixels
    TextAlign align = TextAlign::Start;
    bool break_anywhere = false;
    bool cacheable = true;
    std::optional<std::uint64_t> base_key;
};

// Pill box ids carry bit 62; the start box is 2·i, the end box 2·i + 1.
constexpr std::uint64_t PILL_MARK = std::uint64_t{1} << 62;

class TextSystem {
  public:
    TextSystem(std::span<const FontData> fonts, FontFamilies families,
               FontProfile profile = FontProfile::FontConfig);
    ~TextSystem();
    TextSystem(const TextSystem&) = delete;
    TextSystem& operator=(const TextSystem&) = delete;

    static std::unique_ptr<TextSystem> for_window(std::span<const FontData> fonts, FontFamilies defaults);

    bool set_families(const std::string& sans, const std::string& mono);
    bool follow_chosen();
    bool families_behind() const;
    const FontFamilies& families() const { return families_; }

    // Family stacks (names), system families and fallbacks, as this system resolved them.
    std::vector<std::string> stack_names(TextStyle::Font font, std::string_view named = {});
    std::vector<std::string> mono_stack_names();
    const std::vector<std::string>& system_families() const { return system_families_; }
    const std::optional<std::string>& emoji_family() const { return emoji_family_; }
    const std::optional<std::vector<std::string>>& math_families() const { return math_families_; }
    const std::optional<std::vector<std::string>>& mono_fallbacks() const { return mono_fallbacks_; }
    std::uint64_t loaded_scripts() const { return loaded_scripts_; }
    const font_collection::FontCollection& collection() const { return collection_; }

    // Loads the script and math fallbacks a text needs (only texts with non-ASCII bytes).
    void load_fallbacks(std::string_view text);
    void load_mono_fallbacks();

    // The default font of a style's (font, weight, italic), and its hidden-axis settings.
    std::optional<font_collection::Choice> resolved_font(const TextStyle& style, TextStyle::Font font,
                                                         float weight, bool italic);
    std::shared_ptr<const std::vector<settings::Variation>>
    axis_settings(const TextStyle& style, TextStyle::Font font, float weight, bool italic);
    const trak::TrakTable* tracking_table(const font_collection::Face& face);

    // Layout building and its caches.
    LayoutRc build_layout(const BuildInput& in);
    LayoutRc layout_for_spec(TextSpec& spec, std::optional<float> max_width, TextAlign align, float scale);
    LayoutRc layout_rich(std::string_view text, std::span<const TextSpan> spans, const TextStyle& style,
                         std::optional<float> max_width, float scale);
    LayoutRc layout_live(std::string_view text, const TextStyle& style, float scale);
    std::shared_ptr<const run::RunLayout> run_layout(const run::RunText& run, const TextStyle& style,
                                                     float scale);

    // Tracking of a face at a size in points, with the style's switch and optical size, in points.
    float tracking_points(const TextStyle& style, const font_collection::Face* face, float size, float scale);
    void release(std::uint64_t key) { release_.insert(key); }
    void end_commit();

    // Glyphs: the atlas and glyph cache (made on first use, so measuring-only systems never
    // hold atlas pages), their start-of-frame upkeep and glyph resolution.
    glyph_cache::GlyphCache& glyphs();
    atlas::Atlas& atlas() { return glyphs().atlas(); }
    // Start of a paint phase, before any glyph of the frame: atlas upkeep with the pages that
    // retained layers still show, then the glyph run and colour image trims.
    void begin_frame_pinned(std::uint32_t pinned);
    // The ink levels of a text's base colour and its spans' colours, before it is emitted.
    void set_glyph_inks(const color::Color& base, std::span<const span::TextSpan> spans);
    glyph_cache::EmitOutcome emit_glyph(const glyph_cache::RunFont& run, std::uint32_t glyph, float pen_x,
                                        float pen_y, std::uint32_t text_offset, float scale,
                                        std::vector<glyph_cache::GlyphQuad>& out);
    // The glyph run cache's start-of-frame trim, and dropping a layout's runs before it is
    // re-broken in place.
    void trim_glyph_runs();
    void drop_glyph_runs(const Layout& layout);

    // Paint side: an icon's quad at a side in pixels, its top-left at (x, y) rounded to whole
    // pixels; rasterised into the atlas once per icon and side. None for side 0, an icon with
    // nothing to draw, or a full atlas (tried again next time).
    std::optional<glyph_cache::GlyphQuad> icon_quad(const icon::Icon* icon, std::uint32_t side, float x,
                                                    float y);
    // The glyph run cache of glyphs_in_band_cached (made on first use).
    glyph_runs::GlyphRuns& glyph_runs();

    std::uint32_t shaping_counter() const { return shapings_; }
    std::uint32_t frame() const { return frame_; }
    std::size_t cached_layouts() const { return layouts_.size(); }
    std::size_t cached_runs() const { return runs_.size(); }
    std::size_t base_keys() const { return base_keys_.size(); }
    bool is_cached(std::uint64_t key) const { return layouts_.count(key) != 0; }

    // Cache entry accounting, exposed for eviction tests.
    struct Entry {
        LayoutRc layout;
        std::uint32_t last_used = 0;
        std::uint32_t size = 0;
    };
    static std::uint32_t entry_size(std::size_t text_bytes);
    // Removes idle entries beyond the 3 MiB budget, oldest first; fresh ones always stay.
    template <class Map>
    static void evict(Map& cache, std::uint32_t now);
    std::unordered_map<std::uint64_t, Entry>& layout_cache() { return layouts_; }

  private:
    std::vector<FamilyId> load_files(std::span<const std::string> paths, std::size_t limit);
    std::vector<std::string> known(std::span<const std::string> names) const;
    std::vector<std::string> expand(std::span<const families::FamilyEntry> entries) const;
    std::vector<families::FamilyEntry> parsed(std::string_view list);
    paragraph::Stack stack_ids(const std::vector<std::string>& names) const;
    LayoutRc full_build(const BuildInput& in);
    void break_and_align(Layout& layout, const BuildInput& in, bool rich) const;

    font_collection::FontCollection collection_;
    FontProfile profile_;
    FontFamilies families_;
    std::vector<std::string> system_families_;
    std::optional<std::string> emoji_family_;
    std::optional<std::vector<std::string>> math_families_;
    std::optional<std::vector<std::string>> mono_fallbacks_;
    std::uint64_t loaded_scripts_ = 0;
    std::map<std::string, std::vector<FamilyId>> registered_files_;
    bool wants_system_mono_ = false;
    std::uint64_t families_generation_ = 0;
    struct FontKey {
        std::uint8_t font;
        std::string family;
        float weight;
        bool italic;
        bool operator<(const FontKey& o) const {
            return std::tie(font, family, weight, italic) < std::tie(o.font, o.family, o.weight, o.italic);
        }
    };
    std::map<FontKey, std::optional<font_collection::Choice>> resolved_fonts_;
    std::map<FontKey, std::shared_ptr<const std::vector<settings::Variation>>> axis_settings_;
    std::map<const font_collection::Face*, std::optional<trak::TrakTable>> trak_tables_;
    std::unordered_map<std::uint64_t, Entry> layouts_;
    std::unordered_map<std::uint64_t, std::uint64_t> base_keys_;
    struct RunEntry {
        std::shared_ptr<const run::RunLayout> layout;
        std::uint32_t last_used = 0;
        std::uint32_t size = 0;
    };
    std::unordered_map<std::uint64_t, RunEntry> runs_;
    std::unordered_set<std::uint64_t> release_;
    std::unique_ptr<paragraph::ShapeBuffer> shape_buffer_;
    // The last few long texts shaped, for their next edited versions to take over from: the
    // layout (held only while the cache or a node holds it), what shaped it, whether that
    // included tracking corrections, the fonts there were then, and when it was last used.
    struct Earlier {
        std::weak_ptr<const Layout> layout;
        paragraph::Shaped shaped;
        bool corrected = false;
        std::size_t faces = 0;
        std::uint32_t used = 0;
    };
    std::vector<Earlier> earlier_;
    std::uint32_t frame_ = 0;
    std::uint32_t shapings_ = 0;
    std::unique_ptr<glyph_cache::GlyphCache> glyphs_;
    std::unique_ptr<glyph_runs::GlyphRuns> glyph_runs_;
};

// Byte ranges set in their own stacks: emoji-presentation clusters and mathematical letters.
struct SpecialRun {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    bool emoji = false;
    bool operator==(const SpecialRun&) const = default;
};
std::vector<SpecialRun> special_runs(std::string_view text);

// Records the application's families for every window of this thread.
void choose_families(const std::string& sans, const std::string& mono);
std::uint64_t chosen_generation();

} // namespace quarn::text::text_system
