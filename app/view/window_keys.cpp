#include "app/view/window_keys.hpp"

#include "app/state/app.hpp"

namespace kestrin_desktop::view {

quarn::runtime::KeyCallback key_callback() {
    return [](const quarn::el::HandlerState& st, const quarn::edit::keys::KeyEvent& event,
              quarn::el_tx::Tx& tx) { return quarn::el::choose_state<state::App>(st).on_key(event, tx); };
}

} // namespace kestrin_desktop::view
