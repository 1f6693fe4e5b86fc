/*
 * Holds the application's state and keeps it in step with the core it reads from. load sets up a
 * library and refresh rereads everything shown, down to the open session and history, while a
 * failed read of the decks, the history or the next review leaves the old data up and sets an
 * error message. tick runs once per frame: it advances the sidebar animation and the deadlines,
 * asks for a later wake where one is pending, and returns whether to redraw. Changes in the core
 * arrive through a shared flag that tick takes and answers with refresh.
 */
#include "app/state/app.hpp"

#include <cmath>
#include <cstdio>
#include <ostream>

#include "app/state/cards.hpp"
#include "base/timeline.hpp"
#include "quarn/motion/spring.hpp"

namespace kestrin_desktop::state {

std::ostream& operator<<(std::ostream& out, CardsView view) {
    switch (view) {
    case CardsView::Grid:
        return out << "grid";
    case CardsView::List:
        return out << "list";
    case CardsView::Column:
        return out << "column";
    }
    // Reached only by a value outside the enum, which is printed as its number, such as "view 7".
    return out << "view " << int(view);
}

using kestrin_core::protocol::CardSort;

// A cram session takes its card from its own queue, and an ordinary one from the last answer of
// the core. The result is null when no card is left, and it points into the session, so it must
// not be kept across a change of card.
const CardView* Session::current() const {
    if (cram)
        return cram->front();
    return next.card ? &*next.card : nullptr;
}

// To be called whenever another card comes into view. It also disarms the delete confirmation, so
// a first press on one card can't count towards deleting the next.
void Session::reset_card_view(Instant now) {
    revealed = 1;
    reveal_changed = false;
    leaving.reset();
    shown_at = now;
    delete_armed = false;
    move_picker.close();
}

App::App(CoreHandle core_, quarn::prefs::Prefs prefs_)
    : core(std::move(core_)), prefs(std::move(prefs_)),
      sidebar(quarn_kit::shell::pane::PaneState::make(232)) {
    sidebar.range(180, 360);
}

// ---- preferences ----

std::string App::pref_key(std::string_view kind) const {
    // Preferences are kept per deck, as in "view.<deck id>", with "view.all" when no deck is
    // selected; deck must therefore be settled before one is read.
    return std::string(kind) + "." + (deck ? *deck : std::string("all"));
}

void App::save_pref(std::string_view key, std::string_view value) {
    // A failed save is only reported on stderr, and the program goes on.
    if (auto failed = prefs.set_string(key, value))
        std::fprintf(stderr, "kestrin-desktop: %s\n", failed->message().c_str());
}

CardsView App::view_pref() const {
    const auto v = prefs.get_string(pref_key("view"));
    if (v == "column")
        return CardsView::Column;
    if (v == "list")
        return CardsView::List;
    // A missing or unknown value falls back to the grid.
    return CardsView::Grid;
}

Sort App::sort_pref() const {
    Sort s;
    std::string name = prefs.get_string(pref_key("sort")).value_or("");
    // The suffix is five characters long: "name-desc" is cut from nine to four, leaving "name" and
    // descending set.
    if (name.size() > 4 && name.ends_with("-desc")) {
        name.resize(name.size() - 5);
        s.descending = true;
    }
    // An unknown or missing name means Created, though a "-desc" suffix still counts.
    s.kind = CardSort::parse(name).value_or(CardSort::Created);
    // The seed isn't stored, so a random order gets a new one each time the preference is read.
    if (s.kind == CardSort::Random)
        s.seed = cards::clock_seed();
    return s;
}

// ---- loading ----

// A library of one deck holding only new cards: the one a first run introduces.
bool App::first_run_library() const {
    return decks.size() == 1 && decks.front().cards != 0 && decks.front().cards == decks.front().new_;
}

void App::load() {
    refresh();
    if (first_run_library()) {
        first_run = true;
        // The deck is assigned directly rather than through select_deck, so its sort and cards
        // have to be loaded here.
        deck = decks.front().deck.id;
        sort = sort_pref();
        reload_cards();
        sidebar.set_open(false);
    } else {
        first_run = false;
    }
    // Read last, because the key depends on the deck chosen above.
    view = view_pref();
}

void App::refresh() {
    if (core.kind() == CoreHandle::Kind::Connecting)
        return;
    // A failed status read keeps the previous status and raises no error.
    if (auto s = core.status())
        status = std::move(*s);
    refresh_host_status();
    if (settings) {
        if (!core.live()) {
            // Without a live core the hour is fixed at 4; with one, a failed read leaves the hour
            // as it was.
            settings->rollover_hour = 4;
        } else if (auto s = core.settings()) {
            settings->rollover_hour = s->rollover_hour;
        }
    }
    if (auto d = core.decks()) {
        error.reset();
        decks = std::move(*d);
    } else {
        error = d.error().message;
    }
    // A first run lasts while its deck is what the library holds: with the deck gone or emptied,
    // or others beside it, the library is an ordinary one, and its sidebar opens. A first
    // review under way ends it itself.
    if (first_run && !session && !first_run_library()) {
        first_run = false;
        sidebar.set_open(true);
    }
    // The selected deck may have been deleted since the last refresh, so it is looked up in the
    // new list.
    const bool still_there = deck && std::any_of(decks.begin(), decks.end(),
                                                 [&](const DeckSummary& d) { return d.deck.id == *deck; });
    if (still_there) {
        reload_cards();
    } else {
        auto tree = deck_tree();
        std::optional<std::string> first;
        if (!tree.empty())
            first = tree.front().first->deck.id;
        // With no deck selected and none in the tree, both sides are empty, and a reload is
        // enough.
        if (first == deck)
            reload_cards();
        else
            select_deck(std::move(first));
    }
    if (session)
        refresh_session();
    // A failed read keeps the entries already shown and sets the error.
    if (history) {
        if (auto h = core.history(history_card_id))
            history = std::move(*h);
        else
            error = h.error().message;
    }
}

void App::refresh_session() {
    Session& s = *session;
    if (s.cram) {
        if (const CardView* front = s.cram->front()) {
            // Copied, because front refers to the queue that update and remove are about to
            // change.
            const std::string id = front->card.id;
            if (auto c = core.card(id)) {
                s.cram->update(*c);
            } else {
                // A card that can't be read is dropped from the queue, and the view starts over
                // for the one that takes its place.
                s.cram->remove(id);
                s.reset_card_view(monotonic());
            }
        }
        return;
    }
    auto next = core.next_review(s.scope);
    if (!next) {
        error = next.error().message;
        return;
    }
    // The card in view is kept for as long as it can be read, even if the core now puts another
    // first. With A showing and B returned, A is reread and put back, so its revealed sides stay;
    // if A is gone, B stands.
    if (s.next.card) {
        if (auto c = core.card(s.next.card->card.id))
            next->card = std::move(*c);
    }
    // The first comparison guards the second: ids are compared only when both sides hold a card.
    const bool same = s.next.card.has_value() == next->card.has_value() &&
                      (!s.next.card || s.next.card->card.id == next->card->card.id);
    if (!same)
        s.reset_card_view(monotonic());
    s.next = std::move(*next);
}

void App::reset_with_core(CoreHandle new_core) {
    // Building a new App gives every field not carried over below its initial value. Its
    // preferences are opened without a path.
    App fresh(std::move(new_core), quarn::prefs::Prefs::at(std::nullopt));
    fresh.load();
    fresh.wake = std::move(wake);
    fresh.updater = std::move(updater);
    fresh.monotonic = std::move(monotonic);
    fresh.wall_clock = std::move(wall_clock);
    // On a first run the sidebar stays as load left it, closed; otherwise the current pane is
    // carried over and opened.
    if (!fresh.first_run) {
        fresh.sidebar = sidebar;
        fresh.sidebar.set_open(true);
    }
    *this = std::move(fresh);
}

void App::on_start(std::function<void()> waker) {
    // Kept as well as used, since a core that replaces this one has to be watched again.
    wake = std::move(waker);
    core.watch_changes(changed, wake);
}

void App::apply_hosting_outcome(HostingOutcome outcome, FrameRequests& out) {
    startup.phase = Starting::Phase::Ready;
    opening_slow = false;
    if (outcome.client) {
        core = CoreHandle::client(std::move(*outcome.client));
        // Must be set before restore_drafts runs below.
        drafts_file = outcome.home / DRAFTS_FILE;
    } else {
        core = CoreHandle::fixture(bridge::Fixture::fresh());
        fallback_note = std::move(outcome.failure);
        // The drafts are the library's, not the sample data's.
        drafts_file.reset();
    }
    load();
    restore_drafts();
    // The core is a new one, so the earlier watch doesn't cover it. With no waker yet, on_start
    // will do this.
    if (wake)
        core.watch_changes(changed, wake);
    out.refresh = true;
}

// ---- the frame tick ----

bool App::tick(double t, FrameRequests& out) {
    now = t;
    bool redraw = false;

    const float target = sidebar.open ? 1.0f : 0.0f;
    // Exact comparison works because a settled animation is assigned the target itself.
    if (sidebar_reveal != target) {
        if (first_run) {
            sidebar_reveal = target;
            sidebar_spring.active = false;
        } else {
            // A resting spring starts with no velocity and a step of 1/60 second, since its last
            // time is stale and would make it jump. A moving one keeps its velocity, so reversing
            // halfway stays smooth.
            const float v0 = sidebar_spring.active ? sidebar_spring.velocity : 0.0f;
            const float dt =
                sidebar_spring.active ? static_cast<float>(t - sidebar_spring.last) : 1.0f / 60.0f;
            const auto spring = quarn_motion::spring::Spring::smooth(0.22f, 0.0f);
            const auto s = spring.sample(sidebar_reveal, v0, target, dt);
            // Both must be small: a value crossing the target at speed hasn't settled yet.
            if (std::fabs(s.value - target) < 0.001f && std::fabs(s.velocity) < 0.01f) {
                sidebar_reveal = target;
                sidebar_spring.active = false;
            } else {
                sidebar_reveal = s.value;
                sidebar_spring = {true, s.velocity, t};
                out.wake_in(0);
            }
        }
        redraw = true;
    }

    // Dismissing the tag menu lasts only until the tag input loses focus.
    if (editor && !editor->tag_input.focused)
        editor->tag_menu_dismissed = false;

    // Whatever a frame did to the open editor is kept as a draft shortly after: a burst of
    // typing writes the file twice a second at most, and an idle editor never.
    if (editor && drafts_file) {
        if (!draft_due) {
            draft_due = t + DRAFT_DELAY;
        } else if (t >= *draft_due) {
            keep_draft();
            draft_due.reset();
        }
        // The deadline is empty right after a save, so no wake is asked for here until another
        // tick sets it again.
        if (draft_due)
            out.wake_in(*draft_due - t);
    }

    // The wait is counted from the first tick, not from when the program started. With since at
    // 10.0, a tick at 10.1 asks to be woken in 0.3 seconds, and one at 10.5 marks the opening as
    // slow.
    if (startup.phase == Starting::Phase::Connecting)
        startup = {Starting::Phase::Waiting, t};
    if (startup.phase == Starting::Phase::Waiting && !opening_slow) {
        const double left = startup.since + 0.4 - t;
        if (left <= 0) {
            opening_slow = true;
            redraw = true;
        } else {
            out.wake_in(left);
        }
    }

    if (session && session->leaving) {
        Leaving& l = *session->leaving;
        // Starts on the first tick later than the answer itself, so a tick at the same time leaves
        // it waiting.
        if (!l.started && t > l.answered_at) {
            l.started = true;
            redraw = true;
        }
        const double left = l.answered_at + ANSWER_GUARD - t;
        if (left <= 0) {
            // This ends the object l refers to, so l must not be used after it.
            session->leaving.reset();
            redraw = true;
        } else {
            out.wake_in(left);
        }
    }

    if (search_due) {
        if (t >= *search_due) {
            search_due.reset();
            // Text typed and then taken back matches the query again, and nothing is reloaded.
            if (search.text() != query) {
                query = std::string(search.text());
                reload_cards();
                out.refresh = true;
                redraw = true;
            }
        } else {
            out.wake_in(*search_due - t);
        }
    }

    if (poll_host_status(t, out))
        redraw = true;

    if (updater) {
        auto [restart, failure] = updater->take_restart_request();
        // Quitting skips the rest of the tick; a request that failed does not quit.
        if (restart && !failure) {
            out.quit = true;
            return true;
        }
        // update_announced stays set, so a dialog that was closed isn't opened again by this.
        if (!update_dialog_open && !update_announced && updater->update_waiting()) {
            update_dialog_open = update_announced = true;
            return true;
        }
        // The open dialog follows the updater: a check that ended shows its outcome.
        if (update_dialog_open) {
            // Inside this block, now is the updater's status and hides the member that holds the
            // frame time.
            UpdateStatus now = updater->status();
            if (now != update_shown) {
                update_shown = std::move(now);
                redraw = true;
            }
        }
    }

    if (redraw)
        return true;
    // The flag is taken only when nothing above asked for a redraw; otherwise it stays set for a
    // later tick. The exchange reads and clears it in one step, so a change that arrives during
    // refresh sets it again and isn't lost.
    if (changed->exchange(false)) {
        base::timeline::mark("state: change seen");
        refresh();
        base::timeline::mark("state: refreshed");
        return true;
    }
    return false;
}

} // namespace kestrin_desktop::state
