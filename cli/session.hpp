#pragma once
// Interactive review and cram on the terminal.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/terminal.hpp"
#include "core/client.hpp"

namespace kestrin {

// Reviews due cards one by one, sending each answer with the time it took.
Result<void> review_session(kestrin_core::client::Client& client, const std::optional<std::string>& deck_id,
                            const Tty& tty);
// Goes through `cards` until each was remembered once; records nothing.
Result<void> cram_session(std::vector<kestrin_core::model::CardView> cards, const Tty& tty);

} // namespace kestrin
