/*
 * Drains the queued key states into a vector, oldest first.
 */
#include "quarn/quarn/fn_key/fn_key.hpp"

namespace quarn::fn_key {

std::vector<bool> FnKey::take() {
    std::vector<bool> out(changes_.begin(), changes_.end());
    changes_.clear();
    return out;
}

} // namespace quarn::fn_key
