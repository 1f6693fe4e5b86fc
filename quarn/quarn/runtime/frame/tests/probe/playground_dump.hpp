#pragma once
// The frame probe's playground side: a window whose tree has the playground's side column and
// a stage, with a stand-in playground that notes where the runtime tells it focus is, and the
// dump of what it was told.

#include <string>

#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace probe {

// The "playground" fixture: a button "a" of the program's, the side column with buttons "s1"
// and "s2", and stage 1 holding a button "control".
bool playground_fixture(const std::string& name);
quarn::el::El playground_view();
// Attaches the stand-in playground to the runtime.
void attach_playground(quarn::runtime::RuntimeCore& rt);

// Prints the "playground" dump line (the focus label and area it was last told); false for
// another section.
bool dump_playground(const quarn::runtime::RuntimeCore& rt, const std::string& section);

} // namespace probe
