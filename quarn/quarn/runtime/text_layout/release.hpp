#pragma once
// Which kept text layouts the runtime lets go when a node's text changes.

#include <string_view>

namespace quarn::runtime::text_layout {

// Whether a node's new text is an edit of its previous one: they differ and share at least half
// of the longer as a common prefix and suffix, as typing does. The new layout then goes to the
// text system's release set instead of staying cached, since the next keystroke replaces it.
bool should_release(std::string_view previous, std::string_view current);

} // namespace quarn::runtime::text_layout
