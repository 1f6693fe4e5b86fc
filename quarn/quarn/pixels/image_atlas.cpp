/*
 * Packs RGBA images into pages held in memory, tracks which rows of each page changed, and works
 * out how an image maps into a rect. Both ways in, `Pixels` and shared buffers, are reduced to a
 * key, a version and a byte pointer; `place_bytes` then finds or makes a slot and copies only when
 * the slot's version differs. Pages fill by shelves, left to right and then down. Placing or
 * keeping marks a page as used, and `end_frame` evicts by those marks, so it must run after the
 * frame's placements. `fit` uses no atlas state.
 */
#include "quarn/quarn/pixels/image_atlas.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quarn::pixels {

namespace {

bool is_standard(std::uint32_t w, std::uint32_t h) { return w <= IMAGE_PAGE && h <= IMAGE_PAGE; }

ImagePage new_page(std::uint32_t w, std::uint32_t h) {
    ImagePage p;
    p.width = w;
    p.height = h;
    p.bytes.assign(std::size_t{w} * h * 4, 0);
    return p;
}

} // namespace

// Reserves the space as well as finding it, so a returned corner must be used. On a 1024 page with
// a 600 × 600 image at its corner, a second one passes the right edge (600 + 600), which moves the
// cursor to x 0, y 600; it passes the bottom too, so the page refuses it.
std::optional<std::pair<std::uint32_t, std::uint32_t>> ImageAtlas::fit_on(ImagePage& page, std::uint32_t w,
                                                                          std::uint32_t h) const {
    if (w > page.width || h > page.height)
        return std::nullopt;
    std::uint32_t x = page.shelf_x;
    if (page.shelf_x + w > page.width) {
        // The shelf stays closed even when the image does not fit below it either.
        page.shelf_y += page.shelf_height;
        page.shelf_x = 0;
        page.shelf_height = 0;
        x = 0;
    }
    if (page.shelf_y + h > page.height)
        return std::nullopt;
    std::uint32_t y = page.shelf_y;
    page.shelf_x = x + w;
    // The shelf is as high as its tallest image, so the next shelf starts clear of all of them.
    page.shelf_height = std::max(page.shelf_height, h);
    return std::pair{x, y};
}

// The lambda, copy included, runs under the image's mutex, so a `set` on another thread can't free
// `src` or part the version from its bytes. Nothing inside may call `size()` or `version()`, which
// lock the same non-recursive mutex; `id()` takes no lock.
std::optional<AtlasPlacement> ImageAtlas::place(const Pixels& image, float drawn_w, float drawn_h) {
    return image.with_state([&](const PixelState& s) -> std::optional<AtlasPlacement> {
        if (s.width < 1 || s.width > MAX_IMAGE_SIDE || s.height < 1 || s.height > MAX_IMAGE_SIDE)
            return std::nullopt;

        // The smallest mip level still at least as large as the drawn size on both axes.
        std::uint64_t level = 0;
        const std::uint8_t* src = s.rgba.data();
        std::uint32_t w = s.width, h = s.height;
        if (s.mips && !s.mips->empty()) {
            const auto& levels = *s.mips;
            float cw = std::clamp(drawn_w, 1.0f, static_cast<float>(s.width));
            float ch = std::clamp(drawn_h, 1.0f, static_cast<float>(s.height));
            // NaN compares false with both bounds, so it comes through the clamp unchanged and has
            // to be replaced here.
            if (!(cw == cw))
                cw = 1.0f;
            if (!(ch == ch))
                ch = 1.0f;
            // Looks one level ahead and relies on sizes falling along the chain. A 512 chain drawn
            // at 10 steps to level 5 (16 px) and stops there, as level 6 is 8 px.
            while (level + 1 < levels.size() && static_cast<float>(levels[level + 1].width) >= cw &&
                   static_cast<float>(levels[level + 1].height) >= ch)
                ++level;
            src = levels[level].rgba.data();
            w = levels[level].width;
            h = levels[level].height;
            // `set_mips` checks nothing, so a level whose byte count disagrees with its size is
            // refused before the row copy could read past its end.
            if (w < 1 || h < 1 || levels[level].rgba.size() != std::size_t{w} * h * 4)
                return std::nullopt;
        }

        // With the level in the key, one image drawn at two sizes can hold two slots, each with
        // its own copied version.
        return place_bytes(Key{image.id(), level}, s.version, w, h, src, s.mips != nullptr);
    });
}

