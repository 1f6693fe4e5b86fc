/*
 * Runs each operation on whichever core the handle holds. The operations give `dispatch` one
 * callback for a live client and one for sample data, and it calls the one that fits the variant's
 * current alternative, or answers the connecting message itself. Sample data serves decks, cards,
 * tags, reviews and status from memory, and refuses import, settings, web access, pairing and sync
 * with a message for the screen. `watch_changes` stands apart: it starts a detached thread that
 * reports a live core's change events through a shared flag and a wake callback.
 */
#include "app/bridge/core_handle.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/overload.hpp"
#include "base/timeline.hpp"

namespace kestrin_desktop::bridge {

using kestrin_core::Code;
using kestrin_core::Error;
using kestrin_core::client::Client;

// A plain request stays small: no deck, an empty search and Created ascending set just `limit`
// (500) and `sort`. The optional fields are left unset rather than filled with defaults.
protocol::CardQuery card_query(const std::optional<std::string>& deck_id, std::string_view query, Sort sort) {
    protocol::CardQuery q;
    q.deck_id = deck_id;
    if (!query.empty())
        q.q = std::string(query);
    q.limit = CARD_LIMIT;
    q.sort = sort.kind;
    if (sort.descending)
        q.desc = true;
    // The seed goes along so that the core can repeat the same random order when the list is asked
    // for again.
    if (sort.kind == protocol::CardSort::Random)
        q.seed = sort.seed;
    return q;
}

namespace {

// An Unsupported error, unlike an empty answer, lets a screen tell "not on sample data" from
// "nothing there".
Error refused(std::string_view message) { return Error(Code::Unsupported, message); }

constexpr std::string_view NO_IMPORT = "Importing isn\u2019t available on sample data";
constexpr std::string_view NO_SETTINGS = "Settings aren\u2019t available on sample data";
constexpr std::string_view NO_WEB = "Web access isn\u2019t available on sample data";
constexpr std::string_view NO_PAIRING = "Pairing a phone isn\u2019t available on sample data";
constexpr std::string_view NO_SYNC = "Sync isn\u2019t available on sample data";

// One operation on whichever core the handle holds: the connecting message, the client's
// call, or the sample data's answer.
template <class T, class State, class OnClient, class OnFixture>
Result<T> dispatch(State& state, OnClient on_client, OnFixture on_fixture) {
    // The visitor's branches must all have one return type, so each names Result<T> and the
    // callbacks' results convert to it. T can't be deduced from the callbacks, which is why every
    // caller spells it out. The state is taken by reference, so a callback changes the handle's
    // own client or sample data, not a copy.
    return std::visit(base::Overload{[](std::monostate) -> Result<T> {
                                         return Error(Code::CoreUnavailable, CONNECTING_MESSAGE);
                                     },
                                     [&](Client& c) -> Result<T> { return on_client(c); },
                                     [&](Fixture& f) -> Result<T> { return on_fixture(f); }},
                      state);
}

} // namespace

Result<CardView> CoreHandle::create_card(const protocol::NewCard& card) {
    return dispatch<CardView>(
        state_, [&](Client& c) { return c.create_card(card); },
        [&](Fixture& f) { return f.create_card(card); });
}

Result<Deck> CoreHandle::create_deck(std::string_view name) {
    return dispatch<Deck>(
        state_, [&](Client& c) { return c.create_deck(name, std::nullopt); },
        [&](Fixture& f) { return f.create_deck(name); });
}

Result<void> CoreHandle::delete_card(std::string_view id) {
    return dispatch<void>(
        state_, [&](Client& c) { return c.delete_card(id); },
        [&](Fixture& f) -> Result<void> {
            // The sample deletion reports nothing back, so an id that isn't there also counts as
            // success.
            f.delete_card(id);
            return {};
        });
}

Result<void> CoreHandle::host_remove(std::string_view device) {
    return dispatch<void>(
        state_,
        [&](Client& c) -> Result<void> {
            // A failure is passed on as it is; the value of a successful answer is dropped, since
            // callers need just the outcome.
            TRY(c.host_remove(device));
            return {};
        },
        [](Fixture&) -> Result<void> { return refused(NO_PAIRING); });
}

Result<protocol::NextReview> CoreHandle::next_review(const std::optional<std::string>& deck_id) {
    return dispatch<protocol::NextReview>(
        state_, [&](Client& c) { return c.next_review(deck_id); },
        [&](Fixture& f) -> Result<protocol::NextReview> { return f.next_review(deck_id); });
}

Result<CardView> CoreHandle::update_card(const protocol::CardUpdate& update) {
    return dispatch<CardView>(
        state_, [&](Client& c) { return c.update_card(update); },
        [&](Fixture& f) { return f.update_card(update); });
}

Result<protocol::Imported> CoreHandle::import_mochi(const std::filesystem::path& path) {
    return dispatch<protocol::Imported>(
        state_, [&](Client& c) { return c.import_mochi(path, std::nullopt); },
        [](Fixture&) -> Result<protocol::Imported> { return refused(NO_IMPORT); });
}

Result<std::uint8_t> CoreHandle::update_settings(std::uint8_t rollover_hour) {
    return dispatch<std::uint8_t>(
        state_,
        [&](Client& c) -> Result<std::uint8_t> {
            // Only the rollover hour is filled in; the update's other fields keep their defaults.
            protocol::SettingsUpdate u;
            u.rollover_hour = rollover_hour;
            // The hour handed back is the one in the core's answer, not the argument, so the
            // screen shows what the core reports.
            return TRY(c.update_settings(u)).rollover_hour;
        },
        [](Fixture&) -> Result<std::uint8_t> { return refused(NO_SETTINGS); });
}

Result<protocol::Settings> CoreHandle::settings() {
    return dispatch<protocol::Settings>(
        state_, [&](Client& c) { return c.settings(); },
        [](Fixture&) -> Result<protocol::Settings> { return refused(NO_SETTINGS); });
}

Result<CardView> CoreHandle::card(std::string_view id) {
    return dispatch<CardView>(
        state_, [&](Client& c) { return c.card(id); }, [&](Fixture& f) { return f.card(id); });
}

Result<std::vector<protocol::TagSummary>> CoreHandle::tags(const std::optional<std::string>& deck_id) {
    return dispatch<std::vector<protocol::TagSummary>>(
        state_, [&](Client& c) { return c.tags(deck_id); },
        [&](Fixture& f) -> Result<std::vector<protocol::TagSummary>> { return f.tags(deck_id); });
}

Result<std::vector<CardView>> CoreHandle::cards(const std::optional<std::string>& deck_id,
                                                std::string_view query, Sort sort) {
    // CARD_LIMIT is applied through `card_query`, so it bounds a live core's list alone; sample
    // data returns every match. Both sides get the same kind, direction and seed.
    return dispatch<std::vector<CardView>>(
        state_, [&](Client& c) { return c.cards(card_query(deck_id, query, sort)); },
        [&](Fixture& f) -> Result<std::vector<CardView>> {
            return f.list(deck_id, query, sort.kind, sort.descending, sort.seed);
        });
}

Result<std::vector<DeckSummary>> CoreHandle::decks() {
    return dispatch<std::vector<DeckSummary>>(
        state_, [&](Client& c) { return c.decks(); },
        [&](Fixture& f) -> Result<std::vector<DeckSummary>> { return f.deck_summaries(); });
}

Result<CardView> CoreHandle::answer(std::string_view card_id, bool remembered, std::int64_t duration_ms) {
    // The time spent on the card goes to a live core only. Sample data drops it, and its history
    // makes up durations of its own.
    return dispatch<CardView>(
        state_, [&](Client& c) { return c.answer(card_id, remembered, duration_ms); },
        [&](Fixture& f) { return f.answer(card_id, remembered); });
}

Result<protocol::Status> CoreHandle::status() {
    // The sample status is the same for every fixture, so this calls a static function and leaves
    // the held one unused.
    return dispatch<protocol::Status>(
        state_, [&](Client& c) { return c.status(); },
        [](Fixture&) -> Result<protocol::Status> { return Fixture::status(); });
}

Result<CardHistory> CoreHandle::history(std::string_view card_id) {
    return dispatch<CardHistory>(
        state_, [&](Client& c) { return c.history(card_id); },
        [&](Fixture& f) { return f.history(card_id); });
}

Result<protocol::WebStatus> CoreHandle::set_web_enabled(bool on) {
    // Switching on sends a default WebEnable, so no option is chosen here. Both calls answer the
    // resulting status, which saves a second request through `web_status`.
    return dispatch<protocol::WebStatus>(
        state_, [&](Client& c) { return on ? c.web_enable(protocol::WebEnable{}) : c.web_disable(); },
        [](Fixture&) -> Result<protocol::WebStatus> { return refused(NO_WEB); });
}

Result<protocol::WebStatus> CoreHandle::web_status() {
    return dispatch<protocol::WebStatus>(
        state_, [&](Client& c) { return c.web_status(); },
        [](Fixture&) -> Result<protocol::WebStatus> { return refused(NO_WEB); });
}

Result<protocol::HostStatus> CoreHandle::set_hosting_enabled(bool on) {
    // As with web access, either direction answers the host's new status.
    return dispatch<protocol::HostStatus>(
        state_, [&](Client& c) { return on ? c.host_enable() : c.host_disable(); },
        [](Fixture&) -> Result<protocol::HostStatus> { return refused(NO_PAIRING); });
}

Result<protocol::HostStatus> CoreHandle::host_status() {
    return dispatch<protocol::HostStatus>(
        state_, [&](Client& c) { return c.host_status(); },
        [](Fixture&) -> Result<protocol::HostStatus> { return refused(NO_PAIRING); });
}

Result<void> CoreHandle::sync_now() {
    return dispatch<void>(
        state_,
        [&](Client& c) -> Result<void> {
            TRY(c.sync_now());
            return {};
        },
        [](Fixture&) -> Result<void> { return refused(NO_SYNC); });
}

Result<protocol::PairTicket> CoreHandle::host_pair() {
    return dispatch<protocol::PairTicket>(
        state_, [&](Client& c) { return c.host_pair(); },
        [](Fixture&) -> Result<protocol::PairTicket> { return refused(NO_PAIRING); });
}

// The thread is detached and nothing here stops it, so it may outlive both the handle and the
// caller. That is why the flag is shared by pointer, and why whatever `wake` captures must stay
// valid for as long as the thread can run.
void CoreHandle::watch_changes(std::shared_ptr<std::atomic<bool>> changed, std::function<void()> wake) const {
    const Client* client = std::get_if<Client>(&state_);
    if (!client)
        return;
    // The stream is opened on the calling thread, before any thread exists, so a failure is
    // reported and leaves nothing to undo.
    auto events = client->events();
    if (!events) {
        std::fprintf(stderr, "kestrin: not watching for changes: %s\n", events.error().message.c_str());
        return;
    }
    // Starting a thread throws when the system can't provide one. That is treated as fatal: a line
    // on standard error, then abort.
    try {
        // The stream, the flag's pointer and the callback are moved in, so the thread owns them;
        // `mutable` lets it change the stream as it reads. The thread's name has 14 characters,
        // within the 15 that Linux allows.
        std::thread([events = std::move(*events), changed = std::move(changed),
                     wake = std::move(wake)]() mutable {
            ::pthread_setname_np(::pthread_self(), "kestrin-events");
            // The loop blocks on the stream and ends at the first result that tests false. The
            // thread then finishes without a message and doesn't connect again, so changes are no
            // longer reported.
            while (events.next()) {
                base::timeline::mark("events: changed");
                // The flag is set before the wake, so a thread that wakes and checks it finds the
                // change. Several events before one check fold into a single set flag.
                changed->store(true, std::memory_order_seq_cst);
                if (wake)
                    wake();
            }
        }).detach();
    } catch (...) {
        std::fputs("spawn the events thread\n", stderr);
        std::abort();
    }
}

} // namespace kestrin_desktop::bridge
