#pragma once
// Drafts: what was typed in the card editor and not yet saved or thrown away. They are the
// user's writing, so they outlive the editor that was closed by something else (the card's
// history, another deck) and the program itself: the program keeps them in a file beside the
// library, written while the editor is open, and shows them again when that card's editor opens
// or the program starts.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/editor/card_editor.hpp"
#include "base/result.hpp"

namespace kestrin_desktop::state {

// One card's unsaved editor: its Markdown, tags and deck as the editor holds them.
struct Draft {
    std::optional<std::string> card_id; // none for a new card
    std::string deck_id;
    std::string content;
    std::vector<std::string> tags;
    std::string tag_input; // the tag typed and not yet added

    bool operator==(const Draft&) const = default;
};

// The file's name in the library's home.
inline constexpr const char* DRAFTS_FILE = "drafts.json";

// What the editor holds now.
Draft draft_of(const editor::CardEditor& e);
// An editor on the draft: its sides, tags and tag field, the first side focused at its end.
editor::CardEditor editor_of(const Draft& d);

// The drafts as the file holds them, oldest first.
std::string drafts_json(const std::vector<Draft>& drafts);
// The drafts in a file's text; an error for text that isn't such a list.
base::Result<std::vector<Draft>> parse_drafts(std::string_view text);

// The drafts in the file; none when it is missing; an error when it can't be read or parsed.
base::Result<std::vector<Draft>> read_drafts(const std::filesystem::path& file);
// Replaces the file with the drafts, or removes it when there are none.
base::Result<void> write_drafts(const std::filesystem::path& file, const std::vector<Draft>& drafts);

} // namespace kestrin_desktop::state
