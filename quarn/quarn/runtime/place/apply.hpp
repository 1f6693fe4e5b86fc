#pragma once
// The apply phase: the node list a build flattened and laid out becomes the window's retained
// list. A node is the same as a previous one exactly when their ids are equal; the motion
// scene learns which nodes entered (inserted, animated unless the frame is instant), which
// stayed (their frames handed over), and which left (their exits start, and their records stay
// appended after the built nodes until the scene lets them go).

#include <cstdint>
#include <string_view>
#include <vector>

#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/memo/reuse_records.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::place {

// What one measure pass hands the apply phase.
struct Build {
    std::vector<Node> nodes; // tree order, parents first, laid out, ids given
    std::vector<memo::ReusedRange> moved;
    std::vector<memo::Span> spans;
    std::vector<layout_read::LayoutRead> reads;
    float time_scale = 1.0f;
    bool reduced_motion = false;
    bool caret_read = false;
    bool relaid = false; // the retained nodes laid out again: memo ranges stand as they were
    // Layout wrote the runtime's id index for these nodes (each id to its place) and nothing
    // rewrote it since: the apply takes the entries as they are.
    bool indexed = false;
};

// The presence transition a node without one of its own gets: fade in over 0.3 s, out over
// 0.24 s, at scale 1 around the centre.
quarn_motion::transition::Transition default_transition();

// Whether a key names a playground stage: "playground-stage-", an optional "+", and decimal
// digits whose value fits in 32 bits.
bool is_stage_key(std::string_view key);

// Whether this apply changes everything without animation: the first apply, or a context that
// asks for no animation. (A frame that conceals a secret the last one showed is instant too.)
bool instant_frame(const RuntimeCore& rt, const el_tx::Tx& tx);

// Makes `build` the runtime's node list (see the header comment). The id index maps every id
// of the result, leaving nodes included. The previous list's nodes stay in the spare buffer
// (`previous_nodes`) until it is next used or the frame step ends without an apply: the frame
// that shows the new list doesn't wait for the old one to be freed.
void apply(RuntimeCore& rt, Build build, const el_tx::Tx& tx);

} // namespace quarn::runtime::place
