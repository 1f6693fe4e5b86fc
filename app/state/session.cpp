// Review and cram sessions: starting one, answering, deleting, moving and editing the card
// under review, and the review screen's keys.

#include <algorithm>
#include <chrono>
#include <optional>

#include "app/keys/table.hpp"
#include "app/state/app.hpp"
#include "quarn/quarn/runtime/input/input_time.hpp"

namespace kestrin_desktop::state {

using keys::matches;

namespace {

// The start time must be set here, because answer subtracts it to get how long the card was on
// screen.
Session fresh_session(Instant now) {
    Session s;
    s.shown_at = now;
    return s;
}

// The time stamp of the key or click being handled, in seconds; none outside input handling.
std::optional<double> input_seconds() {
    const auto t = quarn::input_time::current();
    if (!t)
        return std::nullopt;
    // Seconds and nanoseconds joined: 3 s and 500000000 ns give 3.5.
    return static_cast<double>(t->secs) + static_cast<double>(t->nanos) * 1e-9;
}

} // namespace

// The editor, history and settings are closed before the core is asked, so they stay closed if it
// fails; a session already running is then left in place.
void App::start_review(std::optional<std::string> scope) {
    put_editor_away();
    history.reset();
    history_card_id.clear();
    settings.reset();
    auto next = core.next_review(scope);
    if (!next) {
        error = next.error().message;
        return;
    }
    error.reset();
    Session s = fresh_session(monotonic());
    s.next = std::move(*next);
    s.scope = std::move(scope);
    session = std::move(s);
}

void App::start_cram() {
    if (cards.empty())
        return;
    put_editor_away();
    history.reset();
    history_card_id.clear();
    settings.reset();
    Session s = fresh_session(monotonic());
    // A cram runs on the cards now listed. Its answers are counted in the session and don't reach
    // the core, as answer returns before calling it.
    s.cram.emplace(cards);
    s.scope = deck;
    session = std::move(s);
}

// Records the answer and moves on to the next card. A review tells the core first and changes the
// session only once both the answer and the next card have come back; a cram changes the session
// alone.
void App::answer(bool remembered) {
    if (!session)
        return;
    Session& s = *session;
    const CardView* current = s.current();
    if (!current)
        return;
    Leaving leaving{*current, s.revealed, now, remembered, false};
    // A copy, because moving on can replace the card that current points to while the id is still
    // needed.
    const std::string id = current->card.id;

    if (s.cram) {
        s.cram->answer(remembered);
        s.answered += 1;
        if (remembered) {
            s.remembered += 1;
            // The set holds cards whose latest answer was "forgotten", while the counters count
            // answers. Forgetting a card and then remembering it gives 2 answered, 1 remembered
            // and an empty set.
            s.forgotten.erase(id);
        } else {
            s.forgotten.insert(id);
        }
        s.reset_card_view(monotonic());
        s.reveal_changed = true;
        s.leaving = std::move(leaving);
        s.answered_input = input_seconds();
        return;
    }

    // Whole milliseconds, truncated: what the card's time on screen was.
    const auto shown = std::chrono::duration_cast<std::chrono::milliseconds>(monotonic() - s.shown_at);
    if (auto answered = core.answer(id, remembered, shown.count()); !answered) {
        error = answered.error().message;
        return;
    }
    error.reset();
    auto next = core.next_review(s.scope);
    if (!next) {
        // The answer stands; the card stays on screen until a refresh brings the next one.
        error = next.error().message;
        return;
    }
    error.reset();
    s.next = std::move(*next);
    // The next card starts with one side showing and its own clock, and an armed deletion or open
    // picker must not carry over to it.
    s.revealed = 1;
    s.reveal_changed = true;
    s.leaving = std::move(leaving);
    s.answered_input = input_seconds();
    s.shown_at = monotonic();
    s.answered += 1;
    if (remembered) {
        s.remembered += 1;
        s.forgotten.erase(id);
    } else {
        s.forgotten.insert(id);
    }
    s.delete_armed = false;
    s.move_picker.close();
    // Finishing the first review ends the first run, just as end_review does when it is left
    // early.
    if (s.finished() && first_run) {
        first_run = false;
        sidebar.set_open(true);
    }
    if (auto d = core.decks())
        decks = std::move(*d);
    else
        error = d.error().message;
    reload_cards();
}

// Holds back a second answer that follows too closely on the last. The time stamps of the two
// inputs are compared when both exist, so time spent handling the first one doesn't count;
// otherwise the state's clock is used. Exactly ANSWER_GUARD later is already allowed.
bool App::answer_allowed() const {
    if (!session)
        return true;
    const auto at = input_seconds();
    if (at && session->answered_input)
        return *at >= *session->answered_input + ANSWER_GUARD;
    if (!session->leaving)
        return true;
    return now >= session->leaving->answered_at + ANSWER_GUARD;
}

void App::answer_if_allowed(bool remembered) {
    if (answer_allowed())
        answer(remembered);
}

// Needs two calls, like delete_editor_card: the first arms, the second deletes. The armed state is
// dropped before the core is asked, so after a failure it takes two calls again.
void App::delete_current_card() {
    if (!session || !session->current())
        return;
    Session& s = *session;
    if (!s.delete_armed) {
        s.delete_armed = true;
        return;
    }
    s.delete_armed = false;
    // A copy, since clearing next.card below can destroy the card it was read from and the cram
    // still needs the id.
    const std::string id = s.current()->card.id;
    if (auto done = core.delete_card(id); !done) {
        error = done.error().message;
        return;
    }
    error.reset();
    // The deleted card leaves the session before the refresh, so it can't be answered again.
    s.next.card.reset();
    if (s.cram) {
        s.cram->remove(id);
        s.reset_card_view(monotonic());
    }
    refresh();
}

void App::open_move_picker() {
    if (!session || !session->current())
        return;
    // As the picker's trigger opens it: an empty query, the field asking for the keyboard, the
    // card's own deck active.
    quarn_kit::combobox::ComboboxState& p = session->move_picker;
    p.open = true;
    p.query.clear();
    p.query.focused = true;
    p.committed.clear();
    p.value = session->current()->card.deck_id;
}

App::MoveChoices App::move_choices() const {
    MoveChoices c;
    for (auto [d, depth] : deck_tree())
        c.options.push_back({d->deck.id, deck_path(d->deck.id), "", false});
    if (!session)
        return c;
    const quarn_kit::combobox::ComboboxState& p = session->move_picker;
    c.kept = quarn_kit::combobox::filtered(c.options, p.query.text());
    // Turns the active option into its position among the kept ones: with 2, 5 and 7 kept and
    // option 5 active, the result is 1.
    if (const auto at = quarn_kit::combobox::ComboboxState::active_index(p, c.options, c.kept))
        c.active = static_cast<std::size_t>(std::find(c.kept.begin(), c.kept.end(), *at) - c.kept.begin());
    return c;
}

void App::move_current_card(const std::string& deck_id) {
    if (!session || !session->current())
        return;
    // Only the id and the deck are filled in; the card's content and tags are not part of this
    // update.
    kestrin_core::protocol::CardUpdate update;
    update.id = session->current()->card.id;
    update.deck_id = deck_id;
    // Picking closes the picker, whatever the core answers; the card stays on screen until it
    // is answered.
    session->move_picker.close();
    if (auto moved = core.update_card(update); !moved) {
        error = moved.error().message;
        return;
    }
    error.reset();
    refresh();
}

void App::end_review() {
    session.reset();
    if (first_run) {
        first_run = false;
        sidebar.set_open(true);
    }
}

// False means that nothing was left to show, which review_key relies on to let the same key
// answer. With two sides, revealed goes from 1 to 2, and the next call returns false.
bool App::reveal_next() {
    if (!session || !session->current())
        return false;
    Session& s = *session;
    if (s.revealed >= s.current()->sides.size())
        return false;
    s.revealed += 1;
    s.reveal_changed = true;
    return true;
}

// The open move picker's keys when they reach the window rather than its search field (the
// field lost the keyboard, or no view runs): the same rules as the field's, with the query
// edited here.
bool App::move_picker_key(const quarn::keys::KeyEvent& event) {
    using quarn::keys::KeyKind;
    namespace combo = quarn_kit::combobox;
    // Reads the session unchecked, so the caller must have one; review_key tests for it first.
    combo::ComboboxState& p = session->move_picker;
    // An input method is composing text, so the keys, Escape and Enter included, are left to it.
    if (p.query.preedit)
        return false;
    const KeyKind kind = event.key.kind();
    if (kind == KeyKind::Escape) {
        p.close();
        return true;
    }
    // The order of these tests matters: Escape closes the picker under any modifier, Enter picks
    // unless Alt is held, and the keys below need Command, Control and Logo to be up.
    if (event.mods.alt())
        return false;
    const MoveChoices c = move_choices();
    // Enter is used up even when no deck is active, so it can't reach the review behind the
    // picker.
    if (kind == KeyKind::Enter) {
        if (const auto picked = combo::pick_active(p, c.options))
            move_current_card(*picked);
        return true;
    }
    if (event.mods.command() || event.mods.control() || event.mods.logo())
        return false;
    if (kind == KeyKind::Down || kind == KeyKind::Up) {
        combo::step(p, c.options, kind == KeyKind::Down ? 1 : -1);
        return true;
    }
    if (kind != KeyKind::Text && kind != KeyKind::Backspace && kind != KeyKind::Delete)
        return false;
    // A copy to compare with, so that a key that changes nothing, such as Backspace in an empty
    // query, doesn't count as an edit.
    const std::string before(p.query.text());
    p.query.line_mode = quarn::edit::model::LineMode::SingleLine;
    p.query.key(event);
    if (p.query.text() != before)
        combo::text_changed(p, c.options);
    return true;
}

// The states are tried from the narrowest outward: open picker, armed deletion, finished session,
// then the card's own keys. Each of the first three returns by itself, so no answer can be given
// while one of them holds.
bool App::review_key(const quarn::keys::KeyEvent& event) {
    if (!session)
        return false;
    Session& s = *session;
    if (s.move_picker.open)
        return move_picker_key(event);
    // Only confirming or backing out works now; REVIEW_END disarms here instead of ending the
    // session.
    if (s.delete_armed) {
        if (matches(event, keys::REVIEW_DELETE)) {
            delete_current_card();
            return true;
        }
        if (matches(event, keys::REVIEW_END)) {
            s.delete_armed = false;
            return true;
        }
        return false;
    }
    const bool every_deck = !s.cram && !s.scope;
    if (s.finished() && !s.leaving) {
        // Escape leaves every finished review, the one over every deck too, which has no
        // "Done" of its own.
        if (matches(event, keys::REVIEW_END) || (!every_deck && matches(event, keys::REVIEW_SPACE))) {
            end_review();
            return true;
        }
        return false;
    }
    const bool may_answer = answer_allowed();
    if (matches(event, keys::REVIEW_SPACE)) {
        // Space shows the remaining sides first and then answers "remembered": on a two-sided card
        // the first press shows side 2 and the second answers. The guard delays only the answer.
        if (reveal_next())
            return true;
        if (!may_answer)
            return false;
        answer(true);
        return true;
    }
    if (matches(event, keys::REVIEW_NEXT_SIDE)) {
        reveal_next();
        return true;
    }
    if (matches(event, keys::REVIEW_HIDE_SIDE)) {
        // At least one side stays shown; at 1 the key is used up without effect.
        if (s.revealed > 1) {
            s.revealed -= 1;
            s.reveal_changed = true;
        }
        return true;
    }
    const bool remembered = matches(event, keys::REVIEW_REMEMBERED);
    if (remembered || matches(event, keys::REVIEW_FORGOT)) {
        if (!may_answer)
            return false;
        answer(remembered);
        return true;
    }
    if (matches(event, keys::REVIEW_EDIT)) {
        edit_current_card();
        return true;
    }
    if (matches(event, keys::REVIEW_DELETE)) {
        delete_current_card();
        return true;
    }
    if (matches(event, keys::REVIEW_MOVE)) {
        open_move_picker();
        return true;
    }
    // A review over every deck can't be ended by this key while cards remain; only the finished
    // branch above lets it out.
    if (matches(event, keys::REVIEW_END) && !every_deck) {
        end_review();
        return true;
    }
    return false;
}

} // namespace kestrin_desktop::state
