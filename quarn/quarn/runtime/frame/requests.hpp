#pragma once
// The runtime's two ends of the handler context: a fresh context for one handler run, filled
// with what the handler may read, and carrying out the requests the runtime itself owns
// (window, clipboard, dialogs, pop-up menus, glyph mode, colour encoding, focus, title and
// window frame) in their fixed order.

#include <string>
#include <string_view>
#include <vector>

#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/runtime/core/context.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime {

// Carries out the runtime's requests of `tx` and takes them out of it; requests of other
// phases (scrolls, reveals, selection, wake-ups, flights, log lines) stay.
void apply_requests(RuntimeCore& rt, el_tx::Tx& tx);

// Opens every link (real windows) or records it among the opened links (headless runs).
void open_queued_urls(RuntimeCore& rt, std::vector<el_tx::UrlRequest>& urls);

// The copy's pills that lie on character boundaries of `plain` and hold no line break.
std::vector<Pill> pills_on(std::string_view plain, std::string_view html);

// Empties the scroll-to requests and the reveal list.
void clear_frame_lists(RuntimeCore& rt);

} // namespace quarn::runtime
