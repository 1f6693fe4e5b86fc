#pragma once
// The frame probe's paint side: fixtures that draw something, the paint dumps (instances,
// hits, regions, per-node paint records, poses) and frames written as PNGs on the GPU.

#include <optional>
#include <string>

#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace probe {

// Whether `name` is a fixture whose view paints (else the probe's empty view).
bool paint_fixture(const std::string& name);
quarn::el::El paint_view(const std::string& fixture, const std::string& label);

// Prints one dump line for `section`; false for an unknown section.
bool dump_paint(const quarn::runtime::RuntimeCore& rt, const std::string& section);

// Draws the runtime's frame into DIR/NAME.png and prints a line naming it and its size; the
// reason when it cannot (a frame with layer records, no GPU, an unwritable path). With
// `crop_key`, the picture is cut to that element as the headless runner cuts a snapshot
// (`--crop KEY`), and a key it cannot resolve ends the probe with the runner's message.
std::optional<std::string> write_png(quarn::runtime::RuntimeCore& rt, const std::string& dir,
                                     const std::string& name, const std::optional<std::string>& crop_key);

} // namespace probe
