/*
 * Keeps rendered colour images in a numbered list, with a map from glyph key to number and
 * placement. Lookups and additions mark entries as used, and the trim at the start of a frame
 * drops unmarked ones when the total is too large. Trimming can change numbers, so they must be
 * looked up again afterwards.
 */
#include "quarn/quarn/text/color_glyphs.hpp"

#include <limits>

#include "base/check.hpp"
#include "base/hash.hpp"

namespace quarn::text::color_glyphs {

namespace {

// Widening before the first multiplication keeps the product from wrapping at 32 bits.
std::uint64_t bytes_of(const ColorImage& im) { return std::uint64_t{im.width} * im.height * 4; }

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

} // namespace

std::size_t ColorKeyHash::operator()(const ColorKey& k) const {
    base::SipHasher h;
    h.write_u64(k.font_id);
    h.write_u64(k.variation_key);
    h.write_u32(k.face_index);
    h.write_u32(k.glyph);
    h.write_u32(k.size_bits);
    return static_cast<std::size_t>(h.finish());
}

const ColorEntry* ColorGlyphs::use(const ColorKey& key) {
    auto it = map_.find(key);
    if (it == map_.end())
        return nullptr;
    it->second.used = true;
    return &it->second;
}

const ColorEntry& ColorGlyphs::add(const ColorKey& key, std::int32_t left, std::int32_t top,
                                   ColorImageRc image) {
    KESTRIN_ASSERT(image && image->rgba.size() == bytes_of(*image), "rgba must hold width * height pixels");
    total_ = add_sat(total_, bytes_of(*image));
    // The number is the list's size after the push below, so the first image gets 1 and 0 stays
    // free to mean none.
    const ColorEntry e{
        static_cast<std::uint32_t>(images_.size() + 1), left, top, image->width, image->height, true};
    images_.push_back(std::move(image));
    return map_.insert_or_assign(key, e).first->second;
}

void ColorGlyphs::trim() {
    if (total_ > TRIM_BYTES) {
        const std::size_t before = map_.size();
        std::erase_if(map_, [](const auto& e) { return !e.second.used; });
        // If nothing was idle, the list and its numbers stay as they are, even above the limit.
        if (map_.size() != before) {
            std::vector<ColorImageRc> kept;
            kept.reserve(map_.size());
            total_ = 0;
            // Survivors are numbered in the map's iteration order, not their old order: if 2 of
            // images 1 to 3 goes, the others become 1 and 2 either way round.
            for (auto& [key, e] : map_) {
                kept.push_back(std::move(images_[e.image - 1]));
                e.image = static_cast<std::uint32_t>(kept.size());
                total_ = add_sat(total_, bytes_of(*kept.back()));
            }
            images_ = std::move(kept);
        }
    }
    for (auto& [key, e] : map_)
        e.used = false;
}

const ColorImageRc& ColorGlyphs::image(std::uint32_t number) const {
    // Static because the function returns a reference, which must outlive the call.
    static const ColorImageRc none;
    return number >= 1 && number <= images_.size() ? images_[number - 1] : none;
}

} // namespace quarn::text::color_glyphs