// Tries in turn the key's present slot, room on a page, an idle standard page and a new page.
// `src` must hold h packed rows of w × 4 bytes.
std::optional<AtlasPlacement> ImageAtlas::place_bytes(Key key, std::uint64_t version, std::uint32_t w,
                                                      std::uint32_t h, const std::uint8_t* src,
                                                      bool has_mips) {
    auto found = slots_.find(key);
    if (found != slots_.end() && (found->second.width != w || found->second.height != h)) {
        slots_.erase(found); // its space stays taken until the page is reset
        found = slots_.end();
    }
    if (found == slots_.end()) {
        bool standard = is_standard(w, h);
        std::optional<ImageSlot> slot;
        for (std::size_t i = 0; i < pages_.size() && !slot; ++i) {
            ImagePage& page = pages_[i];
            // A page freed in the middle of the list is refilled at its old index, so the slots of
            // later pages still point right.
            if (page.bytes.empty()) {
                page = standard ? new_page(IMAGE_PAGE, IMAGE_PAGE) : new_page(w, h);
            }
            if (auto at = fit_on(page, w, h))
                slot = ImageSlot{i, 0, at->first, at->second, w, h};
        }
        // After `end_frame` only a standard page 0 can hold placements without having been
        // painted, so that is what gets reclaimed here. A page with empty shelves is skipped
        // because the loop above already offered it.
        if (!slot && standard) {
            for (std::size_t i = 0; i < pages_.size(); ++i) {
                ImagePage& page = pages_[i];
                if (!page.standard() || page.used_this || page.used_last ||
                    page.shelf_y + page.shelf_height == 0)
                    continue;
                // Old placements must go before the area is handed out again, or their keys would
                // still find slots that now show another image.
                std::erase_if(slots_, [&](const auto& e) { return e.second.page == i; });
                page.shelf_x = w;
                page.shelf_y = 0;
                page.shelf_height = h;
                slot = ImageSlot{i, 0, 0, 0, w, h};
                break;
            }
        }
        if (!slot) {
            ImagePage page = standard ? new_page(IMAGE_PAGE, IMAGE_PAGE) : new_page(w, h);
            page.shelf_x = w;
            page.shelf_height = h;
            pages_.push_back(std::move(page));
            slot = ImageSlot{pages_.size() - 1, 0, 0, 0, w, h};
        }
        found = slots_.emplace(key, *slot).first;
    }

    ImageSlot& slot = found->second;
    // Taken only after the search, since adding a page may move the whole vector.
    ImagePage& page = pages_[slot.page];
    page.used_this = true;
    // A new slot has version 0, while content that gets this far has at least 1, so the first
    // placement copies.
    if (slot.version != version) {
        slot.version = version;
        std::size_t row = std::size_t{w} * 4;
        for (std::uint32_t i = 0; i < h; ++i)
            std::memcpy(page.bytes.data() + ((std::size_t{slot.y} + i) * page.width + slot.x) * 4,
                        src + i * row, row);
        // One band covers the whole page: changes to rows 0 to 4 and 500 to 600 are merged into 0
        // to 600.
        if (page.dirty) {
            page.dirty_start = std::min(page.dirty_start, slot.y);
            page.dirty_end = std::max(page.dirty_end, slot.y + h);
        } else {
            page.dirty_start = slot.y;
            page.dirty_end = slot.y + h;
        }
        page.dirty = true;
    }
    return AtlasPlacement{slot.x, slot.y, w, h, slot.page, has_mips};
}

