#pragma once
// Writes a built element tree as JSON: what each element sets beyond its defaults, with each
// shared record printed once under an id and referred to by that id afterwards, so sharing
// between clones shows.

#include <string>

#include "quarn/quarn/el/el.hpp"

namespace quarn::el::probe {

std::string to_json(const El& root);

} // namespace quarn::el::probe
