#pragma once
// The state behind the card editor: one text field per side of the card, the card's tags with
// the field that types the next one and its suggestions, and the deck the card goes to. Side
// fields hold raw Markdown; a line of "---" splits a side once the caret has left it, and the
// sides join back into one text for saving. Pure: nothing here calls the core.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/quarn/edit/text_edit.hpp"

namespace kestrin_desktop::editor {

// One side of the card. Handlers name a side by its id, which no other side of the editor
// ever had or will have.
struct Side {
    quarn::edit::TextEdit edit;
    std::uint32_t id = 0;
};

class CardEditor {
  public:
    std::optional<std::size_t> tag_choice; // the highlighted suggestion
    quarn::edit::TextEdit tag_input;       // the text typed for the next tag
    std::vector<Side> sides;               // never empty
    std::vector<std::string> tags;         // in the order added; no two equal, none empty or "#…"
    std::vector<std::string> known_tags;   // the deck's tag names, where suggestions come from
    std::string deck_id;
    std::optional<std::string> card_id; // none for a new card
    std::optional<std::string> error;   // the last failed save or delete
    std::uint32_t next_side_id = 0;
    bool tag_menu_dismissed = false; // Escape closed the suggestions
    bool deck_menu_open = false;
    bool delete_armed = false; // the first press of "Delete card" was made
    bool in_place = false;     // opened inline on the review screen

    // A new card in no deck: one empty, focused side.
    CardEditor();
    // The editor of a card: its sides from the content, its tags normalised, the first side
    // focused with the caret at its end.
    static CardEditor from_card(std::optional<std::string> card_id, std::string_view content,
                                const std::vector<std::string>& tags, std::string deck_id);

    // The side with that id, if any.
    Side* side(std::uint32_t id);
    const Side* side(std::uint32_t id) const;
    // Inserts a side holding `text` (caret at 0, unfocused) at `index` ≤ the side count.
    std::uint32_t insert_side(std::size_t index, std::string_view text);
    // The card's Markdown: each side without its outer blank lines, blank sides left out,
    // joined by "\n---\n". Empty when every side is blank.
    std::string markdown() const;
    // Splits every side at its first finished rule line, repeatedly: a "---" line splits
    // unless the caret of a focused side is on it (it is being typed).
    void split_at_rules();
    // Return in a side: continues a list item ("- ", "3. ", "- [ ] "), ends it on an empty
    // item, else a plain newline; then splits at rules.
    void newline_in_side(std::uint32_t id);
    // Backspace at the start of a side: it joins the previous one. False for the first side.
    bool merge_side_into_previous(std::uint32_t id);
    // Focuses the side (and nothing else) with its caret at `caret`, clamped and snapped to a
    // character start. An unknown id leaves nothing focused.
    void focus_side(std::uint32_t id, std::uint64_t caret);
    std::optional<std::uint32_t> neighbor_side(std::uint32_t id, std::int64_t offset) const;
    // Wraps the selection in `marker` ("**" or "*"), or unwraps it when it is already so
    // emphasised by the asterisks around it.
    void toggle_emphasis(std::uint32_t id, std::string_view marker);

    // The known tags that suit the tag field's text: those containing it (lower-cased), the
    // ones beginning with it first; with an empty field the first eight. Tags the card has,
    // in any letter case, are never suggested.
    std::vector<std::string_view> tag_draft() const;
    // The tag field changed: words finished by a space, comma or newline become tags.
    void commit_tag_draft();
    // Return in the tag field: the highlighted suggestion, else the typed text, becomes a tag.
    bool add_typed_tag();
};

// Appends `text` trimmed and without leading "#", unless that is empty or already there.
void add_tag(std::vector<std::string>& tags, std::string_view text);
// Removes the tags equal to `text`, keeping the order of the rest.
void remove_tag(std::vector<std::string>& tags, std::string_view text);

} // namespace kestrin_desktop::editor
