#pragma once
// The fonts a text system may use: faces registered from memory or from files, grouped into
// families by name, with per-script fallback lists and the choice of a face for a family
// stack, weight and style. Nothing here finds fonts on its own.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quarn/quarn/text/settings.hpp"

struct hb_blob_t;
struct hb_feature_t;
struct hb_face_t;
struct hb_font_t;

namespace quarn::text::font_collection {

using FamilyId = std::uint64_t;

struct Face {
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr; // unscaled, for character lookups and metrics
    std::uint64_t blob_id = 0; // the font data's identity
    unsigned index = 0;        // face index in a collection file
    std::string family;        // the typographic family name
    float weight = 400.0f;
    float weight_min = 400.0f; // the weight axis's range; equal to weight when static
    float weight_max = 400.0f;
    float upem = 1000.0f;
    bool italic = false;
    bool color = false;

    bool has_char(char32_t c) const {
        if (c < 0x80) {
            const auto& ascii = ascii_coverage();
            return (ascii[c >> 6] >> (c & 63)) & 1;
        }
        return cmap_has(c);
    }

    // A font set up for shaping at a size (26.6 fixed point), axis values and slant. It lives as
    // long as the face, so HarfBuzz's glyph and advance caches and its shape plans outlast one
    // build; a font is never changed once made, so shaping with it from any thread is safe.
    hb_font_t* shaping_font(int scale26, std::span<const settings::Variation> axes, bool slant) const;

    // Whether left-to-right ASCII text in a script (an ISO 15924 tag) shapes the same with these
    // features and without the face's glyph composition (`ccmp`) lookups: none of them can match
    // any glyph such text may come to. Found from the font's tables once per script and features.
    bool composition_idle(std::uint32_t script, std::span<const hb_feature_t> features) const;

    ~Face();

  private:
    bool cmap_has(char32_t c) const;
    // Which ASCII characters the face has, found on first use: English text asks for one per
    // character of every paragraph.
    const std::array<std::uint64_t, 2>& ascii_coverage() const {
        if (!ascii_ready_.load(std::memory_order_acquire))
            find_ascii_coverage();
        return ascii_;
    }
    void find_ascii_coverage() const;

    mutable std::array<std::uint64_t, 2> ascii_{};
    mutable std::atomic<bool> ascii_ready_{false};

    struct ShapingFont {
        int scale26 = 0;
        bool slant = false;
        std::vector<settings::Variation> axes;
        hb_font_t* font = nullptr;
    };
    struct CompositionVerdict {
        std::uint32_t script = 0;
        std::vector<std::uint32_t> features; // tag, value, start, end of each
        bool idle = false;
    };
    mutable std::mutex mutex_; // guards what is made on first use
    mutable std::vector<ShapingFont> shaping_fonts_;
    mutable std::vector<CompositionVerdict> composition_;
};

// A face chosen for a request, with what the face can't do drawn synthetically.
struct Choice {
    const Face* face = nullptr;
    bool synthetic_bold = false;
    bool synthetic_slant = false;
};

class FontCollection {
  public:
    FontCollection() = default;
    ~FontCollection();
    FontCollection(const FontCollection&) = delete;
    FontCollection& operator=(const FontCollection&) = delete;

    // Registers every face of the data (which must outlive the collection); returns the ids of
    // families that didn't exist before, ascending.
    std::vector<FamilyId> register_data(std::span<const std::uint8_t> data, std::uint64_t blob_id);
    // The same for a file; a file that can't be read or parsed adds nothing.
    std::vector<FamilyId> register_file(const std::string& path);

    std::optional<FamilyId> family_id(std::string_view name) const;
    const std::string& family_name(FamilyId id) const { return families_[id].name; }
    // Every family id, in the collection's order.
    std::vector<FamilyId> family_ids() const;

    void append_fallbacks(std::string_view script, std::span<const FamilyId> ids);
    std::span<const FamilyId> fallbacks(std::string_view script) const;

    // The face of a family nearest to a weight and style (CSS font matching), if any.
    std::optional<Choice> match(FamilyId id, float weight, bool italic) const;
    // The first family of the stack that the collection knows, matched as above.
    std::optional<Choice> first_available(std::span<const std::string> stack, float weight,
                                          bool italic) const;

    std::size_t face_count() const { return faces_.size(); }

  private:
    struct Family {
        std::string name;
        std::vector<std::size_t> faces;
    };
    std::vector<FamilyId> add_blob(hb_blob_t* blob, std::uint64_t blob_id);

    std::vector<std::unique_ptr<Face>> faces_;
    std::vector<Family> families_;
    std::unordered_map<std::string, FamilyId> by_name_; // lower-cased names
    std::unordered_map<std::string, std::vector<FamilyId>> fallbacks_;
    std::vector<hb_blob_t*> blobs_;
};

// A process-wide unique id for font data registered from memory or a file.
std::uint64_t next_blob_id();

} // namespace quarn::text::font_collection
