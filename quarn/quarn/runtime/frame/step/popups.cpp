#include "quarn/quarn/runtime/frame/step/popups.hpp"

#include "quarn/quarn/runtime/core/context.hpp"
#include "quarn/quarn/runtime/frame/step/requests.hpp"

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

} // namespace quarn::runtime
