// The commands that open the card editor, fill its tag suggestions, save and delete its card.
// The editor's own errors stay in the editor; only "Add a deck first" goes to the state's.

#include <algorithm>
#include <cstdio>

#include "app/editor/markup.hpp"
#include "app/keys/table.hpp"
#include "app/state/app.hpp"
#include "core/protocol.hpp"
#include "quarn/quarn/el/el_tx.hpp"

namespace kestrin_desktop::state {

namespace {

using quarn::keys::KeyEvent;
using quarn::keys::KeyKind;

// Shift counts as a modifier here, so Shift with an arrow is not plain and the side and tag rules
// below leave it alone.
bool plain(const KeyEvent& e) {
    return !e.mods.shift() && !e.mods.command() && !e.mods.control() && !e.mods.alt() && !e.mods.logo();
}

bool is(const KeyEvent& e, KeyKind k) { return e.key.kind() == k && plain(e); }

CardEditor editor_of(const CardView& c) {
    return CardEditor::from_card(c.card.id, c.card.content, c.card.tags, c.card.deck_id);
}

} // namespace

// The blank editor is only a starting point: if an unsaved new card is among the drafts,
// take_editor shows that one instead.
void App::new_card() {
    if (!deck) {
        error = "Add a deck first";
        return;
    }
    settings.reset();
    take_editor(CardEditor::from_card(std::nullopt, "", {}, *deck));
}

// Looks only among the cards now loaded; an id that isn't there changes nothing, and an open
// editor stays open.
void App::open_editor(const std::string& card_id) {
    const CardView* found = nullptr;
    for (const auto& c : cards)
        if (c.card.id == card_id)
            found = &c;
    if (!found)
        return;
    search.focused = false;
    CardEditor e = editor_of(*found);
    settings.reset();
    take_editor(std::move(e));
}

void App::edit_current_card() {
    if (!session)
        return;
    const CardView* current = session->current();
    if (!current)
        return;
    CardEditor e = editor_of(*current);
    e.in_place = true;
    session->reveal_changed = false;
    settings.reset();
    take_editor(std::move(e));
}

// Every opening goes through here. The old editor must be put away first, because keep_draft
// compares it with editor_opened, which the next step overwrites.
void App::take_editor(CardEditor e) {
    put_editor_away();
    // Taken before a draft replaces the editor's content, so the baseline is the card as stored. A
    // restored draft that differs from it therefore counts as changed, and dismiss_editor leaves
    // it open.
    editor_opened = draft_of(e);
    // A draft of the same card (or of a new card, for a new one) takes the editor's place.
    const auto kept =
        std::find_if(drafts.begin(), drafts.end(), [&](const Draft& d) { return d.card_id == e.card_id; });
    if (kept != drafts.end()) {
        CardEditor restored = state::editor_of(*kept);
        // A Draft doesn't record in_place, so the flag is carried over from the editor that was
        // asked for; otherwise a restored draft would lose it during a review.
        restored.in_place = e.in_place;
        e = std::move(restored);
    }
    editor = std::move(e);
    draft_due.reset();
    load_tag_suggestions();
}

// A failure is only logged and leaves the editor with an empty list, since a card can be written
// without suggestions.
void App::load_tag_suggestions() {
    if (!editor)
        return;
    std::vector<std::string> names;
    if (auto tags = core.tags(editor->deck_id)) {
        for (auto& t : *tags)
            names.push_back(std::move(t.tag));
    } else {
        std::fprintf(stderr, "kestrin-desktop: no tag suggestions: %s\n", tags.error().message.c_str());
    }
    if (editor) {
        editor->known_tags = std::move(names);
        // The choice is an index into the suggestions, so it would point at another tag once the
        // names change.
        editor->tag_choice.reset();
    }
}

// The editor closes only after the core accepts the card. On a refusal the message goes to the
// editor, and its text, tags and draft stay as they were.
void App::save_editor() {
    if (!editor)
        return;
    CardEditor& e = *editor;
    std::string content = e.markdown();
    if (content.empty()) {
        e.error = "Write something on the card first";
        return;
    }
    // A tag typed but not yet added is saved too. It is added to a copy, so a failed save doesn't
    // move it out of the tag field.
    std::vector<std::string> tags = e.tags;
    editor::add_tag(tags, e.tag_input.text());
    bool saved = false;
    if (!e.card_id) {
        auto created = core.create_card({e.deck_id, std::move(content), std::move(tags)});
        if (created)
            saved = true;
        else
            e.error = created.error().message;
    } else {
        auto updated = core.update_card({*e.card_id, std::move(content), std::move(tags), e.deck_id});
        if (updated)
            saved = true;
        else
            e.error = updated.error().message;
    }
    if (!saved)
        return;
    // Must come before the reset: forget_draft finds the draft by the open editor's card id and
    // does nothing without an editor.
    forget_draft();
    editor.reset();
    refresh();
}

void App::delete_editor_card() {
    if (!editor || !editor->card_id)
        return;
    // The first call only arms the deletion and the second one carries it out.
    if (!editor->delete_armed) {
        editor->delete_armed = true;
        return;
    }
    if (auto gone = core.delete_card(*editor->card_id); !gone) {
        editor->error = gone.error().message;
        return;
    }
    forget_draft();
    editor.reset();
    refresh();
}

// Throws the writing away for good, draft included. Use put_editor_away to close the editor but
// keep what was typed, and dismiss_editor to close it only when nothing changed.
void App::close_editor() {
    forget_draft();
    editor.reset();
}

void App::dismiss_editor() {
    if (!editor_changed())
        close_editor();
}

bool App::editor_changed() const { return editor && draft_of(*editor) != editor_opened; }

void App::put_editor_away() {
    if (!editor)
        return;
    keep_draft();
    editor.reset();
}

void App::forget_draft() {
    if (!editor)
        return;
    const auto before = drafts.size();
    // Two absent ids compare equal, so an editor on a new card removes the new card's draft.
    std::erase_if(drafts, [&](const Draft& d) { return d.card_id == editor->card_id; });
    if (drafts.size() != before)
        write_drafts_now();
}

// Brings the list in line with the open editor: unchanged content drops its draft, changed content
// becomes the last entry. The file is written only if the list changed. With no drafts file,
// nothing is kept in memory either.
void App::keep_draft() {
    if (!editor || !drafts_file)
        return;
    const auto kept = std::find_if(drafts.begin(), drafts.end(),
                                   [&](const Draft& d) { return d.card_id == editor->card_id; });
    Draft now = draft_of(*editor);
    if (now == editor_opened) {
        // Typed back to what it was: nothing to keep.
        if (kept == drafts.end())
            return;
        // An older draft of this card exists, but the editor is back at its baseline, so the draft
        // goes and the file is written without it.
        drafts.erase(kept);
    } else if (kept != drafts.end() && *kept == now && kept + 1 == drafts.end()) {
        // Being equal isn't enough to skip the write; the draft must also be last. With drafts A
        // and B and an unaltered draft A in the editor, the list still becomes B, A, so that A is
        // the one shown at the next start.
        return;
    } else {
        // The newest draft goes last: it is the one a start shows.
        if (kept != drafts.end())
            drafts.erase(kept);
        drafts.push_back(std::move(now));
    }
    write_drafts_now();
}

void App::write_drafts_now() {
    if (!drafts_file)
        return;
    // A failed write is only logged: the list in memory stays, and a later change to it tries the
    // file again.
    if (auto written = write_drafts(*drafts_file, drafts); !written)
        std::fprintf(stderr, "kestrin-desktop: %s\n", written.error().message.c_str());
}

void App::restore_drafts() {
    if (!drafts_file)
        return;
    auto read = read_drafts(*drafts_file);
    if (!read) {
        // Left as it is: the file may be a newer program's, and the writing in it is the user's.
        std::fprintf(stderr, "kestrin-desktop: the unsaved cards weren't read: %s\n",
                     read.error().message.c_str());
        // With no path set, keep_draft and write_drafts_now return at once, which is what keeps
        // the unread file from being overwritten.
        drafts_file.reset();
        return;
    }
    drafts = std::move(*read);
    if (drafts.empty())
        return;
    // The newest opens over the card as it is now; a card deleted meanwhile comes back as a new
    // one, in place of an older new card's draft.
    Draft last = std::move(drafts.back());
    // Taken out so that its card id can change and the erase below can't touch it. It goes back in
    // before take_editor, which finds it by that id.
    drafts.pop_back();
    CardEditor opened = CardEditor::from_card(std::nullopt, "", {}, last.deck_id);
    if (last.card_id) {
        if (auto card = core.card(*last.card_id)) {
            // The stored card, not the draft, is handed to take_editor, so it becomes the baseline
            // for telling whether anything changed.
            opened = editor_of(*card);
        } else {
            last.card_id.reset();
            // take_editor stops at the first draft with a matching id, so an older one without an
            // id would be opened instead of this one.
            std::erase_if(drafts, [](const Draft& d) { return !d.card_id; });
        }
    }
    drafts.push_back(std::move(last));
    take_editor(std::move(opened));
}

// The focused field gets the key first, a side before the tag field; with neither focused only
// save and cancel apply. False means the key was not used here.
bool App::editor_key(const KeyEvent& event, quarn::el_tx::Tx& tx) {
    if (!editor)
        return false;
    for (const auto& s : editor->sides)
        if (s.edit.focused)
            return side_key(s.id, event);
    if (editor->tag_input.focused)
        return tag_key(event, tx);
    return editor_keys(event);
}

bool App::editor_keys(const KeyEvent& event) {
    if (keys::matches(event, keys::EDITOR_SAVE)) {
        save_editor();
        return true;
    }
    if (keys::matches(event, keys::EDITOR_CANCEL)) {
        close_editor();
        return true;
    }
    return false;
}

bool App::side_key(std::uint32_t id, const KeyEvent& event) {
    if (!editor)
        return false;
    CardEditor& e = *editor;
    if (keys::matches(event, keys::EDITOR_NEW_SIDE)) {
        if (editor::Side* s = e.side(id)) {
            // The same separator that draft_of puts between sides. It goes in as text at the
            // caret, and split_at_rules then turns the text into separate sides.
            s->edit.insert("\n---\n");
            e.split_at_rules();
        }
        return true;
    }
    if (keys::matches(event, keys::EDITOR_BOLD) || keys::matches(event, keys::EDITOR_ITALIC)) {
        e.toggle_emphasis(id, keys::matches(event, keys::EDITOR_BOLD) ? "**" : "*");
        return true;
    }
    editor::Side* side = e.side(id);
    if (!side)
        return false;
    const auto& edit = side->edit;
    // Equal ends mean nothing is selected. The moves between sides need that, so a selection is
    // never jumped out of or merged away.
    const bool caret = edit.anchor == edit.focus;
    const std::uint64_t at = edit.focus;
    const std::uint64_t length = edit.text().size();
    // Only the very ends of the text lead to another side: with 5 bytes of text, Up leaves at
    // offset 0 and Down at offset 5. Up lands at the previous side's end, Down at the next one's
    // start.
    if (caret && is(event, KeyKind::Up) && at == 0) {
        const auto prev = e.neighbor_side(id, -1);
        if (!prev)
            return false;
        e.focus_side(*prev, e.side(*prev)->edit.text().size());
        return true;
    }
    if (caret && is(event, KeyKind::Down) && at == length) {
        const auto next = e.neighbor_side(id, 1);
        if (!next)
            return false;
        e.focus_side(*next, 0);
        return true;
    }
    if (caret && (is(event, KeyKind::Right) || is(event, KeyKind::Left))) {
        const bool right = event.key.kind() == KeyKind::Right;
        // The pair is a stretch the caret crosses in one step. With 4 and 10, Right at 4 goes to
        // 10 and Left at 10 goes back to 4; at other offsets the key isn't taken for this.
        if (const auto prefix = editor::markup::side_at_caret(edit.text(), at)) {
            if (right && at == prefix->first) {
                side->edit.set_caret(prefix->second);
                return true;
            }
            if (!right && at == prefix->second) {
                side->edit.set_caret(prefix->first);
                return true;
            }
        }
        return editor_keys(event);
    }
    if (caret && is(event, KeyKind::Backspace) && at == 0)
        return e.merge_side_into_previous(id);
    // The field's Return: list continuation and rule splits instead of a bare newline.
    if (is(event, KeyKind::Enter)) {
        e.newline_in_side(id);
        return true;
    }
    return editor_keys(event);
}

bool App::tag_key(const KeyEvent& event, quarn::el_tx::Tx& tx) {
    if (!editor)
        return false;
    CardEditor& e = *editor;
    const auto draft = e.tag_draft();
    const std::size_t count = draft.size();
    if (event.key.kind() == KeyKind::Escape) {
        // Escape works in two steps: while suggestions are showing it closes them and stops there;
        // otherwise it goes on to editor_keys, where it can cancel the editor.
        const bool only_menu = e.tag_input.focused && !e.tag_menu_dismissed && count > 0;
        e.tag_menu_dismissed = true;
        e.tag_choice.reset();
        if (only_menu)
            return true;
        return editor_keys(event);
    }
    if ((is(event, KeyKind::Down) || is(event, KeyKind::Up)) && count > 0) {
        const bool down = event.key.kind() == KeyKind::Down;
        // The choice wraps around. With 3 suggestions, Down from 2 gives 0 and Up from 0 gives (0
        // + 3 - 1) % 3 = 2; adding the count first keeps the unsigned index from going below zero.
        // A stale index beyond the list starts over at an end.
        if (!e.tag_choice || *e.tag_choice >= count)
            e.tag_choice = down ? 0 : count - 1;
        else
            e.tag_choice = down ? (*e.tag_choice + 1) % count : (*e.tag_choice + count - 1) % count;
        e.tag_menu_dismissed = false;
        tx.reveal("tag-menu-option-" + std::string(draft[*e.tag_choice]));
        return true;
    }
    // When no tag was added, Enter falls through to the editor's own keys.
    if (is(event, KeyKind::Enter) && e.add_typed_tag())
        return true;
    // In an empty field Backspace takes off the last tag; with text in the field it is left
    // unclaimed below, so that it can delete a character.
    if (is(event, KeyKind::Backspace) && e.tag_input.text().empty() && !e.tags.empty()) {
        e.tags.pop_back();
        e.tag_choice.reset();
        return true;
    }
    if (is(event, KeyKind::Backspace))
        return false;
    return editor_keys(event);
}

} // namespace kestrin_desktop::state
