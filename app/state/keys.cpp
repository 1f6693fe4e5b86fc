// The window's key routing over the state: what a key press does before any screen sees it.

#include "app/keys/table.hpp"
#include "app/state/app.hpp"
#include "app/state/cards.hpp"

namespace kestrin_desktop::state {

using keys::matches;

bool App::on_key(const quarn::keys::KeyEvent& event, quarn::el_tx::Tx& tx) {
    if (startup.phase != Starting::Phase::Ready)
        return false;
    if (shortcuts_open) {
        if (matches(event, keys::SHORTCUTS) || matches(event, keys::CLOSE)) {
            shortcuts_open = false;
            return true;
        }
        return false;
    }
    if (update_dialog_open) {
        if (matches(event, keys::CLOSE)) {
            update_dialog_open = false;
            return true;
        }
        return false;
    }
    if (matches(event, keys::HISTORY)) {
        if (history) {
            history.reset();
            history_card_id.clear();
            return true;
        }
        std::optional<std::string> id;
        if (session) {
            if (const CardView* c = session->current())
                id = c->card.id;
        }
        if (!id && editor && editor->card_id)
            id = editor->card_id;
        if (!id && selected) {
            for (const auto& c : cards)
                if (c.card.id == *selected)
                    id = c.card.id;
        }
        if (!id && view == CardsView::Column && !cards.empty())
            id = cards.front().card.id;
        if (id) {
            open_history(*id);
            return true;
        }
    }
    if (!first_run && (matches(event, keys::TOGGLE_SIDEBAR) ||
                       (event.mods.command() && quarn_kit::shell::pane::is_sidebar_toggle(event)))) {
        // The pane's own toggle: a pane opened from a peek stays pinned.
        sidebar.toggle();
        return true;
    }
    if (!editor) {
        const bool cards_shown = !history && !session && !settings;
        // What is typed into the search box is its text, not a shortcut.
        if (cards_shown && search.focused && !event.mods.command())
            return cards::deck_keys(*this, event, tx);
        if (matches(event, keys::NEW_CARD)) {
            new_card();
            return true;
        }
        if (matches(event, keys::SETTINGS) && !first_run) {
            open_settings();
            return true;
        }
        if (matches(event, keys::SHORTCUTS)) {
            shortcuts_open = true;
            return true;
        }
        // The screen shown takes the key: the history closes on Esc, a session has its keys.
        if (history) {
            if (!matches(event, keys::CLOSE))
                return false;
            history.reset();
            history_card_id.clear();
            return true;
        }
        if (session)
            return review_key(event);
        if (settings && matches(event, keys::CLOSE)) {
            settings.reset();
            return true;
        }
        if (cards_shown)
            return cards::deck_keys(*this, event, tx);
        return false;
    }
    return editor_key(event, tx);
}

} // namespace kestrin_desktop::state
