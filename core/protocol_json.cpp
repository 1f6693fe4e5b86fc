/*
 * Turns the error record and the contract records into JSON and reads them back. Error and
 * CardSort have encoders and decoders written out by hand; the other records name their members in
 * a `fields` template, which KESTRIN_JSON_RECORD then takes up, so reading and writing share one
 * list. The member names given here are the wire format, whatever the C++ member is called.
 * LEFT_OUT marks members that vanish from the JSON when they hold nothing, where they would
 * otherwise be written as null.
 */
#include "core/protocol_json.hpp"

#include "core/json/fields.hpp"

namespace base {

namespace kj = kestrin_core::json;

// The code travels as its text; a code this program doesn't know keeps the text it came with.
template <class Out>
void json_encode(Out& out, const Error& e) {
    // Code comes before message here and in the decoder below, which is also the order of the
    // array form [code, message].
    out.begin_object();
    out.member("code", e.wire_code());
    out.member("message", e.message);
    out.end_object();
}
// The header only declares the encoder template and its body lives in this file, so each output
// type has to be instantiated here. Another output type would need its own line, or its callers
// would fail to link.
template void json_encode(kj::Writer&, const Error&);
template void json_encode(kj::Builder&, const Error&);

// Both members are read into locals first and `e` is assigned last. If the record can't be read,
// TRY returns early and `e` keeps what it held before.
Result<void> json_decode(kj::Decoder& in, Error& e) {
    std::string code;
    std::string message;
    TRY(in.record("Error", [&](kj::Fields& f) {
        f.field("code", code);
        f.field("message", message);
    }));
    e = Error::from_wire(code, std::move(message));
    return {};
}

} // namespace base

