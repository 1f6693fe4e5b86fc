#pragma once
// System materials: regions behind a transparent window's drawn content that the desktop
// blurs. On X11 every shown slot becomes rectangles of the window's blur-behind region (a
// compositor such as KWin blurs them; elsewhere they are plain translucency). Slots persist
// across frames, matched by region id, so a region keeps its slot, and the region is written
// only when it changes.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quarn/quarn/system_material/spans.hpp"

namespace quarn::system_material {

enum class MaterialMode : std::uint8_t { Default = 0, Legacy = 1, Unsynced = 2, Off = 3 };

// QUARN_SYSTEM_MATERIAL's value, trimmed of white space and compared exactly.
MaterialMode mode_from(std::optional<std::string_view> value);
MaterialMode mode_from_env();

// One region of a frame, in pixels from the window's top-left.
struct MaterialRequest {
    float x = 0, y = 0, width = 0, height = 0;
    std::uint64_t id = 0; // stable per region
    float radius = 0, opacity = 1;
    bool legacy = false;     // the older visual-effect look even where glass exists
    bool continuous = false; // continuous corner curve
};

enum class SlotKind : std::uint8_t { Glass = 0, VisualEffect = 1 };

// One region the window shows, in points; a hidden slot waits for reuse.
struct MaterialSlot {
    std::optional<std::uint64_t> id;
    bool shown = false;
    double alpha = 0, x = 0, y = 0, width = 0, height = 0, radius = 0;
    std::uint8_t continuous = 2; // 2 until first laid out
    SlotKind kind = SlotKind::Glass;
    Span pixels;            // where the shown slot lies on the window, for the region
    float pixel_radius = 0; // its corner radius in pixels
};

// A region's one corner radius from its four: max(0, min(largest of 0 and the four, half the
// smaller side)).
float clamp_radius(float a, float b, float c, float d, float width, float height);

// At most this many regions get a slot each frame.
inline constexpr std::size_t MAX_SLOTS = 4;

class Materials {
  public:
    explicit Materials(MaterialMode mode);

    MaterialMode mode() const { return mode_; }
    bool active() const { return active_; }

    struct Update {
        bool activated = false;   // the materials became active in this call
        std::optional<bool> vote; // the materials' present-with-transaction vote, when it changes
    };
    // After a frame is built: `wanted` when the window draws transparent, `has_regions` when the
    // frame reserves material regions, `attached` when the window and its surface exist.
    Update update(bool wanted, bool has_regions, bool attached);

    // Reconciles the slots with a frame's requests; true when the blur-behind region changed
    // and must be written.
    bool sync(std::span<const MaterialRequest> requests, float scale);

    const std::vector<MaterialSlot>& slots() const { return slots_; }
    // The shown slots' pixels, rounded corners as spans, in slot order.
    const std::vector<Span>& region() const { return region_; }

  private:
    MaterialMode mode_;
    bool active_ = false;
    bool vote_ = false;
    bool attached_ = false; // the window was there once; hiding slots still needs it
    std::vector<MaterialSlot> slots_;
    std::vector<Span> region_;
    std::vector<Span> scratch_;
    std::vector<std::int32_t> serving_; // per request, the slot serving it (-1 none)
    std::vector<bool> taken_;           // per slot, serving a request this frame
};

} // namespace quarn::system_material
