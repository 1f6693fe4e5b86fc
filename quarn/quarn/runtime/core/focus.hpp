#pragma once
// What the runtime keeps of keyboard focus, below the code that moves it: the focused key and
// how it got there, the focus requests waiting, the modal scope and stack, type-ahead, and the
// edit histories of flagged fields that left the tree or were built without being mounted.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarn/quarn/edit/history.hpp"

namespace quarn::runtime::focus {

// A text input of a virtual row that was built but not mounted: its edit history (which
// names the edit state across builds) and whether the edit state asks for focus.
struct UnmountedField {
    std::shared_ptr<edit::history::History> history;
    bool focused = false;
};

// An open modal and the key that gets focus back when it closes.
struct ModalEntry {
    std::string path;
    std::optional<std::string> restore;
};

// The focus record of one window's runtime.
struct State {
    std::optional<std::string> key;
    bool visible = false;    // the last move asked for a visible focus (keyboard focus)
    bool from_hover = false; // the last move came from focus-on-hover
    std::optional<std::string> previous;
    std::optional<std::string> last;  // the last key that was not none; a blur keeps it
    std::optional<std::string> build; // the key as it was when the current rebuild began
    std::optional<std::size_t> link;  // the link of the focused element's text that holds focus
    std::optional<std::array<float, 4>> caret_rect;
    std::vector<std::string> requests;
    std::optional<std::string> modal_scope;
    std::optional<std::size_t> modal_root; // the topmost live modal
    std::vector<std::uint8_t> modal_mask;  // 1 inside the modal scope; all 1 with none open
    std::vector<ModalEntry> modal_stack;   // oldest first
    std::string type_ahead;                // lower-cased
    double type_ahead_at = -1e300;
    std::uint8_t visible_mode = 0; // the focus-visible mode byte handed to `set_focus`
    // Histories of flagged fields that left the tree, so that they take focus no second time
    // when they come back.
    std::vector<std::weak_ptr<edit::history::History>> remembered_edits;
    // The flagged text inputs of virtual rows that were built but not mounted, by key path.
    std::map<std::string, UnmountedField> unmounted_fields;
};

} // namespace quarn::runtime::focus
