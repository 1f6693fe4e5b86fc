/*
 * Reduces the application state to the target a key press would land on, and lets a press through
 * only while that target matches the one last presented. The window side records each new target
 * with its time; the gate closure rebuilds the target for every press and compares.
 */
#include "app/view/window_keys.hpp"

#include "app/state/app.hpp"

namespace kestrin_desktop::view {

quarn::runtime::KeyCallback key_callback() {
    return [](const quarn::el::HandlerState& st, const quarn::keys::KeyEvent& event, quarn::el_tx::Tx& tx) {
        return quarn::el::choose_state<state::App>(st).on_key(event, tx);
    };
}

KeyTarget key_target(const state::App& app) {
    using Screen = KeyTarget::Screen;
    KeyTarget t;
    // The root view's order: settings, then a card's history, then a review, else the cards.
    if (app.startup.phase != state::Starting::Phase::Ready)
        t.screen = Screen::Starting;
    else if (app.settings)
        t.screen = Screen::Settings;
    else if (app.history)
        t.screen = Screen::History;
    else if (app.session)
        t.screen = Screen::Review;
    else
        t.screen = app.first_run ? Screen::FirstRun : Screen::Cards;
    if (app.editor) {
        t.editor = true;
        t.editor_card = app.editor->card_id;
    }
    t.shortcuts = app.shortcuts_open;
    t.update = app.update_dialog_open;
    return t;
}

void KeyGate::presented(const state::App& app, quarn::input_time::Instant at) {
    KeyTarget now = key_target(app);
    // An unchanged target keeps its earlier time, so redrawing the same screen doesn't turn away
    // presses made before the redraw.
    if (shown_ && *shown_ == now)
        return;
    shown_ = std::move(now);
    since_ = at;
}

bool KeyGate::admits(const state::App& app, std::optional<quarn::input_time::Instant> pressed) const {
    // Before the first presented frame there is nothing to compare with, so every press passes.
    if (!shown_)
        return true;
    // The state has moved on but its new screen hasn't been presented yet.
    if (key_target(app) != *shown_)
        return false;
    // A press at exactly `since_` passes; one without a time rests on the target comparison alone.
    return !pressed || *pressed >= since_;
}

quarn::runtime::KeyGate key_gate(std::shared_ptr<const KeyGate> gate) {
    return [gate = std::move(gate)](const quarn::el::HandlerState& st) {
        return gate->admits(quarn::el::choose_state<state::App>(st), quarn::input_time::current());
    };
}

quarn::input_time::Instant input_instant(std::chrono::steady_clock::time_point t) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    // 1'500'000'000 ns becomes {1, 500'000'000}.
    return {ns / 1'000'000'000, static_cast<std::uint32_t>(ns % 1'000'000'000)};
}

} // namespace kestrin_desktop::view
