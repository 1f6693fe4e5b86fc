#pragma once
// What the program carries inside itself: its fonts (Inter with its weight axis, DejaVu Sans
// Mono regular and bold, read from the installed font files at build time) and its icon.

#include <cstdint>
#include <span>

namespace kestrin_desktop::assets {

std::span<const std::uint8_t> inter();
std::span<const std::uint8_t> mono();
std::span<const std::uint8_t> mono_bold();
// A 1024 × 1024 RGBA PNG.
std::span<const std::uint8_t> icon();

} // namespace kestrin_desktop::assets
