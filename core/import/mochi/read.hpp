#pragma once
// The Mochi export reader: a .mochi zip (or a bare data file) in, the decks with their
// cards and review histories out. It touches no store; `Store::import` writes the result.

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/base.hpp"
#include "core/import/mochi/place.hpp"
#include "core/import/mochi/value.hpp"
#include "core/model/export.hpp"

namespace kestrin_core::import::mochi {

// The reader's output is the library's neutral import form.
using model::Export;
using model::ExportCard;
using model::ExportDeck;
using model::ExportReview;

// Limits on outside input: the file, and the data entry unpacked (as declared by the
// archive and as actually read).
inline constexpr std::uint64_t MAX_FILE_BYTES = 256ull << 20;
inline constexpr std::uint64_t MAX_DATA_BYTES = 256ull << 20;

struct Limits {
    std::uint64_t file_bytes = MAX_FILE_BYTES;
    std::uint64_t data_bytes = MAX_DATA_BYTES;
    std::uint64_t values = MAX_VALUES;
};

// Reads the export at `path`: a zip holding data.json (Transit) or data.edn, or a bare
// Transit JSON file, or a bare EDN file named *.edn.
Result<Export> read(const std::string& path, const Limits& limits = {});

// The same over bytes already in memory; `path` names the file (its extension decides
// how a bare file is read).
Result<Export> read_bytes(std::string_view bytes, std::string_view path, const Limits& limits = {});

// A card as the export writes it, read before its deck and template are known. A trashed
// card keeps nothing else.
struct CardRecord {
    ExportCard card; // its own content, the tags of its list, its creation and sorted reviews
    std::vector<std::pair<std::string, std::string>> fields; // texts by lower-cased id
    std::optional<std::string> template_id;
    std::optional<std::string> deck_id;
    std::optional<std::string> pos;
    bool trashed = false;
};
CardRecord card_record(const Value& card);

// Keeps each card taken while reading as its record, numbered in the order taken.
class CardRecords final : public CardSink {
  public:
    Taken take(const Value& card) override;
    // A deque: no record moves, and no doubling leaves room unused.
    std::deque<CardRecord> records;
};

// The export held in a value tree, with the attachment count found beside it. `taken` holds
// the records of the cards whose places hold a `Taken`.
Result<Export> convert(const Value& root, std::uint64_t attachments, std::deque<CardRecord> taken = {});

// A card's fields by lower-cased name.
using FieldTable = std::unordered_map<std::string, std::string>;

// Fills "<<field>>" tags and "<<#field>>" / "<<^field>>" sections of a template. Output
// past 256 MiB is cut off.
std::string render_template(std::string_view tmpl, const FieldTable& fields);
// The text under a name, the name trimmed and lower-cased first.
std::optional<std::string> field_text(const FieldTable& fields, std::string_view name);
// One element of a card's "reviews" list, or nothing when it has no date.
std::optional<ExportReview> review_from_value(const Value& v);

struct DeckLink {
    std::string id;
    std::optional<std::string> parent_id;
    bool trashed = false;
};
// The positions of decks left out: trashed themselves or below a trashed deck.
std::unordered_set<std::size_t> trashed_decks(std::span<const DeckLink> decks);

} // namespace kestrin_core::import::mochi
