#pragma once
// JSON forms of the library records. Each record is written through json::Writer (text in
// field order: sync frames, the tool's printed JSON) or json::Builder (a Value whose keys
// sort: every core reply), and read through json::Decoder from text or from a Value:
//
//     std::string frame = json::to_text(change);
//     json::Value reply = json::to_value(card_view);
//     auto deck = json::from_value<model::Deck>(value);   // Result<Deck>
//
// `CardView`, `ReviewView` and `DeckSummary` carry the members of the record they extend
// at their own level, and read from objects only. A `Change` is {"kind": ..., "value": ...}.

#include "core/json/decode.hpp"
#include "core/json/write.hpp"
#include "core/model/records.hpp"

// The scheduler's records, declared in their own namespace so that argument-dependent lookup
// finds their forms.
namespace kestrin_srs {

template <class Out>
void json_encode(Out& out, State s);
template <class Out>
void json_encode(Out& out, const Schedule& s);
base::Result<void> json_decode(kestrin_core::json::Decoder& in, State& s);
base::Result<void> json_decode(kestrin_core::json::Decoder& in, Schedule& s);

} // namespace kestrin_srs

namespace kestrin_core::model {

template <class Out>
void json_encode(Out& out, const Deck& d);
template <class Out>
void json_encode(Out& out, const Card& c);
template <class Out>
void json_encode(Out& out, const Review& r);
template <class Out>
void json_encode(Out& out, const CardView& v);
template <class Out>
void json_encode(Out& out, const ReviewView& v);
template <class Out>
void json_encode(Out& out, const CardHistory& h);
template <class Out>
void json_encode(Out& out, const DeckSummary& s);
template <class Out>
void json_encode(Out& out, const Change& c);

Result<void> json_decode(json::Decoder& in, Deck& d);
Result<void> json_decode(json::Decoder& in, Card& c);
Result<void> json_decode(json::Decoder& in, Review& r);
Result<void> json_decode(json::Decoder& in, CardView& v);
Result<void> json_decode(json::Decoder& in, ReviewView& v);
Result<void> json_decode(json::Decoder& in, CardHistory& h);
Result<void> json_decode(json::Decoder& in, DeckSummary& s);
Result<void> json_decode(json::Decoder& in, Change& c);

} // namespace kestrin_core::model
