#pragma once
// The records of the core's contract beyond the library data itself: method parameters,
// lists and counts the methods answer with, service status, and the sync exchange.
// Plain values; their JSON forms live in core/protocol_json.hpp.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/records.hpp"

namespace kestrin_core::protocol {

using model::CardView;
using model::Change;
using model::Deck;

// ---- Orders of a card list ----

// Used like an enum (`CardSort::Due`, `switch (sort)`), and knows its text name.
struct CardSort {
    enum Value : std::uint8_t { Created, Updated, Name, Due, Reviewed, Interval, Retention, Random };
    static constexpr std::array<std::string_view, 8> NAMES{"created",  "updated",  "name",      "due",
                                                           "reviewed", "interval", "retention", "random"};

    Value value = Created;

    constexpr CardSort() = default;
    constexpr CardSort(Value v) : value(v) {}
    constexpr operator Value() const { return value; }

    constexpr std::string_view name() const { return NAMES[value]; }
    // Exact, case-sensitive match of one of `names`; anything else is none.
    static constexpr std::optional<CardSort> parse(std::string_view text) {
        for (std::size_t i = 0; i < NAMES.size(); ++i)
            if (NAMES[i] == text)
                return CardSort(static_cast<Value>(i));
        return std::nullopt;
    }
};

// ---- Method parameters ----

// The params of a method that takes none: sent as {}; the core ignores whatever a request
// carries.
struct NoParams {
    bool operator==(const NoParams&) const = default;
};

struct IdParams {
    std::string id{};
    bool operator==(const IdParams&) const = default;
};

// Every member is optional: {} lists every card in the default order.
struct CardQuery {
    std::optional<std::string> deck_id{}; // the deck and its sub-decks
    std::optional<std::string> q{};       // search text
    std::optional<std::string> tag{};
    std::optional<bool> due{}; // false counts as absent
    std::optional<std::uint32_t> limit{};
    std::optional<std::uint32_t> offset{};
    std::optional<CardSort> sort{};
    std::optional<bool> desc{};          // false counts as absent
    std::optional<std::uint32_t> seed{}; // of the random order; absent counts as 0

