#include "core/protocol_json.hpp"

namespace base {

namespace kj = kestrin_core::json;

template <class Out>
void json_encode(Out& out, const Error& e) {
    out.begin_object();
    out.member("code", e.code);
    out.member("message", e.message);
    out.end_object();
}

template void json_encode(kj::Writer&, const Error&);
template void json_encode(kj::Builder&, const Error&);

Result<void> json_decode(kj::Decoder& in, Error& e) {
    return in.record("Error", [&](kj::Fields& f) {
        f.field("code", e.code);
        f.field("message", e.message);
    });
}

} // namespace base

namespace kestrin_core::protocol {

namespace {

// A member the client leaves out when it has no value.
template <class Out, class T>
void member_if(Out& out, std::string_view key, const std::optional<T>& v) {
    if (v)
        out.member(key, *v);
}

// `parent_id` of a deck update as read: whether it was given at all, and if so its value,
// null included.
struct ParentChange {
    bool given = false;
    std::optional<std::string> id;
};

Result<void> json_decode(kj::Decoder& in, ParentChange& p) {
    p.given = true;
    return kj::decode_value(in, p.id);
}

} // namespace

Result<void> error_from_json(const kj::Value& v, Error& out) { return kj::read_value(v, out); }

kj::Value error_to_json(const Error& e) { return kj::to_value(e); }

// ---- Parameters ----

template <class Out>
void json_encode(Out& out, const CardSort& s) {
    out.string(s.name());
}

Result<void> json_decode(kj::Decoder& in, CardSort& s) {
    s = static_cast<CardSort::Value>(TRY(in.variant(CardSort::names)));
    return {};
}

template <class Out>
void json_encode(Out& out, const IdParams& p) {
    out.begin_object();
    out.member("id", p.id);
    out.end_object();
}

Result<void> json_decode(kj::Decoder& in, IdParams& p) {
    return in.record("IdParams", [&](kj::Fields& f) { f.field("id", p.id); });
}

template <class Out>
void json_encode(Out& out, const CardQuery& q) {
    out.begin_object();
    member_if(out, "deck_id", q.deck_id);
    member_if(out, "q", q.q);
    member_if(out, "tag", q.tag);
    member_if(out, "due", q.due);
    member_if(out, "limit", q.limit);
    member_if(out, "offset", q.offset);
    member_if(out, "sort", q.sort);
    member_if(out, "desc", q.desc);
    member_if(out, "seed", q.seed);
    out.end_object();
}

Result<void> json_decode(kj::Decoder& in, CardQuery& q) {
    return in.record("CardQuery", [&](kj::Fields& f) {
        f.defaulted("deck_id", q.deck_id);
        f.defaulted("q", q.q);
        f.defaulted("tag", q.tag);
        f.defaulted("due", q.due);
        f.defaulted("limit", q.limit);
        f.defaulted("offset", q.offset);
        f.defaulted("sort", q.sort);
        f.defaulted("desc", q.desc);
        f.defaulted("seed", q.seed);
    });
}

template <class Out>
void json_encode(Out& out, const NewCard& c) {
    out.begin_object();
    out.member("deck_id", c.deck_id);
    out.member("content", c.content);
    out.member("tags", c.tags);
    out.end_object();
}

Result<void> json_decode(kj::Decoder& in, NewCard& c) {
    return in.record("NewCard", [&](kj::Fields& f) {
        f.field("deck_id", c.deck_id);
        f.field("content", c.content);
        f.defaulted("tags", c.tags);
    });
}

template <class Out>
void json_encode(Out& out, const NewCards& c) {
    out.begin_object();
    out.member("cards", c.cards);
    out.end_object();
}

Result<void> json_decode(kj::Decoder& in, NewCards& c) {
    return in.record("NewCards", [&](kj::Fields& f) { f.field("cards", c.cards); });
}

template <class Out>
void json_encode(Out& out, const CardUpdate& u) {
    out.begin_object();
    out.member("id", u.id);
    member_if(out, "content", u.content);
    member_if(out, "tags", u.tags);
    member_if(out, "deck_id", u.deck_id);
    out.end_object();
}

Result<void> json_decode(kj::Decoder& in, CardUpdate& u) {
    return in.record("CardUpdate", [&](kj::Fields& f) {
        f.field("id", u.id);
        f.field("content", u.content);
        f.field("tags", u.tags);
        f.field("deck_id", u.deck_id);
    });
}

template <class Out>
void json_encode(Out& out, const NewDeck& d) {
    out.begin_object();
    out.member("name", d.name);
    out.member("parent_id", d.parent_id);
    out.end_object();
}

Result<void> json_decode(kj::Decoder& in, NewDeck& d) {
    return in.record("NewDeck", [&](kj::Fields& f) {
        f.field("name", d.name);
        f.field("parent_id", d.parent_id);
    });
}

template <class Out>
void json_encode(Out& out, const DeckUpdate& u) {
    out.begin_object();
    out.member("id", u.id);
    member_if(out, "name", u.name);
    member_if(out, "parent_id", u.parent_id); // a held none is written as null
    out.end_object();
}

Result<void> json_decode(kj::Decoder& in, DeckUpdate& u) {
    ParentChange parent;
    TRY(in.record("DeckUpdate", [&](kj::Fields& f) {
        f.field("id", u.id);
        f.field("name", u.name);
        f.defaulted("parent_id", parent);
    }));
    if (parent.given)
        u.parent_id = std::move(parent.id);
    else
        u.parent_id.reset();
    return {};
}

template <class Out>
void json_encode(Out& out, const DeckFilter& d) {
    out.begin_object();
    member_if(out, "deck_id", d.deck_id);
    out.end_object();
}

Result<void> json_decode(kj::Decoder& in, DeckFilter& d) {
    return in.record("DeckFilter", [&](kj::Fields& f) { f.defaulted("deck_id", d.deck_id); });
}

template <class Out>
void json_encode(Out& out, const Answer& a) {
    out.begin_object();
    out.member("card_id", a.card_id);
    out.member("remembered", a.remembered);
    member_if(out, "duration_ms", a.duration_ms);
    out.end_object();
}

Result<void> json_decode(kj::Decoder& in, Answer& a) {
    return in.record("Answer", [&](kj::Fields& f) {
        f.field("card_id", a.card_id);
        f.field("remembered", a.remembered);
        f.field("duration_ms", a.duration_ms);
    });
}

template <class Out>
void json_encode(Out& out, const SettingsUpdate& s) {
    out.begin_object();
    member_if(out, "rollover_hour", s.rollover_hour);
    out.end_object();
}

Result<void> json_decode(kj::Decoder& in, SettingsUpdate& s) {
    return in.record("SettingsUpdate", [&](kj::Fields& f) { f.defaulted("rollover_hour", s.rollover_hour); });
}

template <class Out>
void json_encode(Out& out, const ImportFile& i) {
    out.begin_object();
    out.member("path", i.path);
    member_if(out, "parent_id", i.parent_id);
    out.end_object();
}

Result<void> json_decode(kj::Decoder& in, ImportFile& i) {
    return in.record("ImportFile", [&](kj::Fields& f) {
        f.field("path", i.path);
        f.field("parent_id", i.parent_id);
    });
}

template <class Out>
void json_encode(Out& out, const DeviceQuery& d) {
    out.begin_object();
    out.member("device", d.device);
    out.end_object();
}

Result<void> json_decode(kj::Decoder& in, DeviceQuery& d) {
    return in.record("DeviceQuery", [&](kj::Fields& f) { f.field("device", d.device); });
}

template <class Out>
void json_encode(Out& out, const WebEnable& w) {
    out.begin_object();
    member_if(out, "port", w.port);
    member_if(out, "bind", w.bind);
    out.end_object();
}

Result<void> json_decode(kj::Decoder& in, WebEnable& w) {
    return in.record("WebEnable", [&](kj::Fields& f) {
        f.defaulted("port", w.port);
        f.defaulted("bind", w.bind);
    });
}

template <class Out>
void json_encode(Out& out, const Login& l) {
    out.begin_object();
    member_if(out, "hub", l.hub);
    member_if(out, "name", l.name);
    out.end_object();
}

Result<void> json_decode(kj::Decoder& in, Login& l) {
    return in.record("Login", [&](kj::Fields& f) {
        f.defaulted("hub", l.hub);
        f.defaulted("name", l.name);
    });
}

// ---- Results ----

template <class Out>
void json_encode(Out& out, const Cards& c) {
    out.begin_object();
    out.member("cards", c.cards);
    out.end_object();
}

Result<void> json_decode(kj::Decoder& in, Cards& c) {
    return in.record("Cards", [&](kj::Fields& f) { f.field("cards", c.cards); });
}

template <class Out>
void json_encode(Out& out, const Remaining& r) {
    out.begin_object();
    out.member("due", r.due);
    out.member("new", r.new_);
    out.end_object();
}

Result<void> json_decode(kj::Decoder& in, Remaining& r) {
    return in.record("Remaining", [&](kj::Fields& f) {
        f.field("due", r.due);
        f.field("new", r.new_);
    });
}

template <class Out>
void json_encode(Out& out, const NextReview& n) {
    out.begin_object();
    out.member("card", n.card);
    out.member("remaining", n.remaining);
    out.end_object();
}

Result<void> json_decode(kj::Decoder& in, NextReview& n) {
    return in.record("NextReview", [&](kj::Fields& f) {
        f.field("card", n.card);
        f.field("remaining", n.remaining);
    });
}

template <class Out>
void json_encode(Out& out, const Stats& s) {
    out.begin_object();
    out.member("cards", s.cards);
    out.member("due", s.due);
    out.member("new", s.new_);
    out.member("reviews_today", s.reviews_today);
    out.member("retention_30d", s.retention_30d);
    out.end_object();
}

Result<void> json_decode(kj::Decoder& in, Stats& s) {
    return in.record("Stats", [&](kj::Fields& f) {
        f.field("cards", s.cards);
        f.field("due", s.due);
        f.field("new", s.new_);
        f.field("reviews_today", s.reviews_today);
        f.field("retention_30d", s.retention_30d);
    });
}

template <class Out>
void json_encode(Out& out, const TagSummary& t) {
    out.begin_object();
    out.member("tag", t.tag);
    out.member("cards", t.cards);
    out.member("last_used", t.last_used);
    out.end_object();
}

Result<void> json_decode(kj::Decoder& in, TagSummary& t) {
    return in.record("TagSummary", [&](kj::Fields& f) {
        f.field("tag", t.tag);
        f.field("cards", t.cards);
        f.field("last_used", t.last_used);
    });
}

template <class Out>
void json_encode(Out& out, const Settings& s) {
    out.begin_object();
    out.member("rollover_hour", s.rollover_hour);
    out.end_object();
}

Result<void> json_decode(kj::Decoder& in, Settings& s) {
    return in.record("Settings", [&](kj::Fields& f) { f.field("rollover_hour", s.rollover_hour); });
}

template <class Out>
void json_encode(Out& out, const Imported& i) {
    out.begin_object();
    out.member("decks", i.decks);
    out.member("cards", i.cards);
    out.member("reviews", i.reviews);
    out.member("skipped", i.skipped);
    out.member("attachments", i.attachments);
    out.end_object();
}

Result<void> json_decode(kj::Decoder& in, Imported& i) {
    return in.record("Imported", [&](kj::Fields& f) {
        f.field("decks", i.decks);
        f.field("cards", i.cards);
        f.field("reviews", i.reviews);
        f.field("skipped", i.skipped);
        f.field("attachments", i.attachments);
    });
}

template <class Out>
void json_encode(Out& out, const Ack& a) {
    out.begin_object();
    out.member("ok", a.ok);
    out.end_object();
}

Result<void> json_decode(kj::Decoder& in, Ack& a) {
    return in.record("Ack", [&](kj::Fields& f) { f.field("ok", a.ok); });
}

template <class Out>
void json_encode(Out& out, const Status& s) {
    out.begin_object();
    out.member("version", s.version);
    out.member("home", s.home);
    out.member("signed_in", s.signed_in);
    out.member("last_sync", s.last_sync);
    out.member("server", s.server);
    out.member("sync_error", s.sync_error);
    out.member("connected", s.connected);
    out.member("hosting", s.hosting);
    out.end_object();
}

Result<void> json_decode(kj::Decoder& in, Status& s) {
    return in.record("Status", [&](kj::Fields& f) {
        f.field("version", s.version);
        f.field("home", s.home);
        f.field("signed_in", s.signed_in);
        f.field("last_sync", s.last_sync);
        f.field("server", s.server);
        f.field("sync_error", s.sync_error);
        f.field("connected", s.connected);
        f.defaulted("hosting", s.hosting);
    });
}

template <class Out>
void json_encode(Out& out, const WebStatus& w) {
    out.begin_object();
    out.member("enabled", w.enabled);
    out.member("running", w.running);
    out.member("bind", w.bind);
    out.member("port", w.port);
    out.member("token", w.token);
    out.member("urls", w.urls);
    out.member("link", w.link);
    out.member("error", w.error);
    out.end_object();
}

Result<void> json_decode(kj::Decoder& in, WebStatus& w) {
    return in.record("WebStatus", [&](kj::Fields& f) {
        f.field("enabled", w.enabled);
        f.field("running", w.running);
        f.field("bind", w.bind);
        f.field("port", w.port);
        f.field("token", w.token);
        f.field("urls", w.urls);
        f.field("link", w.link);
        f.field("error", w.error);
    });
}

template <class Out>
void json_encode(Out& out, const Device& d) {
    out.begin_object();
    out.member("id", d.id);
    out.member("name", d.name);
    out.member("added_at", d.added_at);
    out.end_object();
}

Result<void> json_decode(kj::Decoder& in, Device& d) {
    return in.record("Device", [&](kj::Fields& f) {
        f.field("id", d.id);
        f.field("name", d.name);
        f.field("added_at", d.added_at);
    });
}

template <class Out>
void json_encode(Out& out, const DeviceInfo& d) {
    out.begin_object();
    out.member("id", d.device.id);
    out.member("name", d.device.name);
    out.member("added_at", d.device.added_at);
    out.member("connected", d.connected);
    out.member("last_sync", d.last_sync);
    out.end_object();
}

Result<void> json_decode(kj::Decoder& in, DeviceInfo& d) {
    return in.view("DeviceInfo", [&](kj::Fields& f) {
        f.field("connected", d.connected);
        f.field("last_sync", d.last_sync);
        f.merged(d.device);
    });
}

template <class Out>
void json_encode(Out& out, const HostStatus& h) {
    out.begin_object();
    out.member("enabled", h.enabled);
    out.member("running", h.running);
    out.member("endpoint_id", h.endpoint_id);
    out.member("devices", h.devices);
    out.member("error", h.error);
    out.end_object();
}

Result<void> json_decode(kj::Decoder& in, HostStatus& h) {
    return in.record("HostStatus", [&](kj::Fields& f) {
        f.field("enabled", h.enabled);
        f.field("running", h.running);
        f.field("endpoint_id", h.endpoint_id);
        f.field("devices", h.devices);
        f.field("error", h.error);
    });
}

template <class Out>
void json_encode(Out& out, const PairTicket& t) {
    out.begin_object();
    out.member("ticket", t.ticket);
    out.member("expires_at", t.expires_at);
    out.end_object();
}

Result<void> json_decode(kj::Decoder& in, PairTicket& t) {
    return in.record("PairTicket", [&](kj::Fields& f) {
        f.field("ticket", t.ticket);
        f.field("expires_at", t.expires_at);
    });
}

template <class Out>
void json_encode(Out& out, const HubLoggedIn& h) {
    out.begin_object();
    out.member("library_id", h.library_id);
    out.end_object();
}

Result<void> json_decode(kj::Decoder& in, HubLoggedIn& h) {
    return in.record("HubLoggedIn", [&](kj::Fields& f) { f.field("library_id", h.library_id); });
}

template <class Out>
void json_encode(Out& out, const SyncResult& s) {
    out.begin_object();
    out.member("pushed", s.pushed);
    out.member("pulled", s.pulled);
    out.end_object();
}

Result<void> json_decode(kj::Decoder& in, SyncResult& s) {
    return in.record("SyncResult", [&](kj::Fields& f) {
        f.field("pushed", s.pushed);
        f.field("pulled", s.pulled);
    });
}

// ---- The sync exchange ----

template <class Out>
void json_encode(Out& out, const SyncRequest& r) {
    out.begin_object();
    out.member("cursor", r.cursor);
    out.member("changes", r.changes);
    out.end_object();
}

Result<void> json_decode(kj::Decoder& in, SyncRequest& r) {
    return in.record("SyncRequest", [&](kj::Fields& f) {
        f.field("cursor", r.cursor);
        f.field("changes", r.changes);
    });
}

template <class Out>
void json_encode(Out& out, const SyncResponse& r) {
    out.begin_object();
    out.member("cursor", r.cursor);
    out.member("changes", r.changes);
    out.end_object();
}

Result<void> json_decode(kj::Decoder& in, SyncResponse& r) {
    return in.record("SyncResponse", [&](kj::Fields& f) {
        f.field("cursor", r.cursor);
        f.field("changes", r.changes);
    });
}

#define KESTRIN_PROTOCOL_ENCODER(T)                                                                          \
    template void json_encode(kj::Writer&, const T&);                                                        \
    template void json_encode(kj::Builder&, const T&);

KESTRIN_PROTOCOL_ENCODER(CardSort)
KESTRIN_PROTOCOL_ENCODER(IdParams)
KESTRIN_PROTOCOL_ENCODER(CardQuery)
KESTRIN_PROTOCOL_ENCODER(NewCard)
KESTRIN_PROTOCOL_ENCODER(NewCards)
KESTRIN_PROTOCOL_ENCODER(CardUpdate)
KESTRIN_PROTOCOL_ENCODER(NewDeck)
KESTRIN_PROTOCOL_ENCODER(DeckUpdate)
KESTRIN_PROTOCOL_ENCODER(DeckFilter)
KESTRIN_PROTOCOL_ENCODER(Answer)
KESTRIN_PROTOCOL_ENCODER(SettingsUpdate)
KESTRIN_PROTOCOL_ENCODER(ImportFile)
KESTRIN_PROTOCOL_ENCODER(DeviceQuery)
KESTRIN_PROTOCOL_ENCODER(WebEnable)
KESTRIN_PROTOCOL_ENCODER(Login)
KESTRIN_PROTOCOL_ENCODER(Cards)
KESTRIN_PROTOCOL_ENCODER(Remaining)
KESTRIN_PROTOCOL_ENCODER(NextReview)
KESTRIN_PROTOCOL_ENCODER(Stats)
KESTRIN_PROTOCOL_ENCODER(TagSummary)
KESTRIN_PROTOCOL_ENCODER(Settings)
KESTRIN_PROTOCOL_ENCODER(Imported)
KESTRIN_PROTOCOL_ENCODER(Ack)
KESTRIN_PROTOCOL_ENCODER(Status)
KESTRIN_PROTOCOL_ENCODER(WebStatus)
KESTRIN_PROTOCOL_ENCODER(Device)
KESTRIN_PROTOCOL_ENCODER(DeviceInfo)
KESTRIN_PROTOCOL_ENCODER(HostStatus)
KESTRIN_PROTOCOL_ENCODER(PairTicket)
KESTRIN_PROTOCOL_ENCODER(HubLoggedIn)
KESTRIN_PROTOCOL_ENCODER(SyncResult)
KESTRIN_PROTOCOL_ENCODER(SyncRequest)
KESTRIN_PROTOCOL_ENCODER(SyncResponse)

#undef KESTRIN_PROTOCOL_ENCODER

} // namespace kestrin_core::protocol
