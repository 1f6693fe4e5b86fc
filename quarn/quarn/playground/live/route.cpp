/*
 * Connects a window's record to the playground. Each frame takes the queued requests, applies them
 * and then ticks, while key presses become new requests in the transaction or a step for the
 * window to carry out. Navigation changes nothing itself; its requests wait until an update
 * applies them.
 */
#include "quarn/quarn/playground/live/route.hpp"

#include <variant>

namespace quarn::playground::live {

using quarn::playground_controls::FocusArea;
using quarn::playground_controls::PlaygroundRequest;
using quarn::runtime::cx::KeyStep;
using quarn::runtime::cx::StoryStates;

void attach(Playground& p, Route& route, StoryStates& record) {
    record.keys = &route;
    record.frame = [&p](const el::HandlerState& app, std::vector<PlaygroundRequest>& queued, el_tx::Tx& tx,
                        double now) {
        take(p, queued);
        // Both results are stored before the return, because a short-circuiting || on the calls
        // would skip the tick in each frame that applied a request.
        const bool applied = update(p, {app.primary, app.primary_vt}, now);
        const bool ticking = tick(p, tx, now);
        return applied || ticking;
    };
}

void Route::filter_pick(bool enter, el_tx::Tx& tx) {
    // With no matching row nothing is queued and the selection stays.
    if (const auto entry = enter ? p_.model.first_visible_row() : p_.model.first_story())
        tx.push_request(to_wire(request::Select{*entry}));
}

KeyStep Route::navigate(const keys::KeyEvent& event, FocusArea area, bool repeat, el_tx::Tx& tx) {
    using Kind = KeyStep::Kind;
    const nav::NavResult result = nav::on_key(p_.model, event, area);
    if (const auto* r = std::get_if<NavRequest>(&result)) {
        // Holding r replays once, and a held trigger key fires once.
        const bool fires =
            std::holds_alternative<request::Replay>(*r) || std::holds_alternative<request::Trigger>(*r);
        // A suppressed repeat is still reported as consumed below, so the held key isn't passed
        // on.
        if (!(fires && repeat))
            tx.push_request(to_wire(of(*r)));
        return {Kind::Consumed, 0};
    }
    if (std::holds_alternative<nav::Consumed>(result))
        return {Kind::Consumed, 0};
    if (std::holds_alternative<nav::FocusSide>(result))
        return {Kind::FocusSide, 0};
    if (std::holds_alternative<nav::ClearFocusBack>(result) || std::holds_alternative<nav::LeaveSide>(result))
        return {Kind::ClearFocus, 0};
    if (std::holds_alternative<nav::FocusFilter>(result))
        return {Kind::FocusFilter, 0};
    if (const auto* c = std::get_if<nav::CycleSide>(&result))
        return {Kind::CycleSide, c->step};
    return {Kind::Pass, 0};
}

} // namespace quarn::playground::live
