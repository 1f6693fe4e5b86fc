/*
 * Copies nodes and matches them against selectors, handing the match the node's path and its key
 * as a view, or none when it has no key.
 */
#include "quarn/quarn/runtime/types/node.hpp"

#include "quarn/quarn/runtime/types/types.hpp"

namespace quarn::runtime::types {

// Fields are copied one by one, so a field added to Node must be added here too or clones keep its
// default.
Node Node::clone() const {
    Node n;
    n.parent = parent;
    n.layout_cache = layout_cache;
    n.rect = rect;
    n.path = path;
    n.key = key;
    n.paint = paint;
    n.role = role;
    n.stamp = stamp;
    n.layout_node = layout_node;
    n.text = text;
    n.text_cache = text_cache;
    // The input has a single owner, so the clone gets its own copy.
    if (input)
        n.input = std::make_unique<el::BoundInput>(*input);
    n.focus = focus;
    n.handlers = handlers;
    n.settings = settings;
    n.motion_pair = motion_pair;
    n.inherited = inherited;
    n.scale_pair = scale_pair;
    n.flags = flags;
    n.shared = shared;
    return n;
}

bool Node::named(std::string_view selector) const {
    std::optional<std::string_view> own;
    if (key)
        own = *key;
    return types::named(path, own, selector);
}

} // namespace quarn::runtime::types
