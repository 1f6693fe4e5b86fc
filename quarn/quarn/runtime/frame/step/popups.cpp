#include "quarn/quarn/runtime/frame/step/popups.hpp"

#include <cstdint>
#include <string_view>

#include "base/check.hpp"
#include "quarn/quarn/runtime/core/context.hpp"
#include "quarn/quarn/runtime/frame/step/requests.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/hit/layout_read.hpp"

namespace quarn::runtime {

std::optional<std::string> finish_popup_menu(RuntimeCore& rt, std::optional<std::string> id) {
    if (rt.popups.empty())
        return std::string("no pop-up menu is open");
    base::Rc<popup_menu::Request> request = rt.popups.front();
    if (id && request) {
        const popup_menu::PopupMenu::Item* item = request->menu.find(*id);
        if (!item)
            return "the pop-up menu has no item " + *id;
        if (!item->enabled)
            return "pop-up menu item " + *id + " is disabled";
    }
    rt.popups.pop_front();
    rt.state_changed = true;
    note_event(rt, [&] { return id ? "popup-menu:pick:" + *id : std::string("popup-menu:cancel"); });
    if (!request)
        return std::nullopt;
    const std::optional<std::string_view> picked = id ? std::optional<std::string_view>(*id) : std::nullopt;
    if (request->completion)
        request->completion(picked);
    if (request->pick && rt.state.primary) {
        el_tx::Tx tx = for_runtime(rt);
        request->pick(rt.state, picked, tx);
        apply_requests(rt, tx);
        quarn::action::merge(rt.tx, std::move(tx));
    }
    return std::nullopt;
}

namespace {

// A key anchor names an element by its own key, or with a "/" by its key path: the whole path,
// or the path's end after a "/".
bool names(const Node& n, std::string_view key) {
    if (key.find('/') == std::string_view::npos)
        return n.key && *n.key == key;
    const std::string_view path = n.path.view();
    return path == key ||
           (path.size() > key.size() && path.ends_with(key) && path[path.size() - key.size() - 1] == '/');
}

// The first element in tree order that the anchor names and that isn't leaving. A bare key
// walks the key index's chain for it once the index serves this node list (a menu opened again
// over an unchanged window), else the apply's key hashes (the first menu after a rebuild);
// otherwise, and for key paths, the node list.
std::optional<std::size_t> anchor_node(RuntimeCore& rt, std::string_view key) {
    const layout_read::NodesView view(rt.nodes);
    const bool bare = key.find('/') == std::string_view::npos;
    if (bare) {
        const auto named = [&](std::size_t i) { return names(rt.nodes[i], key) && !hit::is_exiting(rt, i); };
        rt.key_index.prepare(view, rt.node_generation, 1);
        if (rt.key_index.is_built_for(view, rt.node_generation)) {
            for (std::int32_t i = rt.key_index.chain_head(key); i >= 0;
                 i = rt.key_index.next_in_chain(std::size_t(i)))
                if (named(std::size_t(i)))
                    return std::size_t(i);
            return std::nullopt;
        }
        if (rt.key_hashes_generation == rt.node_generation && rt.key_hashes.size() == rt.nodes.size()) {
            const std::uint32_t h = key_index::key_hash(key);
            for (std::size_t i = 0; i < rt.key_hashes.size(); ++i)
                if (rt.key_hashes[i] == h && named(i))
                    return i;
            return std::nullopt;
        }
    }
    for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
        const Node& n = rt.nodes[i];
        const bool named = bare ? n.key && *n.key == key : names(n, key);
        if (named && !hit::is_exiting(rt, i))
            return i;
    }
    return std::nullopt;
}

} // namespace

base::Result<popup_menu::Show> front_popup_show(RuntimeCore& rt) {
    KESTRIN_ASSERT(!rt.popups.empty() && rt.popups.front(), "no pop-up menu request to show");
    const popup_menu::Request& r = *rt.popups.front();
    std::optional<std::string> anchor_problem;
    std::optional<layout_read::Rect> rect;
    if (!r.anchor.point) {
        if (const std::optional<std::size_t> i = anchor_node(rt, r.anchor.key))
            rect = layout_read::screen_offset(rt, rt.nodes, *i, true);
        if (!rect)
            anchor_problem = "no element keyed " + r.anchor.key + " to anchor to";
    }
    // A menu that can't be shown is the more useful report when both are wrong.
    if (std::optional<std::string> problem = popup_menu::validate(r.menu))
        return base::Error::new_with(base::Code::InvalidParams, std::move(*problem));
    if (anchor_problem)
        return base::Error::new_with(base::Code::NotFound, std::move(*anchor_problem));
    if (r.anchor.point)
        return popup_menu::Show::make(r.menu, false, r.anchor.point->first, r.anchor.point->second, 0, 0);
    return popup_menu::Show::make(r.menu, true, rect->x, rect->y, rect->width, rect->height);
}

} // namespace quarn::runtime
