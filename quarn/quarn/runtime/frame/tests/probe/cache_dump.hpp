#pragma once
// The frame probe's cache layers: a fixture of two cards kept as cache layers, and the dump of
// the runtime's cache entries.

#include <string>

#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace probe {

// "cache": two cards kept as cache layers; the first shows the label over a button that lights
// up under the pointer and takes focus, the second a fixed text.
bool cache_fixture(const std::string& name);
quarn::el::El cache_view(const std::string& label);

// Prints the "cache" dump line: per entry, in node order, the root's path, its tag and content
// hash as ordinals (1 for the first value this run saw, a new one for each new value), padded
// bounds, instance count, scales, refresh byte and whether the last pass replayed it.
void dump_cache(const quarn::runtime::RuntimeCore& rt);

// What a renderer drawing the last frame reports: each recorded cache layer's content is the
// texture it now keeps.
void play_rendered(quarn::runtime::RuntimeCore& rt);

} // namespace probe
