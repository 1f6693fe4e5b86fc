#pragma once
// What `kestrin` prints: text renderers of the core's records (each returns the text without
// its final newline), the shared time words, and the pretty JSON of `--json`. Renderers that
// show times take `now` so that they read the clock once and can be checked at any instant.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/write.hpp"
#include "core/model/records.hpp"
#include "core/model/records_json.hpp"
#include "core/protocol.hpp"
#include "core/protocol_json.hpp"

namespace kestrin::output {

using kestrin_core::model::CardHistory;
using kestrin_core::model::CardView;
using kestrin_core::model::Deck;
using kestrin_core::model::DeckSummary;
namespace protocol = kestrin_core::protocol;

// "now", "in 3d", "5m ago", "1.0y ago": `t` against `now`, both in ms. Saturates instead of
// overflowing for times at the ends of the 64-bit range.
std::string relative(std::int64_t t, std::int64_t now);
// "new", the relative due time while it is ahead, else "due".
std::string next_due(const CardView& card, std::int64_t now);
// At most `limit` characters, the last one "…" when cut.
std::string truncate(std::string_view text, std::size_t limit);
// "review, in 3d, 5 reps, 1 lapses".
std::string state_line(const CardView& card, std::int64_t now);
// The card's first side; empty when it has none.
std::string_view front(const CardView& card);

std::string status(const protocol::Status& s, std::int64_t now);
std::string decks(const std::vector<DeckSummary>& list);
std::string cards(const std::vector<CardView>& list, std::int64_t now);
std::string tags(const std::vector<protocol::TagSummary>& list, std::int64_t now);
std::string card(const CardView& card, const std::optional<std::string>& deck_name, std::int64_t now);
std::string history(const CardHistory& h, const std::optional<std::string>& deck_name, std::int64_t now);
std::string next_review(const protocol::NextReview& n);
std::string stats(const protocol::Stats& s);
std::string imported(const protocol::Imported& i);
std::string web_status(const protocol::WebStatus& w);
std::string host_status(const protocol::HostStatus& h, std::int64_t now);
// The QR code of the pairing link (only when `draw_code`), the ticket and how to use it.
std::string pair_ticket(const protocol::PairTicket& t, std::int64_t now, bool draw_code);
// Minutes until `expires_at`, rounded half away from zero; saturates.
std::int64_t minutes_left(std::int64_t expires_at, std::int64_t now);

// The pretty JSON of a record, members in field order, without a final newline.
template <class T>
std::string json(const T& record) {
    return kestrin_core::json::to_text(record, kestrin_core::json::Layout::Pretty);
}

} // namespace kestrin::output