std::optional<AtlasPlacement> ImageAtlas::place_shared(const std::shared_ptr<const void>& owner,
                                                       std::uint32_t width, std::uint32_t height,
                                                       const std::uint8_t* rgba) {
    if (!owner || !rgba || width < 1 || width > MAX_IMAGE_SIDE || height < 1 || height > MAX_IMAGE_SIDE)
        return std::nullopt;
    // Ids of shared images count down from the top, so they never meet a `Pixels` id; an
    // address reused by a new image gets a new id.
    Shared& entry = shared_[owner.get()];
    // Id 0 marks an entry just made by the lookup. An expired or different owner means the address
    // now belongs to another image, which must not find the old slot.
    if (entry.id == 0 || entry.owner.expired() || entry.owner.lock() != owner) {
        entry.owner = owner;
        entry.id = next_shared_--;
    }
    return place_bytes(Key{entry.id, 0}, 1, width, height, rgba, false);
}

void ImageAtlas::keep(std::uint64_t page) {
    if (page < pages_.size())
        pages_[page].used_this = true;
}

// The order matters: slots of unpainted pages go first, then the survivors show which pages are
// still referred to, and only then are pages reset and cut.
void ImageAtlas::end_frame() {
    bool keep_first = !pages_.empty() && pages_[0].standard();
    std::erase_if(slots_, [&](const auto& e) {
        return !pages_[e.second.page].used_this && !(keep_first && e.second.page == 0);
    });
    std::vector<bool> referred(pages_.size(), false);
    std::size_t used_end = 0;
    for (const auto& [key, slot] : slots_) {
        referred[slot.page] = true;
        used_end = std::max<std::size_t>(used_end, slot.page + 1);
    }
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        ImagePage& page = pages_[i];
        page.used_last = page.used_this;
        page.used_this = false;
        // Resetting the shelves opens the whole page again. Standard pages keep their bytes for
        // reuse; for others the swap returns the memory, which `clear()` would not.
        if (!referred[i]) {
            page.shelf_x = page.shelf_y = page.shelf_height = 0;
            page.dirty = false;
            if (!page.standard())
                std::vector<std::uint8_t>().swap(page.bytes);
        }
    }
    // Slots store page indexes, so only the tail can be cut: with page 2 alone in use, all three
    // entries stay.
    pages_.resize(used_end);
    std::erase_if(shared_, [](const auto& e) { return e.second.owner.expired(); });
}

void ImageAtlas::clear_dirty(std::size_t page) {
    if (page < pages_.size())
        pages_[page].dirty = false;
}

Fitted fit(Fit mode, float x, float y, float w, float h, std::uint32_t iw, std::uint32_t ih) {
    Fitted out{x, y, w, h, 0, 0, 1, 1};
    // Also keeps zero out of the divisions below.
    if (mode == Fit::Stretch || iw == 0 || ih == 0 || w <= 0 || h <= 0)
        return out;
    float fw = static_cast<float>(iw), fh = static_cast<float>(ih);
    // Keeps the rect and crops the texture. For a 200 × 100 image in a 100 × 100 rect, k is 1 and
    // ox 0.5, so u runs from 0.25 to 0.75.
    if (mode == Fit::Cover) {
        float k = std::max(w / fw, h / fh);
        float ox = w / (fw * k), oy = h / (fh * k);
        out.u0 = (1 - ox) / 2;
        out.v0 = (1 - oy) / 2;
        out.u1 = (1 + ox) / 2;
        out.v1 = (1 + oy) / 2;
        return out;
    }
    // Keeps the whole texture and shrinks the rect. For a 3 × 1000 image in 100 × 50, k is 0.05;
    // the width 0.15 rounds to 0 and is raised to 1, and x moves by 49.5 rounded to 50.
    float k = std::min(w / fw, h / fh);
    // Rounded half away from zero; at least one pixel, never past the rect.
    float sw = std::min(std::max(std::round(fw * k), 1.0f), w);
    float sh = std::min(std::max(std::round(fh * k), 1.0f), h);
    out.x = x + std::round((w - sw) / 2);
    out.y = y + std::round((h - sh) / 2);
    out.w = sw;
    out.h = sh;
    return out;
}

} // namespace quarn::pixels
