#pragma once
// The runtime's two live-source steps: after the node list is rebuilt, subscribe the
// window's wake to every source its mounted nodes use; when woken, re-read the bound values
// and live texts and write them into the motion scene and the text records, with no view
// rebuild.

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "quarn/motion/scene/scene.hpp"
#include "quarn/quarn/el/live.hpp"
#include "quarn/quarn/runtime/types/node.hpp"

namespace quarn::runtime::live_sources {

// What of the runtime these steps own: its token and wake, its subscriptions and two flags.
struct LiveFields {
    std::shared_ptr<live::WindowToken> token = std::make_shared<live::WindowToken>();
    std::shared_ptr<live::Wake> wake;
    std::vector<std::shared_ptr<live::Subscription>> subscriptions;
    bool refresh_wanted = false;
    bool enabled = true;
};

// Lays a live text out again with the node's text style; the result goes into the node's
// text cache.
using LayOut = std::function<std::shared_ptr<const void>(std::string_view text, const el::TextStyle& style)>;

// Subscribes to the sources of the nodes the scene holds; releases the rest. Nodes are in
// the scene under their stamps.
void attach_live_sources(LiveFields& live, std::vector<Node>& nodes, const quarn_motion::scene::Scene& scene,
                         double now);

// Re-reads what changed; true while a bound value still animates.
bool refresh_live_text(LiveFields& live, std::vector<Node>& nodes, quarn_motion::scene::Scene& scene,
                       double now, bool woken, const LayOut& lay_out);

// The value a bound target applies: opacity within [0, 1], scale and blur at least 0, a
// frame's size at least 0; the others as they are.
live::Value clamp_target(std::uint8_t target, live::Value v);

} // namespace quarn::runtime::live_sources
