/*
 * Finds and loads the fonts a text needs and turns a style's font into an ordered list of
 * families. The constructor registers the given or built-in fonts, then the CJK fallbacks and the
 * system families; load_fallbacks adds other scripts and math fonts when a text first needs them.
 * For a lookup, parsed reads a family list and expand turns it into names. The chosen families are
 * kept per thread with a count, which a system compares with its own in follow_chosen;
 * set_families then clears what was worked out from the old ones.
 */
#include "quarn/quarn/text/text_system.hpp"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <array>

#include "base/utf8.hpp"
#include "quarn/quarn/text/collect.hpp"
#include "quarn/quarn/text/fc.hpp"
#include "quarn/quarn/text/hidden_axes.hpp"
#include "quarn/quarn/text/measure.hpp"

namespace quarn::text::text_system {

namespace {

using namespace std::string_view_literals;

constexpr std::array SYSTEM_FAMILY_TABLE = {"System Font"sv,    ".SF NS"sv, "Apple Symbols"sv,
                                            ".SF NS Symbols"sv, "Menlo"sv,  "Apple Color Emoji"sv};
// Patterns are written in lower case without spaces or dots; "menlo" finds Menlo.ttc.
constexpr std::array CONSTRUCTION_PATTERNS = {"sfnsttf"sv,     "sfnsitalic"sv, "applesymbols"sv,
                                              "sfnssymbols"sv, "menlo"sv,      "applecoloremoji"sv};
constexpr std::array CJK_PATTERNS = {"notosanscjk"sv,
                                     "notosanssc"sv,
                                     "notosansjp"sv,
                                     "notosanstc"sv,
                                     "notosanshk"sv,
                                     "notosanskr"sv,
                                     "sourcehansans"sv,
                                     "notoserifcjk"sv,
                                     "sourcehanserif"sv,
                                     "pingfang"sv,
                                     "hiragino"sv,
                                     "msyh"sv,
                                     "yugoth"sv,
                                     "meiryo"sv,
                                     "malgun"sv,
                                     "msjh"sv,
                                     "wqy"sv,
                                     "wenquanyi"sv,
                                     "droidsansfallback"sv,
                                     "sarasa"sv,
                                     "lxgw"sv,
                                     "ukai"sv,
                                     "uming"sv,
                                     "simsun"sv};
// Script tags that all get the same fallback list, since one CJK font often covers several of
// them.
constexpr std::array CJK_SCRIPTS = {"Hani"sv, "Hira"sv, "Kana"sv, "Hang"sv, "Bopo"sv};

struct Range {
    char32_t lo, hi;
};

// patterns serves the file pattern profile, while lang and the first range serve the search
// through the font configuration.
struct ScriptRow {
    std::string_view tag;
    std::vector<Range> ranges;
    std::vector<std::string_view> patterns;
    std::string_view lang; // for the font configuration
};

// A row's position is its bit in loaded_scripts_, and load_fallbacks treats row 0 specially when
// it picks a probe character, so new rows belong at the end. The bits are made with 1u << r, which
// allows for 32 rows.
const std::vector<ScriptRow>& script_rows() {
    static const std::vector<ScriptRow> rows = {
        {"Hebr", {{0x0590, 0x05FF}, {0xFB1D, 0xFB4F}}, {"sfhebrewttf", "arialhb"}, "he"},
        {"Arab",
         {{0x0600, 0x06FF}, {0x0750, 0x077F}, {0x0870, 0x08FF}, {0xFB50, 0xFDFF}, {0xFE70, 0xFEFF}},
         {"sfarabicttf", "geezapro"},
         "ar"},
        {"Deva", {{0x0900, 0x097F}, {0xA8E0, 0xA8FF}}, {"kohinoorttc", "itfdevanagari"}, "hi"},
        {"Beng", {{0x0980, 0x09FF}}, {"kohinoorbangla", "banglamn"}, "bn"},
        {"Thai", {{0x0E00, 0x0E7F}}, {"thonburi"}, "th"},
    };
    return rows;
}

// The gaps matter: 0x1F600, a smiling face, lies between 0x1F1E5 and 0x1F650, so such an emoji
// doesn't set off a search for math fonts.
constexpr std::array<Range, 8> MATH_RANGES = {{{0x2100, 0x2BFF},
                                               {0x2E00, 0x2E7F},
                                               {0x1D000, 0x1D7FF},
                                               {0x1F000, 0x1F1E5},
                                               {0x1F650, 0x1F67F},
                                               {0x1F700, 0x1F8FF},
                                               {0x1FA00, 0x1FA6F},
                                               {0x1FB00, 0x1FBFF}}};

bool in_ranges(char32_t c, std::span<const Range> ranges) {
    return std::any_of(ranges.begin(), ranges.end(), [c](const Range& r) { return c >= r.lo && c <= r.hi; });
}

// Keeps the order of the matches and the first of each path. load_files counts paths against its
// limit, so a repeated path would use up a place.
std::vector<std::string> paths_of(const std::vector<fc::Match>& matches) {
    std::vector<std::string> out;
    for (const auto& m : matches)
        if (std::find(out.begin(), out.end(), m.path) == out.end())
            out.push_back(m.path);
    return out;
}

std::vector<std::string> patterns_files(std::span<const std::string_view> patterns) {
    return families::find_system_files(families::system_font_table(), patterns);
}

// The loop has no step of its own: next moves i past the code point it returns.
template <class F>
void for_each_code_point(std::string_view s, F&& f) {
    for (std::size_t i = 0; i < s.size();)
        f(base::utf8::next(s, i));
}

bool has_non_ascii(std::string_view s) {
    // Where char is signed, a byte from 0x80 up is negative, and without the cast the comparison
    // would miss it.
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// A generation of 0 without families means that this thread has chosen nothing yet.
struct Chosen {
    std::uint64_t generation = 0;
    std::optional<FontFamilies> families;
};
// Each thread has its own choice and its own count, so no lock is needed, and a choice made on one
// thread isn't seen on another.
Chosen& chosen() {
    thread_local Chosen c;
    return c;
}

} // namespace

FontFamilies default_families() { return {"Inter", "Inter"}; }

// Choosing the same pair again leaves the count alone, so systems that compare counts have no
// needless work to do.
void choose_families(const std::string& sans, const std::string& mono) {
    Chosen& c = chosen();
    if (c.families && c.families->sans == sans && c.families->mono == mono)
        return;
    ++c.generation;
    c.families = FontFamilies{sans, mono};
}

std::uint64_t chosen_generation() { return chosen().generation; }

// The order of the steps counts: the given fonts are registered before the chosen families are
// looked up by name, and fams is moved into families_ only at the end because the steps before
// still read it.
TextSystem::TextSystem(std::span<const FontData> fonts, FontFamilies fams, FontProfile profile)
    : profile_(profile) {
    measure::register_config(fonts, fams);
    std::vector<FamilyId> app_ids;
    // A named local, because the loop below only views the built-in fonts through a span.
    const std::vector<FontData> builtin = fonts.empty() ? builtin_fonts::inter() : std::vector<FontData>{};
    for (FontData data : fonts.empty() ? std::span<const FontData>(builtin) : fonts) {
        std::vector<FamilyId> ids = collection_.register_data(data, font_collection::next_blob_id());
        // Sorted within each font's data, so the fallback order doesn't hang on the order in which
        // register_data returns the ids.
        std::sort(ids.begin(), ids.end());
        app_ids.insert(app_ids.end(), ids.begin(), ids.end());
    }
    // CJK fallbacks: the application's own families (but the two chosen ones) go first.
    const auto sans_id = collection_.family_id(fams.sans);
    const auto mono_id = collection_.family_id(fams.mono);
    std::vector<FamilyId> cjk;
    // When a chosen family isn't registered its optional is empty and differs from every id, so
    // nothing is left out on its account.
    auto add = [&](FamilyId id) {
        if (id != sans_id && id != mono_id && std::find(cjk.begin(), cjk.end(), id) == cjk.end())
            cjk.push_back(id);
    };
    for (FamilyId id : app_ids)
        add(id);
    std::vector<std::string> cjk_files;
    if (profile_ == FontProfile::FilePatterns) {
        cjk_files = patterns_files(CJK_PATTERNS);
    } else {
        // Each language is asked for with a character of its own: a Han ideograph, a hiragana
        // letter and a Hangul syllable. The lists are joined in this order without repeats, and
        // the limit of 8 files below applies to the joined list, so files found for Chinese come
        // first.
        const std::array<std::pair<std::string_view, char32_t>, 3> langs = {
            {{"zh", 0x4E00}, {"ja", 0x3042}, {"ko", 0xAC00}}};
        for (const auto& [lang, probe] : langs)
            for (std::string& p : paths_of(fc::fonts_for("sans-serif", lang, std::array{probe})))
                if (std::find(cjk_files.begin(), cjk_files.end(), p) == cjk_files.end())
                    cjk_files.push_back(std::move(p));
    }
    for (FamilyId id : load_files(cjk_files, 8))
        add(id);
    // The application's families stand before those of the system files in this list, and every
    // CJK script gets the same one.
    if (!cjk.empty())
        for (std::string_view script : CJK_SCRIPTS)
            collection_.append_fallbacks(script, cjk);

    // The fixed system families.
    if (profile_ == FontProfile::FilePatterns) {
        for (const std::string& path : patterns_files(CONSTRUCTION_PATTERNS))
            collection_.register_file(path);
        std::vector<std::string> table(SYSTEM_FAMILY_TABLE.begin(), SYSTEM_FAMILY_TABLE.end());
        // A name is kept only if its family is registered, so this has to come after the files
        // above.
        system_families_ = known(table);
    } else {
        struct Role {
            std::string_view family;
            char32_t probe;
            bool color;
        };
        // The order here becomes the order of system_families_, and so the order at the end of
        // every stack. The sans-serif probe is a gear sign rather than a letter, which asks for a
        // font with symbols.
        const std::array<Role, 4> roles = {{{"system-ui", U'a', false},
                                            {"sans-serif", U'\u2699', false},
                                            {"monospace", U'a', false},
                                            {"emoji", U'\U0001F600', true}}};
        for (const Role& role : roles) {
            // Only the first match of a role is used, and a role without a match is passed over.
            // One file may answer two roles, hence the check for a repeated name below.
            const auto found = fc::fonts_for(role.family, "", std::array{role.probe}, role.color);
            if (found.empty())
                continue;
            for (FamilyId id : load_files(std::array{found.front().path}, 1)) {
                const std::string& name = collection_.family_name(id);
                if (std::find(system_families_.begin(), system_families_.end(), name) ==
                    system_families_.end())
                    system_families_.push_back(name);
            }
        }
    }
    // The emoji family is recognised by its name alone, as with "Noto Color Emoji"; the first one
    // wins, and without one emoji_family_ isn't set here.
    for (const std::string& name : system_families_)
        if (name.find("Emoji") != std::string::npos) {
            emoji_family_ = name;
            break;
        }
    shape_buffer_ = std::make_unique<paragraph::ShapeBuffer>();
    families_ = std::move(fams);
    wants_system_mono_ =
        families::names_ui_monospace(families_.sans) || families::names_ui_monospace(families_.mono);
    // Starts level with the thread's count even though the thread's choice wasn't used, so
    // families_behind stays false until the next change of choice.
    families_generation_ = chosen_generation();
}

TextSystem::~TextSystem() = default;

// The thread's choice, if there is one, wins over defaults.
std::unique_ptr<TextSystem> TextSystem::for_window(std::span<const FontData> fonts, FontFamilies defaults) {
    const Chosen& c = chosen();
    auto sys = std::make_unique<TextSystem>(fonts, c.families ? *c.families : std::move(defaults));
    sys->families_generation_ = c.generation;
    return sys;
}

bool TextSystem::families_behind() const { return chosen().generation != families_generation_; }

bool TextSystem::follow_chosen() {
    const Chosen& c = chosen();
    if (families_generation_ == c.generation)
        return false;
    // Marked as seen before the families are compared, so a choice equal to the present families
    // isn't looked at again on the next call. The result is true only if the families really
    // changed.
    families_generation_ = c.generation;
    if (!c.families)
        return false;
    return set_families(c.families->sans, c.families->mono);
}

bool TextSystem::set_families(const std::string& sans, const std::string& mono) {
    if (families_.sans == sans && families_.mono == mono)
        return false;
    FontFamilies next{sans, mono};
    measure::update_families(next);
    families_ = std::move(next);
    wants_system_mono_ = families::names_ui_monospace(sans) || families::names_ui_monospace(mono);
    // The font caches are keyed by kind, name, weight and slant but not by the chosen families, so
    // old entries would give answers for the old pair. Registered files, loaded scripts and
    // tracking tables don't depend on the choice and stay.
    layouts_.clear();
    base_keys_.clear();
    release_.clear();
    resolved_fonts_.clear();
    axis_settings_.clear();
    return true;
}

// Returns the families of the first limit paths, in path order and without repeats. The limit
// counts files, not families, and files registered earlier count as well.
std::vector<FamilyId> TextSystem::load_files(std::span<const std::string> paths, std::size_t limit) {
    std::vector<FamilyId> out;
    for (std::size_t i = 0; i < paths.size() && i < limit; ++i) {
        auto it = registered_files_.find(paths[i]);
        // The ids are remembered even when a file gave none, so each path is registered at most
        // once through this method.
        if (it == registered_files_.end()) {
            std::vector<FamilyId> ids = collection_.register_file(paths[i]);
            std::sort(ids.begin(), ids.end());
            it = registered_files_.emplace(paths[i], std::move(ids)).first;
        }
        for (FamilyId id : it->second)
            if (std::find(out.begin(), out.end(), id) == out.end())
                out.push_back(id);
    }
    return out;
}

std::vector<std::string> TextSystem::known(std::span<const std::string> names) const {
    return collect_family_ids(names, collection_);
}

// Fills mono_fallbacks_ on its first call on either path, so callers may dereference it
// afterwards. An empty result counts as filled, and the search isn't made again.
void TextSystem::load_mono_fallbacks() {
    if (mono_fallbacks_)
        return;
    if (profile_ == FontProfile::FilePatterns) {
        load_files(patterns_files(std::array{"sfnsmono"sv, "menlo"sv}), 12);
        mono_fallbacks_ = known(std::vector<std::string>{".SF NS Mono", "Menlo"});
        return;
    }
    std::vector<std::string> names;
    for (FamilyId id : load_files(paths_of(fc::fonts_for("monospace", "", std::array{U'a'})), 12)) {
        const std::string& n = collection_.family_name(id);
        if (std::find(names.begin(), names.end(), n) == names.end())
            names.push_back(n);
    }
    mono_fallbacks_ = std::move(names);
}

// Works in two passes: the first notes which scripts the text holds and whether it needs math, and
// the second loads each of them once however many of its characters appear. stack_names includes
// math families only once they are loaded, so this has to run before a stack is made for such a
// text.
void TextSystem::load_fallbacks(std::string_view text) {
    if (!has_non_ascii(text))
        return;
    const auto& rows = script_rows();
    bool wants_math = false;
    std::uint64_t wanted = 0;
    for_each_code_point(text, [&](char32_t c) {
        if (c < 0x80)
            return;
        // Scripts already loaded are skipped before their ranges are searched.
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (!(loaded_scripts_ & (1u << r)) && in_ranges(c, rows[r].ranges))
                wanted |= 1u << r;
        if (!math_families_ && in_ranges(c, MATH_RANGES))
            wants_math = true;
    });
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (!(wanted & (1u << r)))
            continue;
        // Set before the search and whatever it finds, so a script without a font on this system
        // isn't searched for with every text.
        loaded_scripts_ |= 1u << r;
        const ScriptRow& row = rows[r];
        // The probe is a character a little way into the script's first range. Hebrew needs a
        // bigger step: 0x0590 + 0x40 is 0x05D0, its first letter, while 0x05A0 is only an accent.
        // Thai gives 0x0E00 + 0x10, which is 0x0E10.
        std::vector<std::string> files;
        if (profile_ == FontProfile::FilePatterns)
            files = patterns_files(row.patterns);
        else
            files = paths_of(fc::fonts_for(
                "sans-serif", row.lang,
                std::array{static_cast<char32_t>(row.ranges.front().lo + (r == 0 ? 0x40u : 0x10u))}));
        const std::vector<FamilyId> ids = load_files(files, 4);
        if (!ids.empty())
            collection_.append_fallbacks(row.tag, ids);
    }
    if (wants_math) {
        if (profile_ == FontProfile::FilePatterns) {
            for (const std::string& p : patterns_files(std::array{"stixtwomath"sv}))
                collection_.register_file(p);
            math_families_ = known(std::vector<std::string>{"STIX Two Math"});
        } else {
            // Asks with a sum sign and a bold mathematical A, and takes the families of the first
            // file only. With no match the list is set but empty, which also ends further
            // searches.
            std::vector<std::string> names;
            for (FamilyId id :
                 load_files(paths_of(fc::fonts_for("math", "", std::array{U'\u2211', U'\U0001D400'})), 1))
                names.push_back(collection_.family_name(id));
            math_families_ = std::move(names);
        }
    }
}

// A named entry is passed on whether or not it is registered, while a generic gives only
// registered families. A name met twice keeps its first place.
std::vector<std::string> TextSystem::expand(std::span<const families::FamilyEntry> entries) const {
    std::vector<std::string> out;
    auto push = [&](const std::string& n) {
        if (std::find(out.begin(), out.end(), n) == out.end())
            out.push_back(n);
    };
    for (const auto& e : entries) {
        if (!e.is_generic) {
            push(e.name);
            continue;
        }
        // A generic names the registered families in the configuration's order.
        for (const std::string& n : fc::generic_order(families::generic_name(e.generic)))
            if (collection_.family_id(n))
                push(n);
    }
    return out;
}

// The monospace families have to be loaded before the list is resolved, because they are handed to
// resolve_family_list. wants_system_mono_ makes that happen even for a list that doesn't name
// ui-monospace itself.
std::vector<families::FamilyEntry> TextSystem::parsed(std::string_view list) {
    if (wants_system_mono_ || families::names_ui_monospace(list))
        load_mono_fallbacks();
    const std::vector<std::string> mono = mono_fallbacks_.value_or(std::vector<std::string>{});
    return families::resolve_family_list(list, mono, families_.sans);
}

// Puts the most specific families first: the named or system monospace ones, then the chosen list,
// then the system families, then math. A named font goes on with the sans list, not the monospace
// one.
std::vector<std::string> TextSystem::stack_names(TextStyle::Font font, std::string_view named) {
    using Font = TextStyle::Font;
    std::vector<families::FamilyEntry> entries;
    if (font == Font::Named)
        entries.push_back(families::FamilyEntry::named(std::string(named)));
    if (font == Font::SystemMono) {
        load_mono_fallbacks();
        for (const std::string& n : *mono_fallbacks_)
            entries.push_back(families::FamilyEntry::named(n));
    }
    const auto list =
        parsed(font == Font::Mono || font == Font::SystemMono ? families_.mono : families_.sans);
    entries.insert(entries.end(), list.begin(), list.end());
    std::vector<std::string> out = expand(entries);
    for (const std::string& n : system_families_)
        if (std::find(out.begin(), out.end(), n) == out.end())
            out.push_back(n);
    if (math_families_)
        for (const std::string& n : *math_families_)
            if (std::find(out.begin(), out.end(), n) == out.end())
                out.push_back(n);
    return out;
}

std::vector<std::string> TextSystem::mono_stack_names() { return stack_names(TextStyle::Font::Mono); }

// Names that aren't registered drop out here, so the ids may be fewer than the names.
paragraph::Stack TextSystem::stack_ids(const std::vector<std::string>& names) const {
    auto ids = std::make_shared<std::vector<FamilyId>>();
    for (const std::string& n : names)
        if (auto id = collection_.family_id(n))
            ids->push_back(*id);
    return ids;
}

std::optional<font_collection::Choice> TextSystem::resolved_font(const TextStyle& style, TextStyle::Font font,
                                                                 float weight, bool italic) {
    // The family goes into the key only for a named font; for the other kinds style.family has no
    // effect, and leaving it out lets styles share an entry.
    FontKey key{static_cast<std::uint8_t>(font),
                font == TextStyle::Font::Named ? style.family : std::string(), weight, italic};
    if (auto it = resolved_fonts_.find(key); it != resolved_fonts_.end())
        return it->second;
    std::vector<families::FamilyEntry> entries;
    if (font == TextStyle::Font::Named)
        entries.push_back(families::FamilyEntry::named(style.family));
    if (font == TextStyle::Font::SystemMono) {
        load_mono_fallbacks();
        for (const std::string& n : *mono_fallbacks_)
            entries.push_back(families::FamilyEntry::named(n));
    }
    const auto list =
        parsed(font == TextStyle::Font::Mono || font == TextStyle::Font::SystemMono ? families_.mono
                                                                                    : families_.sans);
    entries.insert(entries.end(), list.begin(), list.end());
    // Only the style's own font and the chosen list are tried here, not the system and math
    // families that stack_names adds. An empty choice is cached too, until set_families clears it.
    const auto choice = collection_.first_available(expand(entries), weight, italic);
    resolved_fonts_.emplace(std::move(key), choice);
    return choice;
}

std::shared_ptr<const std::vector<settings::Variation>>
TextSystem::axis_settings(const TextStyle& style, TextStyle::Font font, float weight, bool italic) {
    FontKey key{static_cast<std::uint8_t>(font),
                font == TextStyle::Font::Named ? style.family : std::string(), weight, italic};
    if (auto it = axis_settings_.find(key); it != axis_settings_.end())
        return it->second;
    const auto choice = resolved_font(style, font, weight, italic);
    // Without a font the list is empty rather than null, so a caller may read it without a check.
    // Callers with the same key share one list.
    auto list = std::make_shared<const std::vector<settings::Variation>>(
        choice ? hidden_axes::hidden_axis_settings(choice->face->face, weight)
               : std::vector<settings::Variation>{});
    axis_settings_.emplace(std::move(key), list);
    return list;
}

const trak::TrakTable* TextSystem::tracking_table(const font_collection::Face& face) {
    auto it = trak_tables_.find(&face);
    if (it == trak_tables_.end()) {
        // Each reference taken here is given back below, but only after the parse, since data
        // points into the blob. Of the STAT table only its presence is used, seen from a length
        // above 0.
        hb_blob_t* blob = hb_face_reference_table(face.face, HB_TAG('t', 'r', 'a', 'k'));
        hb_blob_t* stat = hb_face_reference_table(face.face, HB_TAG('S', 'T', 'A', 'T'));
        unsigned len = 0;
        const char* data = hb_blob_get_data(blob, &len);
        auto table = trak::parse({reinterpret_cast<const std::uint8_t*>(data), len},
                                 hb_blob_get_length(stat) > 0, face.upem);
        hb_blob_destroy(blob);
        hb_blob_destroy(stat);
        // A face without a usable table is remembered as well, so its tables are read once and
        // later calls return null straight away.
        it = trak_tables_.emplace(&face, std::move(table)).first;
    }
    return it->second ? &*it->second : nullptr;
}

} // namespace quarn::text::text_system