namespace kestrin_core::protocol {

using json::LEFT_OUT;

Result<void> error_from_json(const json::Value& v, Error& out) { return json::read_value(v, out); }

json::Value error_to_json(const Error& e) { return json::to_value(e); }

// ---- Parameters ----

template <class Out>
void json_encode(Out& out, const CardSort& s) {
    // The name is looked up by the enum's number, so Value and NAMES must keep the same order: Due
    // is 3 and NAMES[3] is "due".
    out.string(s.name());
}
template void json_encode(json::Writer&, const CardSort&);
template void json_encode(json::Builder&, const CardSort&);

Result<void> json_decode(json::Decoder& in, CardSort& s) {
    // The decoder answers with a position in NAMES, which is cast straight to the enum: "due" is
    // found at 3 and becomes Due. A sort added to one list and not the other would shift this
    // mapping.
    s = static_cast<CardSort::Value>(TRY(in.variant(CardSort::NAMES)));
    return {};
}

// There are no members to visit, so the record is written as {}.
template <class V>
void fields(V&, NoParams&) {}
KESTRIN_JSON_RECORD(NoParams)

template <class V>
void fields(V& v, IdParams& p) {
    v.field("id", p.id);
}
KESTRIN_JSON_RECORD(IdParams)

template <class V>
void fields(V& v, CardQuery& q) {
    // Members without a value are left out, so a default query is just {} and one that sets only
    // `tag` and `limit` looks like {"tag":"verbs","limit":20}.
    v.defaulted("deck_id", q.deck_id, LEFT_OUT);
    v.defaulted("q", q.q, LEFT_OUT);
    v.defaulted("tag", q.tag, LEFT_OUT);
    v.defaulted("due", q.due, LEFT_OUT);
    v.defaulted("limit", q.limit, LEFT_OUT);
    v.defaulted("offset", q.offset, LEFT_OUT);
    v.defaulted("sort", q.sort, LEFT_OUT);
    v.defaulted("desc", q.desc, LEFT_OUT);
    v.defaulted("seed", q.seed, LEFT_OUT);
}
KESTRIN_JSON_RECORD(CardQuery)

template <class V>
void fields(V& v, NewCard& c) {
    v.field("deck_id", c.deck_id);
    v.field("content", c.content);
    v.defaulted("tags", c.tags);
}
KESTRIN_JSON_RECORD(NewCard)

template <class V>
void fields(V& v, NewCards& c) {
    // `cards.create` tells a batch from a single card by the presence of this member, so NewCard
    // must not gain a member named `cards`.
    v.field("cards", c.cards);
}
KESTRIN_JSON_RECORD(NewCards)

template <class V>
void fields(V& v, CardUpdate& u) {
    v.field("id", u.id);
    // For tags, leaving out and emptying differ: {"id":"A","tags":[]} removes every tag and keeps
    // content and deck, while {"id":"A"} changes nothing.
    v.field("content", u.content, LEFT_OUT);
    v.field("tags", u.tags, LEFT_OUT);
    v.field("deck_id", u.deck_id, LEFT_OUT);
}
KESTRIN_JSON_RECORD(CardUpdate)

template <class V>
void fields(V& v, NewDeck& d) {
    v.field("name", d.name);
    // Without LEFT_OUT a top-level deck says so openly, while an unset `or_existing` disappears:
    // {"name":"Spanish","parent_id":null}.
    v.field("parent_id", d.parent_id);
    v.defaulted("or_existing", d.or_existing, LEFT_OUT);
}
KESTRIN_JSON_RECORD(NewDeck)

template <class V>
void fields(V& v, DeckUpdate& u) {
    v.field("id", u.id);
    // A plain rename sends {"id":"A","name":"B"} and the deck stays under its parent, because
    // `parent_id` is missing rather than null.
    v.field("name", u.name, LEFT_OUT);
    // Left out: unchanged; null: top level.
    v.defaulted("parent_id", u.parent_id, LEFT_OUT);
}
KESTRIN_JSON_RECORD(DeckUpdate)

template <class V>
void fields(V& v, DeckFilter& d) {
    v.defaulted("deck_id", d.deck_id, LEFT_OUT);
}
KESTRIN_JSON_RECORD(DeckFilter)

template <class V>
void fields(V& v, Answer& a) {
    v.field("card_id", a.card_id);
    v.field("remembered", a.remembered);
    v.field("duration_ms", a.duration_ms, LEFT_OUT);
}
KESTRIN_JSON_RECORD(Answer)

template <class V>
void fields(V& v, SettingsUpdate& s) {
    // Nothing here checks the hour's range. A value such as 24 fits the eight-bit member, and it
    // is the store that holds the limit of 0 to 23.
    v.defaulted("rollover_hour", s.rollover_hour, LEFT_OUT);
}
KESTRIN_JSON_RECORD(SettingsUpdate)

template <class V>
void fields(V& v, ImportFile& i) {
    v.field("path", i.path);
    v.field("parent_id", i.parent_id, LEFT_OUT);
}
KESTRIN_JSON_RECORD(ImportFile)

template <class V>
void fields(V& v, DeviceQuery& d) {
    v.field("device", d.device);
}
KESTRIN_JSON_RECORD(DeviceQuery)

template <class V>
void fields(V& v, WebEnable& w) {
    v.defaulted("port", w.port, LEFT_OUT);
    v.defaulted("bind", w.bind, LEFT_OUT);
}
KESTRIN_JSON_RECORD(WebEnable)

template <class V>
void fields(V& v, Login& l) {
    // Reading accepts a login without a ticket, so that the method itself can answer with its own
    // refusal.
    v.defaulted("hub", l.hub, LEFT_OUT);
    v.defaulted("name", l.name, LEFT_OUT);
}
KESTRIN_JSON_RECORD(Login)

// ---- Results ----

template <class V>
void fields(V& v, Cards& c) {
    v.field("cards", c.cards);
}
KESTRIN_JSON_RECORD(Cards)

template <class V>
void fields(V& v, Remaining& r) {
    v.field("due", r.due);
    // `new` is a C++ keyword, hence the underscore in the member; the JSON name has none.
    v.field("new", r.new_);
}
KESTRIN_JSON_RECORD(Remaining)

template <class V>
void fields(V& v, NextReview& n) {
    // With nothing left to study the card is written as null and the counts still follow:
    // {"card":null,"remaining":{"due":0,"new":0}}.
    v.field("card", n.card);
    v.field("remaining", n.remaining);
}
KESTRIN_JSON_RECORD(NextReview)

template <class V>
void fields(V& v, Stats& s) {
    v.field("cards", s.cards);
    v.field("due", s.due);
    v.field("new", s.new_);
    v.field("reviews_today", s.reviews_today);
    // Null means there were no answers to measure, which a reader must keep apart from a retention
    // of 0.
    v.field("retention_30d", s.retention_30d);
}
KESTRIN_JSON_RECORD(Stats)

template <class V>
void fields(V& v, TagSummary& t) {
    v.field("tag", t.tag);
    v.field("cards", t.cards);
    v.field("last_used", t.last_used);
}
KESTRIN_JSON_RECORD(TagSummary)

template <class V>
void fields(V& v, Settings& s) {
    v.field("rollover_hour", s.rollover_hour);
}
KESTRIN_JSON_RECORD(Settings)

template <class V>
void fields(V& v, Imported& i) {
    v.field("decks", i.decks);
    v.field("cards", i.cards);
    v.field("reviews", i.reviews);
    v.field("skipped", i.skipped);
    v.field("attachments", i.attachments);
}
KESTRIN_JSON_RECORD(Imported)

template <class V>
void fields(V& v, Ack& a) {
    v.field("ok", a.ok);
}
KESTRIN_JSON_RECORD(Ack)

template <class V>
void fields(V& v, Status& s) {
    v.field("version", s.version);
    v.field("home", s.home);
    v.field("signed_in", s.signed_in);
    v.field("last_sync", s.last_sync);
    v.field("server", s.server);
    v.field("sync_error", s.sync_error);
    v.field("connected", s.connected);
    v.defaulted("hosting", s.hosting);
}
KESTRIN_JSON_RECORD(Status)

template <class V>
void fields(V& v, WebStatus& w) {
    v.field("enabled", w.enabled);
    v.field("running", w.running);
    v.field("bind", w.bind);
    v.field("port", w.port);
    v.field("token", w.token);
    v.field("urls", w.urls);
    v.field("link", w.link);
    v.field("error", w.error);
}
KESTRIN_JSON_RECORD(WebStatus)

template <class V>
void fields(V& v, Device& d) {
    v.field("id", d.id);
    v.field("name", d.name);
    v.field("added_at", d.added_at);
}
KESTRIN_JSON_RECORD(Device)

template <class V>
void fields(V& v, DeviceInfo& d) {
    // The device's members are written beside the others instead of in a nested object: id, name,
    // added_at, connected, last_sync. A member added to either record must therefore not reuse a
    // name from the other.
    v.merged(d.device);
    v.field("connected", d.connected);
    v.field("last_sync", d.last_sync);
}
KESTRIN_JSON_RECORD(DeviceInfo)

template <class V>
void fields(V& v, HostStatus& h) {
    v.field("enabled", h.enabled);
    v.field("running", h.running);
    v.field("endpoint_id", h.endpoint_id);
    v.field("devices", h.devices);
    v.field("error", h.error);
}
KESTRIN_JSON_RECORD(HostStatus)

template <class V>
void fields(V& v, PairTicket& t) {
    v.field("ticket", t.ticket);
    v.field("expires_at", t.expires_at);
}
KESTRIN_JSON_RECORD(PairTicket)

template <class V>
void fields(V& v, HubLoggedIn& h) {
    v.field("library_id", h.library_id);
}
KESTRIN_JSON_RECORD(HubLoggedIn)

template <class V>
void fields(V& v, SyncResult& s) {
    v.field("pushed", s.pushed);
    v.field("pulled", s.pulled);
}
KESTRIN_JSON_RECORD(SyncResult)

// ---- The sync exchange ----

template <class V>
void fields(V& v, SyncRequest& r) {
    // A device that has never synced sends "cursor":null, which differs from a cursor of 0.
    v.field("cursor", r.cursor);
    v.field("changes", r.changes);
}
KESTRIN_JSON_RECORD(SyncRequest)

template <class V>
void fields(V& v, SyncResponse& r) {
    // The hub's cursor is a plain number, so unlike the request's it is there in every answer.
    v.field("cursor", r.cursor);
    v.field("changes", r.changes);
}
KESTRIN_JSON_RECORD(SyncResponse)

} // namespace kestrin_core::protocol
