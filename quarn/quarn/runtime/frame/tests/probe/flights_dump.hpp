#pragma once
// The frame probe's flight side: a list whose row titles fly into a header, and the dumps of
// the element listing and of the flights in the air.

#include <string>

#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace probe {

// The "flights" fixture: a header, holding the title only when `label` is "open", above a list
// of `rows` rows, each a marker with the matched id "row-<n>" and a title ("r0/title", …);
// with `label` "swapped" the markers go and badges in the header take their ids.
bool flights_fixture(const std::string& name);
quarn::el::El flights_view(const std::string& label, std::size_t rows);

// Prints one dump line for "elements" or "flights"; false for another section.
bool dump_flights(const quarn::runtime::RuntimeCore& rt, const std::string& section);

} // namespace probe
