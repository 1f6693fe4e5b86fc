#pragma once
// The core's methods, one descriptor each: the wire name, the params record, the result
// record and whether a call changes library content. The dispatcher, the typed client and
// the web routes all name a method through its descriptor.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/model/records.hpp"
#include "core/protocol.hpp"

namespace kestrin_core::protocol {

enum class Effect : std::uint8_t {
    none,
    // Local clients and paired devices hear of the change, and the sync loop runs soon after.
    changes_content,
};

template <class P, class R>
struct Method {
    using Params = P;
    using Result = R;

    std::string_view name;
    Effect effect = Effect::none;
};

namespace methods {

using model::CardHistory;
using model::CardView;
using model::DeckSummary;
constexpr Effect changes = Effect::changes_content;

inline constexpr Method<NoParams, Ack> app_open{"app.open"};
// Also takes NewCards, answering with Cards.
inline constexpr Method<NewCard, CardView> cards_create{"cards.create", changes};
inline constexpr Method<IdParams, Ack> cards_delete{"cards.delete", changes};
inline constexpr Method<IdParams, CardView> cards_get{"cards.get"};
inline constexpr Method<IdParams, CardHistory> cards_history{"cards.history"};
inline constexpr Method<CardQuery, std::vector<CardView>> cards_list{"cards.list"};
inline constexpr Method<CardUpdate, CardView> cards_update{"cards.update", changes};
inline constexpr Method<NewDeck, Deck> decks_create{"decks.create", changes};
inline constexpr Method<IdParams, Ack> decks_delete{"decks.delete", changes};
inline constexpr Method<NoParams, std::vector<DeckSummary>> decks_list{"decks.list"};
inline constexpr Method<DeckUpdate, Deck> decks_update{"decks.update", changes};
inline constexpr Method<NoParams, HostStatus> host_disable{"host.disable"};
inline constexpr Method<NoParams, HostStatus> host_enable{"host.enable"};
inline constexpr Method<NoParams, PairTicket> host_pair{"host.pair"};
inline constexpr Method<DeviceQuery, Device> host_remove{"host.remove"};
inline constexpr Method<NoParams, HostStatus> host_status{"host.status"};
inline constexpr Method<ImportFile, Imported> import_mochi{"import.mochi", changes};
inline constexpr Method<Answer, CardView> review_answer{"review.answer", changes};
inline constexpr Method<DeckFilter, NextReview> review_next{"review.next"};
inline constexpr Method<NoParams, Settings> settings_get{"settings.get"};
inline constexpr Method<SettingsUpdate, Settings> settings_update{"settings.update"};
inline constexpr Method<NoParams, Ack> shutdown{"shutdown"};
inline constexpr Method<DeckFilter, Stats> stats{"stats"};
inline constexpr Method<NoParams, Status> status{"status"};
inline constexpr Method<Login, HubLoggedIn> sync_login{"sync.login"};
inline constexpr Method<NoParams, Ack> sync_logout{"sync.logout"};
inline constexpr Method<NoParams, SyncResult> sync_now{"sync.now"};
inline constexpr Method<DeckFilter, std::vector<TagSummary>> tags_list{"tags.list"};
inline constexpr Method<NoParams, WebStatus> web_disable{"web.disable"};
inline constexpr Method<WebEnable, WebStatus> web_enable{"web.enable"};
inline constexpr Method<NoParams, WebStatus> web_status{"web.status"};

} // namespace methods

} // namespace kestrin_core::protocol
