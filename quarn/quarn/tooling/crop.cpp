/*
 * Turns a crop request into a pixel rectangle and copies it out of a frame of four bytes per
 * pixel. resolve_key picks a node by key or path, pixel_rect scales its box from points to pixels
 * and clips it to the frame, and crop copies the rows. While a playground stage is present, the
 * search stays on it unless the whole window is asked for. The frame width given to resolve_key
 * and to crop must be the same, since crop finds each row by it.
 */
#include "quarn/quarn/tooling/crop.hpp"

#include <algorithm>
#include <cmath>

#include "base/check.hpp"

namespace quarn::tooling::crop {
namespace {

// "playground-stage-" and a decimal number that fits in 32 unsigned bits, '+' allowed first.
bool is_stage_key(const std::optional<std::string>& key) {
    constexpr std::string_view prefix = "playground-stage-";
    if (!key || !key->starts_with(prefix))
        return false;
    std::string_view n = std::string_view(*key).substr(prefix.size());
    if (n.starts_with('+'))
        n.remove_prefix(1);
    // The bare prefix, or the prefix with only a sign, names no stage.
    if (n.empty())
        return false;
    std::uint64_t v = 0;
    for (char c : n) {
        if (c < '0' || c > '9')
            return false;
        // v is at most 4294967295 before this step, so ten times it plus a digit still fits in 64
        // bits and the check below sees the true value.
        v = v * 10 + std::uint64_t(c - '0');
        if (v > UINT32_MAX)
            return false;
    }
    return true;
}

bool under_stage(std::span<const Node> nodes, std::size_t i) {
    // Starts at the node itself, so the stage counts as being on the stage. A parent index outside
    // the list ends the walk as a missing one does; the links must form no cycle.
    for (std::optional<std::size_t> at = i; at && *at < nodes.size(); at = nodes[*at].parent)
        if (is_stage_key(nodes[*at].key))
            return true;
    return false;
}

bool named(const Node& n, const std::string& text) { return (n.key && *n.key == text) || n.path == text; }

// The first element named `text` (on the stage when asked) that is not leaving; a leaving one
// only when no other has the name, so a replaced element loses to its replacement while one
// fading out can still be cut out of the frame.
const Node* first_named(std::span<const Node> nodes, const std::string& text, bool on_stage) {
    const Node* leaving = nullptr;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        if (!named(n, text) || (on_stage && !under_stage(nodes, i)))
            continue;
        if (!n.skip)
            return &n;
        if (!leaving)
            leaving = &n;
    }
    return leaving;
}

Rect found(const Node& n, const std::string& key, std::uint32_t w, std::uint32_t h, float scale) {
    auto r = pixel_rect(n, w, h, scale);
    // The return below reads r, so die has to end the run here.
    if (!r)
        args::die("--crop " + key + ": the element is empty or outside the frame");
    return *r;
}

} // namespace

std::optional<Rect> pixel_rect(const Node& n, std::uint32_t frame_w, std::uint32_t frame_h, float scale) {
    double s = scale;
    // Floor on the near edges and ceil on the far ones keep partly covered pixels: x 10.25 and
    // width 5 at scale 2 span 20.5 to 30.5, which gives left 20, right 31 and a width of 11. Left
    // needs no cap at the frame's width, because right has one and a box wholly beyond it then
    // fails left < right.
    double left = std::max(std::floor(double(n.x) * s), 0.0);
    double top = std::max(std::floor(double(n.y) * s), 0.0);
    double right = std::min(std::max(std::ceil((double(n.x) + n.w) * s), 0.0), double(frame_w));
    double bottom = std::min(std::max(std::ceil((double(n.y) + n.h) * s), 0.0), double(frame_h));
    // NaN fails these comparisons too.
    if (!(left < right) || !(top < bottom))
        return std::nullopt;
    return Rect{std::uint32_t(left), std::uint32_t(top), std::uint32_t(right - left),
                std::uint32_t(bottom - top)};
}

std::optional<Rect> resolve_key(std::span<const Node> nodes, const args::Args& args, std::uint32_t frame_w,
                                std::uint32_t frame_h, float scale) {
    if (args.playground.given && !args.whole_window) {
        const Node* stage = nullptr;
        // Only a stage that is not leaving confines the search; without one, the lookup falls
        // through to the whole window.
        for (const Node& n : nodes)
            if (!n.skip && is_stage_key(n.key)) {
                stage = &n;
                break;
            }
        if (stage) {
            // An empty or off-frame stage gives none here, whereas a named element in that state
            // ends the run in found.
            if (!args.crop_key)
                return pixel_rect(*stage, frame_w, frame_h, scale);
            if (const Node* n = first_named(nodes, *args.crop_key, true))
                return found(*n, *args.crop_key, frame_w, frame_h, scale);
            args::die(
                "--crop " + *args.crop_key +
                ": no element on the playground's stage has that key or path; --whole-window searches the "
                "whole window");
        }
    }
    if (!args.crop_key)
        return std::nullopt;
    if (const Node* n = first_named(nodes, *args.crop_key, false))
        return found(*n, *args.crop_key, frame_w, frame_h, scale);
    args::die("--crop " + *args.crop_key + ": no element has that key or path");
}

std::vector<std::uint8_t> crop(std::span<const std::uint8_t> frame, std::uint32_t frame_w, const Rect& r) {
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t(r.w) * r.h * 4);
    for (std::uint32_t row = r.y; row < std::size_t(r.y) + r.h; ++row) {
        // Byte offset of the row's first pixel: x 10 and row 2 in a frame 100 wide give (10 + 200)
        // * 4 = 840.
        const std::size_t start = (std::size_t(r.x) + std::size_t(row) * frame_w) * 4;
        // Callers cut the rectangle to the frame first; reading past it would copy other memory.
        KESTRIN_ASSERT(start + std::size_t(r.w) * 4 <= frame.size(), "a crop row reaches past the frame");
        auto from = frame.begin() + std::ptrdiff_t(start);
        out.insert(out.end(), from, from + std::ptrdiff_t(r.w) * 4);
    }
    return out;
}

} // namespace quarn::tooling::crop