    bool operator==(const CardQuery&) const = default;
};

struct NewCard {
    std::string deck_id{};
    std::string content{};
    std::vector<std::string> tags{}; // absent reads as empty
    bool operator==(const NewCard&) const = default;
};

// Several cards created together; `cards.create` takes this when params hold `cards`.
struct NewCards {
    std::vector<NewCard> cards{};
    bool operator==(const NewCards&) const = default;
};

// An absent member leaves that part of the card unchanged.
struct CardUpdate {
    std::string id{};
    std::optional<std::string> content{};
    std::optional<std::vector<std::string>> tags{}; // [] removes every tag
    std::optional<std::string> deck_id{};
    bool operator==(const CardUpdate&) const = default;
};

struct NewDeck {
    std::string name{};
    std::optional<std::string> parent_id{}; // none makes a top-level deck
    // Set: a live deck already named so (trimmed, ASCII letter case aside) anywhere in the
    // tree is returned instead, found and made in one step, so that clients adding to a deck
    // by name at the same moment end up with one deck. Absent counts as false.
    std::optional<bool> or_existing{};
    bool operator==(const NewDeck&) const = default;
};

struct DeckUpdate {
    std::string id{};
    std::optional<std::string> name{}; // none: unchanged
    // Three states: none keeps the parent, a held none moves the deck to the top level,
    // a held id moves it under that deck.
    std::optional<std::optional<std::string>> parent_id{};
    bool operator==(const DeckUpdate&) const = default;
};

struct DeckFilter {
    std::optional<std::string> deck_id{}; // none: the whole library
    bool operator==(const DeckFilter&) const = default;
};

struct Answer {
    std::string card_id{};
    bool remembered = false;
    std::optional<std::int64_t> duration_ms{};
    bool operator==(const Answer&) const = default;
};

struct SettingsUpdate {
    std::optional<std::uint8_t> rollover_hour{}; // none: unchanged; the store accepts 0 to 23
    bool operator==(const SettingsUpdate&) const = default;
};

struct ImportFile {
    std::string path{}; // absolute
    std::optional<std::string> parent_id{};
    bool operator==(const ImportFile&) const = default;
};

struct DeviceQuery {
    std::string device{}; // id or name
    bool operator==(const DeviceQuery&) const = default;
};

struct WebEnable {
    std::optional<std::uint16_t> port{};
    std::optional<std::string> bind{};
    bool operator==(const WebEnable&) const = default;
};

struct Login {
    std::optional<std::string> hub{};  // the pairing ticket; the method refuses a missing one
    std::optional<std::string> name{}; // absent or blank: the default device name
    bool operator==(const Login&) const = default;
};

// ---- Results ----

// The answer of a batch card creation.
struct Cards {
    std::vector<CardView> cards{};
    bool operator==(const Cards&) const = default;
};

// What is left to study today, counted before a pick.
struct Remaining {
    std::uint64_t due = 0;  // due cards, learning and relearning included
    std::uint64_t new_ = 0; // new cards the daily caps still allow (`new` in JSON)
    bool operator==(const Remaining&) const = default;
};

struct NextReview {
    std::optional<CardView> card{}; // none when nothing is left for today
    Remaining remaining{};
    bool operator==(const NextReview&) const = default;
};

struct Stats {
    std::uint64_t cards = 0;
    std::uint64_t due = 0;
    std::uint64_t new_ = 0; // `new` in JSON
    std::uint64_t reviews_today = 0;
    std::optional<double> retention_30d{}; // 0 to 1; none without answers
    bool operator==(const Stats&) const = default;
};

struct TagSummary {
    std::string tag{};
    std::uint64_t cards = 0;
    std::int64_t last_used = 0;
    bool operator==(const TagSummary&) const = default;
};

struct Settings {
    std::uint8_t rollover_hour = 4;
    bool operator==(const Settings&) const = default;
};

struct Imported {
    std::vector<Deck> decks{}; // the decks created
    std::uint64_t cards = 0;
    std::uint64_t reviews = 0;
    std::uint64_t skipped = 0;
    std::uint64_t attachments = 0; // seen in the export and not imported
    bool operator==(const Imported&) const = default;
};

// The answer of methods that only act.
struct Ack {
    bool ok = true;
    bool operator==(const Ack&) const = default;
};

struct Status {
    std::string version{};
    std::string home{};
    bool signed_in = false;
    std::optional<std::int64_t> last_sync{};
    std::optional<std::string> server{};
    std::optional<std::string> sync_error{};
    std::optional<bool> connected{}; // none when not signed in
    bool hosting = false;            // absent reads as false
    bool operator==(const Status&) const = default;
};

struct WebStatus {
    bool enabled = false;
    bool running = false;
    std::string bind{};
    std::uint16_t port = 0;
    std::optional<std::string> token{};
    std::vector<std::string> urls{};
    std::optional<std::string> link{}; // first url + "/#token=" + token
    std::optional<std::string> error{};
    bool operator==(const WebStatus&) const = default;
};

// A paired device.
struct Device {
    std::string id{};
    std::string name{};
    std::int64_t added_at = 0;
    bool operator==(const Device&) const = default;
};

// A paired device as listed; in JSON the device's members stand at this level.
struct DeviceInfo {
    Device device{};
    bool connected = false;
    std::optional<std::int64_t> last_sync{};
    bool operator==(const DeviceInfo&) const = default;
};

struct HostStatus {
    bool enabled = false;
    bool running = false;
    std::optional<std::string> endpoint_id{};
    std::vector<DeviceInfo> devices{};
    std::optional<std::string> error{};
    bool operator==(const HostStatus&) const = default;
};

struct PairTicket {
    std::string ticket{}; // begins "zvtkt1"
    std::int64_t expires_at = 0;
    bool operator==(const PairTicket&) const = default;
};

struct HubLoggedIn {
    std::string library_id{};
    bool operator==(const HubLoggedIn&) const = default;
};

struct SyncResult {
    std::uint64_t pushed = 0;
    std::uint64_t pulled = 0;
    bool operator==(const SyncResult&) const = default;
};

// ---- The sync exchange ----

// What a device sends on the sync channel: its cursor (none before the first sync) and
// its pending changes.
struct SyncRequest {
    std::optional<std::int64_t> cursor{};
    std::vector<Change> changes{};
    bool operator==(const SyncRequest&) const = default;
};

// The hub's answer: its new cursor and the changes the device lacks.
struct SyncResponse {
    std::int64_t cursor = 0;
    std::vector<Change> changes{};
    bool operator==(const SyncResponse&) const = default;
};

} // namespace kestrin_core::protocol
