/*
 * Loads font faces through HarfBuzz, files them under lower-cased family names and picks the
 * nearest face for a request. Registration wraps the bytes in a blob, and add_blob turns its
 * usable faces into Face records; family ids and face numbers are positions in vectors that only
 * grow, so they stay valid. Lookups go from a name to an id to a scored choice. Each Face also
 * keeps results made on first use (ASCII coverage, shaping fonts, composition verdicts), which its
 * mutex guards.
 */
#include "quarn/quarn/text/font_collection.hpp"

#include <hb-aat.h>
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "quarn/quarn/text/gsub_reach.hpp"

namespace quarn::text::font_collection {

namespace {

// Folds ASCII letters only and leaves other bytes alone, so UTF-8 names stay intact. Registration
// and lookup must both use this folding, or names would stop matching.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Asks for the length first, in English and then in any language, and fetches the text in the same
// order so that both passes read the same entry. The buffer has one byte more for the terminator
// HarfBuzz writes; the final resize cuts it off.
std::string name_of(hb_face_t* face, hb_ot_name_id_t id) {
    unsigned len = 0;
    len = hb_ot_name_get_utf8(face, id, hb_language_from_string("en", -1), &len, nullptr);
    if (len == 0)
        len = hb_ot_name_get_utf8(face, id, HB_LANGUAGE_INVALID, &len, nullptr);
    if (len == 0)
        return {};
    std::string out(len + 1, '\0');
    unsigned cap = len + 1;
    if (hb_ot_name_get_utf8(face, id, hb_language_from_string("en", -1), &cap, out.data()) == 0) {
        cap = len + 1;
        hb_ot_name_get_utf8(face, id, HB_LANGUAGE_INVALID, &cap, out.data());
    }
    out.resize(cap);
    return out;
}

// How far a face is from the requested weight under CSS font matching: smaller is better.
float weight_distance(const Face& f, float want) {
    if (want >= f.weight_min && want <= f.weight_max)
        return 0.0f;
    // The end of the face's range nearest to the wanted weight stands for the whole face.
    const float w = want < f.weight_min ? f.weight_min : f.weight_max;
    // The 1000 and 2000 steps rank directions before distances. For 450, a face at 500 scores 50,
    // one at 400 scores 1050 and one at 700 scores 2250: heavier up to 500 first, then lighter,
    // then heavier still.
    if (want >= 400.0f && want <= 500.0f) {
        if (w > want && w <= 500.0f)
            return w - want;
        if (w < want)
            return 1000.0f + (want - w);
        return 2000.0f + (w - want);
    }
    // Below 400 lighter faces come first, above 500 heavier ones. For 300, a 200 face scores 100
    // and a 400 face 1100.
    if (want < 400.0f)
        return w < want ? want - w : 1000.0f + (w - want);
    return w > want ? w - want : 1000.0f + (want - w);
}

} // namespace

// Relaxed order is enough because callers need distinct numbers, not ordering with other memory.
// Counting starts at 1.
std::uint64_t next_blob_id() {
    static std::atomic<std::uint64_t> counter{1};
    return counter.fetch_add(1, std::memory_order_relaxed);
}

// Glyph 0 is the missing glyph, so a character mapped to it counts as absent.
bool Face::cmap_has(char32_t c) const {
    hb_codepoint_t g = 0;
    return hb_font_get_nominal_glyph(font, c, &g) && g != 0;
}

void Face::find_ascii_coverage() const {
    const std::lock_guard lock(mutex_);
    // Another thread may have finished while this one waited for the mutex. The mutex already
    // orders this load; the release store below is what lets readers without the lock see the
    // complete table.
    if (ascii_ready_.load(std::memory_order_relaxed))
        return;
    // Two 64-bit words hold the 128 characters: 'A' is 65, so it sets bit 1 of word 1.
    for (char32_t c = 0; c < 0x80; ++c)
        if (cmap_has(c))
            ascii_[c >> 6] |= std::uint64_t{1} << (c & 63);
    ascii_ready_.store(true, std::memory_order_release);
}

// Frees only the shaping fonts. The collection's destructor releases `font` and `face`.
Face::~Face() {
    for (const ShapingFont& f : shaping_fonts_)
        hb_font_destroy(f.font);
}

// The lock is held through creation, so two threads asking for the same settings get one font.
// Axis values are compared in order; the same axes listed differently make a second font. Growth
// of the vector is harmless to callers, who hold the HarfBuzz pointer and not the element.
hb_font_t* Face::shaping_font(int scale26, std::span<const settings::Variation> axes, bool slant) const {
    const std::lock_guard lock(mutex_);
    for (const ShapingFont& f : shaping_fonts_)
        if (f.scale26 == scale26 && f.slant == slant && std::ranges::equal(f.axes, axes))
            return f.font;
    hb_font_t* font = hb_font_create(face);
    // In 26.6 fixed point 16 px is 1024.
    hb_font_set_scale(font, scale26, scale26);
    if (!axes.empty()) {
        std::vector<hb_variation_t> vars;
        vars.reserve(axes.size());
        for (const settings::Variation& a : axes)
            vars.push_back({a.tag, a.value});
        hb_font_set_variations(font, vars.data(), static_cast<unsigned>(vars.size()));
    }
    if (slant)
        hb_font_set_synthetic_slant(font, 0.2f);
    // Setters have no effect on an immutable font, so this has to follow all the set-up above.
    hb_font_make_immutable(font);
    shaping_fonts_.push_back({scale26, slant, {axes.begin(), axes.end()}, font});
    return font;
}

// Builds the shaping plan twice, with `ccmp` as requested and with it switched off, and takes the
// substitution lookups that only the first one has. The verdict is true when those lookups exist
// and none can be reached from the glyphs ASCII text can produce. A false verdict is also stored,
// so each combination is worked out once.
bool Face::composition_idle(std::uint32_t script, std::span<const hb_feature_t> features) const {
    auto same_features = [&](const std::vector<std::uint32_t>& key) {
        // Keys hold four numbers per feature, so two features need exactly eight. Order counts
        // here too.
        if (key.size() != features.size() * 4)
            return false;
        for (std::size_t i = 0; i < features.size(); ++i) {
            const hb_feature_t& f = features[i];
            if (key[4 * i] != f.tag || key[4 * i + 1] != f.value || key[4 * i + 2] != f.start ||
                key[4 * i + 3] != f.end)
                return false;
        }
        return true;
    };
    const std::lock_guard lock(mutex_);
    for (const CompositionVerdict& v : composition_)
        if (v.script == script && same_features(v.features))
            return v.idle;
    std::vector<std::uint32_t> key;
    for (const hb_feature_t& f : features)
        key.insert(key.end(), {f.tag, f.value, f.start, f.end});
    // A variable font may swap lookups by axis values, and a font with AAT substitutions may be
    // shaped by those instead: neither is read here.
    if (hb_ot_var_has_data(face) || hb_aat_layout_has_substitution(face)) {
        composition_.push_back({script, std::move(key), false});
        return false;
    }

    hb_segment_properties_t props = HB_SEGMENT_PROPERTIES_DEFAULT;
    props.direction = HB_DIRECTION_LTR;
    props.script = static_cast<hb_script_t>(script);
    props.language = hb_language_get_default();
    std::vector<hb_feature_t> without(features.begin(), features.end());
    // Appended last because a later setting for the same tag wins over an earlier one, including a
    // request by the caller.
    without.push_back({HB_TAG('c', 'c', 'm', 'p'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
    hb_shape_plan_t* with_plan = hb_shape_plan_create_cached(face, &props, features.data(),
                                                             static_cast<unsigned>(features.size()), nullptr);
    hb_shape_plan_t* without_plan = hb_shape_plan_create_cached(
        face, &props, without.data(), static_cast<unsigned>(without.size()), nullptr);
    hb_set_t* all = hb_set_create();
    hb_set_t* kept = hb_set_create();
    hb_ot_shape_plan_collect_lookups(with_plan, HB_OT_TAG_GSUB, all);
    hb_ot_shape_plan_collect_lookups(without_plan, HB_OT_TAG_GSUB, kept);
    // A lookup that another feature also uses stays in `kept` and so drops out here: with lookups
    // 1, 2, 5 in `all` and 2, 5 in `kept`, only 1 is left to test.
    hb_set_t* left_out = hb_set_copy(all);
    hb_set_subtract(left_out, kept);
    // Every glyph ASCII text can come to: the characters' glyphs, the missing glyph, and all
    // that the plan's substitutions can make of them.
    hb_set_t* glyphs = hb_set_create();
    hb_set_add(glyphs, 0);
    for (char32_t c = 0; c < 0x80; ++c) {
        hb_codepoint_t g = 0;
        if (hb_font_get_nominal_glyph(font, c, &g))
            hb_set_add(glyphs, g);
    }
    // The closure runs over all lookups, since a glyph made by one substitution may be the input
    // of another.
    hb_ot_layout_lookups_substitute_closure(face, all, glyphs);
    const bool idle = !hb_set_is_empty(left_out) && gsub_reach::out_of_reach(face, left_out, glyphs);
    for (hb_set_t* set : {all, kept, left_out, glyphs})
        hb_set_destroy(set);
    hb_shape_plan_destroy(with_plan);
    hb_shape_plan_destroy(without_plan);
    composition_.push_back({script, std::move(key), idle});
    return idle;
}

// The loop drops the collection's own references. Shaping fonts go later, when the faces_ vector
// is destroyed; HarfBuzz counts references, so each font keeps its face alive until then.
FontCollection::~FontCollection() {
    for (auto& f : faces_) {
        hb_font_destroy(f->font);
        hb_face_destroy(f->face);
    }
    for (hb_blob_t* b : blobs_)
        hb_blob_destroy(b);
}

std::vector<FamilyId> FontCollection::register_data(std::span<const std::uint8_t> data,
                                                    std::uint64_t blob_id) {
    // Read-only mode makes no copy, and without a destroy callback the bytes remain the caller's
    // to free.
    hb_blob_t* blob =
        hb_blob_create(reinterpret_cast<const char*>(data.data()), static_cast<unsigned>(data.size()),
                       HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    return add_blob(blob, blob_id);
}

std::vector<FamilyId> FontCollection::register_file(const std::string& path) {
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
    if (!blob)
        return {};
    return add_blob(blob, next_blob_id());
}

// Takes over the blob reference and keeps it until the collection is destroyed, even when no face
// was usable. Faces without glyphs, units per em or a family name are skipped, but `index` still
// counts them, as it is the position in the file.
std::vector<FamilyId> FontCollection::add_blob(hb_blob_t* blob, std::uint64_t blob_id) {
    const std::size_t families_before = families_.size();
    const unsigned count = hb_face_count(blob);
    for (unsigned i = 0; i < count; ++i) {
        hb_face_t* face = hb_face_create(blob, i);
        const unsigned upem = hb_face_get_upem(face);
        if (hb_face_get_glyph_count(face) == 0 || upem == 0) {
            hb_face_destroy(face);
            continue;
        }
        auto f = std::make_unique<Face>();
        f->face = face;
        f->blob_id = blob_id;
        f->index = i;
        f->upem = static_cast<float>(upem);
        std::string typographic = name_of(face, HB_OT_NAME_ID_TYPOGRAPHIC_FAMILY);
        std::string legacy = name_of(face, HB_OT_NAME_ID_FONT_FAMILY);
        f->family = typographic.empty() ? legacy : typographic;
        if (f->family.empty()) {
            hb_face_destroy(face);
            f->face = nullptr;
            continue;
        }
        f->font = hb_font_create(face);
        f->weight = hb_style_get_value(f->font, HB_STYLE_TAG_WEIGHT);
        f->italic = hb_style_get_value(f->font, HB_STYLE_TAG_ITALIC) > 0.5f;
        // A static face has a range of one weight; a weight axis widens it below.
        f->weight_min = f->weight_max = f->weight;
        hb_ot_var_axis_info_t axis;
        if (hb_ot_var_find_axis_info(face, HB_OT_TAG_VAR_AXIS_WEIGHT, &axis)) {
            f->weight_min = axis.min_value;
            f->weight_max = axis.max_value;
        }
        f->color = hb_ot_color_has_png(face) || hb_ot_color_has_layers(face) || hb_ot_color_has_svg(face);
        const std::size_t index = faces_.size();
        faces_.push_back(std::move(f));
        // The face is filed under both names, so a light cut can be found as "Foo" and as "Foo
        // Light". When the names are equal, the search before push_back stops it from being listed
        // twice.
        for (const std::string& name : {typographic, legacy}) {
            if (name.empty())
                continue;
            // The candidate id is the position the next push_back fills, so the map and families_
            // must grow together.
            auto [it, added] = by_name_.try_emplace(lower(name), families_.size());
            if (added)
                families_.push_back({name, {}});
            // Taken only after the push_back above, which may move the families.
            auto& list = families_[it->second].faces;
            if (std::find(list.begin(), list.end(), index) == list.end())
                list.push_back(index);
        }
    }
    blobs_.push_back(blob);
    std::vector<FamilyId> out;
    for (std::size_t id = families_before; id < families_.size(); ++id)
        out.push_back(id);
    return out;
}

std::optional<FamilyId> FontCollection::family_id(std::string_view name) const {
    auto it = by_name_.find(lower(name));
    if (it == by_name_.end())
        return std::nullopt;
    return it->second;
}

std::vector<FamilyId> FontCollection::family_ids() const {
    std::vector<FamilyId> out(families_.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = i;
    return out;
}

// An id already listed keeps its earlier place, so repeated calls can only extend the order.
void FontCollection::append_fallbacks(std::string_view script, std::span<const FamilyId> ids) {
    auto& list = fallbacks_[std::string(script)];
    for (FamilyId id : ids)
        if (std::find(list.begin(), list.end(), id) == list.end())
            list.push_back(id);
}

// The span points into the stored list, so appending to the same script can invalidate it.
std::span<const FamilyId> FontCollection::fallbacks(std::string_view script) const {
    auto it = fallbacks_.find(std::string(script));
    if (it == fallbacks_.end())
        return {};
    return it->second;
}

std::optional<Choice> FontCollection::match(FamilyId id, float weight, bool italic) const {
    if (id >= families_.size() || families_[id].faces.empty())
        return std::nullopt;
    const Face* best = nullptr;
    float best_score = 0.0f;
    for (std::size_t i : families_[id].faces) {
        const Face& f = *faces_[i];
        // The style penalty outweighs the weight part: for italic 700, an upright 700 scores 10000
        // and loses to an italic 400 at 1300.
        const float score = (f.italic == italic ? 0.0f : 10000.0f) + weight_distance(f, weight);
        // The strict comparison gives a tie to the face registered first.
        if (!best || score < best_score) {
            best = &f;
            best_score = score;
        }
    }
    Choice c{best};
    c.synthetic_slant = italic && !best->italic;
    // For 700, a face reaching only 400 is emboldened (400 < 550), while one reaching 600 is used
    // as it is.
    c.synthetic_bold = weight >= 600.0f && best->weight_max < weight - 150.0f;
    return c;
}

// A name that is unknown or yields no face is passed over, and the search goes on down the stack.
std::optional<Choice> FontCollection::first_available(std::span<const std::string> stack, float weight,
                                                      bool italic) const {
    for (const std::string& name : stack)
        if (auto id = family_id(name))
            if (auto c = match(*id, weight, italic))
                return c;
    return std::nullopt;
}

} // namespace quarn::text::font_collection
