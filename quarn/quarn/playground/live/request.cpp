/*
 * Translates between the playground's typed requests and the plain record that handlers queue.
 * from_wire picks the alternative from the record's kind and reads the fields that kind uses;
 * to_wire visits a request and fills those same fields, so the two must change together. Numbers
 * too large for a 32-bit field or for the group mode are clamped, while an unknown kind gives
 * nullopt. A navigation request is first widened to the full request type, which to_wire then
 * accepts.
 */
#include "quarn/quarn/playground/live/request.hpp"
#include "base/overload.hpp"

namespace quarn::playground {

using quarn::playground_controls::PlaygroundRequest;

namespace {

// From OpenAt on, a kind equals the alternative's index in Request: ToggleGroup is index 13 and
// kind 13. Open, close and toggle records are built by PlaygroundRequest's own functions, so 1, 2
// and 3 here must agree with the kinds set there.
constexpr std::uint8_t OPEN = 1, CLOSE = 2, TOGGLE = 3, SELECT = 4, REPLAY = 5, LEAVE = 6, VARIANT = 7,
                       TRIGGER = 8, SET_DARK = 9, SET_STAGE_SIZE = 10, SET_REDUCE_MOTION = 11,
                       FOCUS_HEADER = 12, TOGGLE_GROUP = 13;

} // namespace

std::optional<Request> from_wire(const PlaygroundRequest& r) {
    switch (r.kind) {
    case OPEN:
        // The presence of text2, not its content, separates the two requests that share this kind.
        if (r.text2)
            return request::OpenAt{r.text.value_or(""), r.text2};
        return request::Open{r.text};
    case CLOSE:
        return request::Close{};
    case TOGGLE:
        return request::Toggle{};
    case SELECT:
        return request::Select{static_cast<std::size_t>(r.value)};
    case REPLAY:
        return request::Replay{};
    case LEAVE:
        return request::Leave{};
    case VARIANT:
        // Clamped before the narrowing cast: 4294967296 becomes 4294967295, where a bare cast
        // would wrap to 0 and pick another variant.
        return request::Variant{static_cast<std::uint32_t>(std::min<std::uint64_t>(r.value, UINT32_MAX))};
    case TRIGGER:
        return request::Trigger{r.text.value_or("")};
    case SET_DARK:
        return request::SetDark{r.byte != 0};
    case SET_STAGE_SIZE:
        return request::SetStageSize{
            static_cast<std::uint32_t>(std::min<std::uint64_t>(r.value, UINT32_MAX))};
    case SET_REDUCE_MOTION:
        return request::SetReduceMotion{r.byte != 0};
    case FOCUS_HEADER:
        return request::FocusHeader{r.text};
    case TOGGLE_GROUP:
        // A value above 2 is read as 2, so the cast stays within 0 to 2 whatever the record holds.
        return request::ToggleGroup{r.text.value_or(""),
                                    static_cast<GroupToggle>(std::min<std::uint64_t>(r.value, 2))};
    default:
        return std::nullopt;
    }
}

// Overload needs a lambda for each alternative, so adding one to Request without a lambda here
// fails to compile. from_wire has no such check: a kind without a case there ends in nullopt.
PlaygroundRequest to_wire(const Request& r) {
    return std::visit(base::Overload{
                          [](const request::Open& o) { return PlaygroundRequest::open(o.name); },
                          [](const request::OpenAt& o) {
                              PlaygroundRequest w = PlaygroundRequest::open(o.name);
                              // Set even when no variant is named, since from_wire would otherwise
                              // read the record back as a plain Open.
                              w.text2 = o.variant.value_or("");
                              return w;
                          },
                          [](const request::Close&) { return PlaygroundRequest::close(); },
                          [](const request::Toggle&) { return PlaygroundRequest::toggle(); },
                          [](const request::Select& s) {
                              PlaygroundRequest w = PlaygroundRequest::of(SELECT);
                              w.value = s.entry;
                              return w;
                          },
                          [](const request::Replay&) { return PlaygroundRequest::of(REPLAY); },
                          [](const request::Leave&) { return PlaygroundRequest::of(LEAVE); },
                          [](const request::Variant& v) {
                              PlaygroundRequest w = PlaygroundRequest::of(VARIANT);
                              w.value = v.n;
                              return w;
                          },
                          [](const request::Trigger& t) {
                              PlaygroundRequest w = PlaygroundRequest::of(TRIGGER);
                              w.text = t.key;
                              return w;
                          },
                          [](const request::SetDark& d) {
                              PlaygroundRequest w = PlaygroundRequest::of(SET_DARK);
                              w.byte = d.dark;
                              return w;
                          },
                          [](const request::SetStageSize& s) {
                              PlaygroundRequest w = PlaygroundRequest::of(SET_STAGE_SIZE);
                              w.value = s.choice;
                              return w;
                          },
                          [](const request::SetReduceMotion& m) {
                              PlaygroundRequest w = PlaygroundRequest::of(SET_REDUCE_MOTION);
                              w.byte = m.on;
                              return w;
                          },
                          [](const request::FocusHeader& h) {
                              PlaygroundRequest w = PlaygroundRequest::of(FOCUS_HEADER);
                              w.text = h.path;
                              return w;
                          },
                          [](const request::ToggleGroup& g) {
                              PlaygroundRequest w = PlaygroundRequest::of(TOGGLE_GROUP);
                              w.text = g.path;
                              w.value = static_cast<std::uint64_t>(g.mode);
                              return w;
                          },
                      },
                      r);
}

// The lambda's explicit return type gives std::visit one common result type, whichever alternative
// is held.
Request of(const NavRequest& r) {
    return std::visit([](const auto& x) -> Request { return x; }, r);
}

} // namespace quarn::playground
