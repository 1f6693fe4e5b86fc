/*
 * Hands out the embedded fonts and icon as spans over bytes linked into the program. Nothing is
 * copied or allocated, so the spans stay valid for the whole run.
 */
#include "app/assets.hpp"

// The bytes themselves come from the generated embed source (app/CMakeLists.txt).
extern "C" {
// C linkage keeps these names unmangled, so they match the symbols of the embed source. The arrays
// have no known bound here, so each one needs its END symbol to give a length.
extern const std::uint8_t KESTRIN_ASSET_INTER[], KESTRIN_ASSET_INTER_END[];
extern const std::uint8_t KESTRIN_ASSET_MONO[], KESTRIN_ASSET_MONO_END[];
extern const std::uint8_t KESTRIN_ASSET_MONO_BOLD[], KESTRIN_ASSET_MONO_BOLD_END[];
extern const std::uint8_t KESTRIN_ASSET_ICON[], KESTRIN_ASSET_ICON_END[];
}

namespace kestrin_desktop::assets {

namespace {

// Both pointers must belong to the same asset, with `end` one past its last byte; the difference
// is then its size in bytes.
std::span<const std::uint8_t> between(const std::uint8_t* start, const std::uint8_t* end) {
    return {start, static_cast<std::size_t>(end - start)};
}

} // namespace

std::span<const std::uint8_t> inter() { return between(KESTRIN_ASSET_INTER, KESTRIN_ASSET_INTER_END); }
std::span<const std::uint8_t> mono() { return between(KESTRIN_ASSET_MONO, KESTRIN_ASSET_MONO_END); }
std::span<const std::uint8_t> mono_bold() {
    return between(KESTRIN_ASSET_MONO_BOLD, KESTRIN_ASSET_MONO_BOLD_END);
}
std::span<const std::uint8_t> icon() { return between(KESTRIN_ASSET_ICON, KESTRIN_ASSET_ICON_END); }

} // namespace kestrin_desktop::assets
