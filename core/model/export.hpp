#pragma once
// A library read from another program's export, as an importer hands it to the store
// (`Store::import`): decks with their cards and review histories, before any of it has
// library ids.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrin_core::model {

struct ExportReview {
    std::int64_t reviewed_at = 0;            // ms since the Unix epoch
    std::uint8_t rating = 0;                 // 1 forgot, 3 remembered
    std::optional<std::int64_t> duration_ms; // never negative
    bool operator==(const ExportReview&) const = default;
};

struct ExportCard {
    std::string content;           // Markdown
    std::vector<std::string> tags; // as found, not yet normalised
    std::optional<std::int64_t> created_at;
    std::vector<ExportReview> reviews; // ascending reviewed_at
    bool operator==(const ExportCard&) const = default;
};

struct ExportDeck {
    std::string id;   // the export's own id, or "deck-" and its position
    std::string name; // trimmed, never blank
    std::optional<std::string> parent_id;
    std::vector<ExportCard> cards;
    bool operator==(const ExportDeck&) const = default;
};

struct Export {
    std::vector<ExportDeck> decks;
    std::uint64_t skipped = 0;     // cards left out
    std::uint64_t attachments = 0; // archive entries that are neither data nor folder
    bool operator==(const Export&) const = default;
};

} // namespace kestrin_core::model
