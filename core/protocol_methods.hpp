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
    None,
    // Local clients and paired devices hear of the change, and the sync loop runs soon after.
    ChangesContent,
};

template <class P, class R>
struct Method {
    using Params = P;
    using Result = R;

    std::string_view name;
    Effect effect = Effect::None;
};

namespace methods {

using model::CardHistory;
using model::CardView;
using model::DeckSummary;
constexpr Effect CHANGES = Effect::ChangesContent;

inline constexpr Method<NoParams, Ack> APP_OPEN{"app.open"};
// Also takes NewCards, answering with Cards.
inline constexpr Method<NewCard, CardView> CARDS_CREATE{"cards.create", CHANGES};
inline constexpr Method<IdParams, Ack> CARDS_DELETE{"cards.delete", CHANGES};
inline constexpr Method<IdParams, CardView> CARDS_GET{"cards.get"};
inline constexpr Method<IdParams, CardHistory> CARDS_HISTORY{"cards.history"};
inline constexpr Method<CardQuery, std::vector<CardView>> CARDS_LIST{"cards.list"};
inline constexpr Method<CardUpdate, CardView> CARDS_UPDATE{"cards.update", CHANGES};
inline constexpr Method<NewDeck, Deck> DECKS_CREATE{"decks.create", CHANGES};
inline constexpr Method<IdParams, Ack> DECKS_DELETE{"decks.delete", CHANGES};
inline constexpr Method<NoParams, std::vector<DeckSummary>> DECKS_LIST{"decks.list"};
inline constexpr Method<DeckUpdate, Deck> DECKS_UPDATE{"decks.update", CHANGES};
inline constexpr Method<NoParams, HostStatus> HOST_DISABLE{"host.disable"};
inline constexpr Method<NoParams, HostStatus> HOST_ENABLE{"host.enable"};
inline constexpr Method<NoParams, PairTicket> HOST_PAIR{"host.pair"};
inline constexpr Method<DeviceQuery, Device> HOST_REMOVE{"host.remove"};
inline constexpr Method<NoParams, HostStatus> HOST_STATUS{"host.status"};
inline constexpr Method<ImportFile, Imported> IMPORT_MOCHI{"import.mochi", CHANGES};
inline constexpr Method<Answer, CardView> REVIEW_ANSWER{"review.answer", CHANGES};
inline constexpr Method<DeckFilter, NextReview> REVIEW_NEXT{"review.next"};
inline constexpr Method<NoParams, Settings> SETTINGS_GET{"settings.get"};
inline constexpr Method<SettingsUpdate, Settings> SETTINGS_UPDATE{"settings.update"};
inline constexpr Method<NoParams, Ack> SHUTDOWN{"shutdown"};
inline constexpr Method<DeckFilter, Stats> STATS{"stats"};
inline constexpr Method<NoParams, Status> STATUS{"status"};
inline constexpr Method<Login, HubLoggedIn> SYNC_LOGIN{"sync.login"};
inline constexpr Method<NoParams, Ack> SYNC_LOGOUT{"sync.logout"};
inline constexpr Method<NoParams, SyncResult> SYNC_NOW{"sync.now"};
inline constexpr Method<DeckFilter, std::vector<TagSummary>> TAGS_LIST{"tags.list"};
inline constexpr Method<NoParams, WebStatus> WEB_DISABLE{"web.disable"};
inline constexpr Method<WebEnable, WebStatus> WEB_ENABLE{"web.enable"};
inline constexpr Method<NoParams, WebStatus> WEB_STATUS{"web.status"};

} // namespace methods

} // namespace kestrin_core::protocol
