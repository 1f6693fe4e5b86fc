#pragma once
// The one way the desktop program reaches its library: a core that isn't connected yet, a
// client of a live core, or sample data in memory. Every operation answers a value or an
// error whose message the screens show as it is.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/bridge/fixture.hpp"
#include "core/client.hpp"

namespace kestrin_desktop::bridge {

namespace protocol = kestrin_core::protocol;

inline constexpr std::string_view CONNECTING_MESSAGE = "Still connecting to the Kestrin core";
// The most cards one list asks a live core for.
inline constexpr std::uint32_t CARD_LIMIT = 500;

// A card order as the cards screen keeps it: the kind, its direction, and the seed of the
// random order (read by no other kind).
struct Sort {
    protocol::CardSort kind = protocol::CardSort::Created;
    bool descending = false;
    std::uint32_t seed = 0;
    bool operator==(const Sort&) const = default;
};

// The request a card list sends to a live core: no `q` for an empty search, `desc` only when
// descending, `seed` only for the random order, at most CARD_LIMIT cards.
protocol::CardQuery card_query(const std::optional<std::string>& deck_id, std::string_view query, Sort sort);

class CoreHandle {
  public:
    enum class Kind : std::uint8_t { Connecting, Client, Fixture };

    static CoreHandle connecting() { return CoreHandle(std::monostate{}); }
    static CoreHandle client(kestrin_core::client::Client c) { return CoreHandle(std::move(c)); }
    static CoreHandle fixture(Fixture f) { return CoreHandle(std::move(f)); }

    Kind kind() const { return static_cast<Kind>(state_.index()); }
    bool live() const { return kind() == Kind::Client; }
    Fixture* sample() { return std::get_if<Fixture>(&state_); }
    const Fixture* sample() const { return std::get_if<Fixture>(&state_); }

    Result<CardView> create_card(const protocol::NewCard& card);
    Result<Deck> create_deck(std::string_view name);
    Result<void> delete_card(std::string_view id);
    Result<void> host_remove(std::string_view device);
    Result<protocol::NextReview> next_review(const std::optional<std::string>& deck_id);
    Result<CardView> update_card(const protocol::CardUpdate& update);
    Result<protocol::Imported> import_mochi(const std::filesystem::path& path);
    Result<std::uint8_t> update_settings(std::uint8_t rollover_hour);
    Result<protocol::Settings> settings();
    Result<CardView> card(std::string_view id);
    Result<std::vector<protocol::TagSummary>> tags(const std::optional<std::string>& deck_id);
    Result<std::vector<CardView>> cards(const std::optional<std::string>& deck_id, std::string_view query,
                                        Sort sort);
    Result<std::vector<DeckSummary>> decks();
    Result<CardView> answer(std::string_view card_id, bool remembered, std::int64_t duration_ms);
    Result<protocol::Status> status();
    Result<CardHistory> history(std::string_view card_id);
    Result<protocol::WebStatus> set_web_enabled(bool on);
    Result<protocol::WebStatus> web_status();
    Result<protocol::HostStatus> set_hosting_enabled(bool on);
    Result<protocol::HostStatus> host_status();
    Result<void> sync_now();
    Result<protocol::PairTicket> host_pair();

    // Starts the "kestrin-events" thread over a second connection when this is a live core:
    // each change event sets `changed` and calls `wake`. Does nothing on any other core. A
    // connection that can't be opened is reported once on standard error.
    void watch_changes(std::shared_ptr<std::atomic<bool>> changed, std::function<void()> wake) const;

  private:
    using State = std::variant<std::monostate, kestrin_core::client::Client, Fixture>;
    explicit CoreHandle(State s) : state_(std::move(s)) {}

    State state_;
};

} // namespace kestrin_desktop::bridge
