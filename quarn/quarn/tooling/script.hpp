#pragma once
// Input scripts: the JSON of --script read into the time-sorted events a run replays.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quarn/quarn/tooling/args.hpp"
#include "quarn/quarn/tooling/ev.hpp"
#include "quarn/quarn/tooling/json.hpp"

namespace quarn::tooling {

// The --script document, or none without --script. Unreadable files and broken JSON die.
std::optional<json::Value> read_script(const args::Args& args);
// The document's array of event objects, a view into the document.
std::span<const json::Value> load_script(const json::Value& doc);

} // namespace quarn::tooling

namespace quarn::tooling::script {

// Synthesised motion runs at this many steps per second of "dur".
inline constexpr double STEPS_PER_SECOND = 120;
// A "dur" past this many steps is refused rather than filling memory.
inline constexpr double MAX_STEPS = 1'000'000;

// Every event object into its events, stably sorted by time. Bad events die.
std::vector<Ev> parse_events(std::span<const json::Value> events);

std::vector<Ev> scroll_events(double t, const EvTarget& target, float dx, float dy, double dur, bool fling);
std::vector<Ev> resize_events(double t, float dw, float dh, double dur);
PasteContent paste_content(const json::Value& obj);
GesturePhase gesture_phase(const json::Value& obj);
Ev move_to_target(double t, const EvTarget& target);

} // namespace quarn::tooling::script

namespace quarn::tooling::key_names {

Modifiers modifiers(const json::Value& obj);
std::optional<LogicalKey> parse_key(std::string_view name);
std::optional<char32_t> base_char(const json::Value& obj, std::string_view name, const Modifiers& mods);

} // namespace quarn::tooling::key_names
