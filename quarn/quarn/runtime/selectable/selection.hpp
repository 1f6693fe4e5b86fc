#pragma once
// The window's one text selection as the runtime keeps it between frames: both ends by key
// path and a snapshot of their element's text, never by node index, so every reader can
// resolve it again against the tree of the current frame. Beside it, what was last published
// to selection handlers and the content last computed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn::runtime::selectable {

// An end inside a virtual-list row: the list's key path, the row's own key and the end
// element's path below the row root (empty for the row root itself).
struct VirtualEnd {
    std::string list;
    std::string row;
    std::string path;
    std::uint64_t index = 0;  // the row's index when the end was made
    std::uint64_t offset = 0; // the end's byte offset when it was made
    std::string full_path() const;
    friend bool operator==(const VirtualEnd&, const VirtualEnd&) = default;
};

struct Selection {
    std::string anchor_text;                // the anchor element's text when the anchor was set
    std::optional<std::string> anchor_path; // none: no selection
    std::optional<std::string> focus_path;  // none: the focus lies in the anchor's element
    std::string focus_text;
    std::optional<VirtualEnd> anchor_end;
    std::optional<VirtualEnd> focus_end;
    std::optional<std::string> scope_key; // the scope last used, for select-all without a selection
    std::map<std::string, std::uint64_t> row_fingerprints;
    std::uint64_t anchor_offset = 0;
    std::uint64_t focus_offset = 0; // in the anchor's text without a focus path
    std::uint64_t span_fingerprint = 0;
    std::array<std::uint64_t, 2> anchor_unit{}; // the unit the selecting press covered
    bool selecting = false;                     // a selecting press is held
};

// What selection handlers and the content cache compare against: a change of any of these
// may change what is selected.
struct SelectionState {
    std::optional<std::string> anchor_path;
    std::optional<std::string> focus_path;
    std::uint64_t tree_generation = 0;
    std::uint64_t anchor_offset = 0;
    std::uint64_t focus_offset = 0;
    bool selecting = false;
    friend bool operator==(const SelectionState&, const SelectionState&) = default;
};

// One element's share of a selection.
struct SelectionPiece {
    std::string path; // full key path, or relative to a scope root (empty for the root)
    std::string text; // the copy text of the range
    std::optional<std::string> key;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::uint64_t length = 0;
    bool complete = false; // covers the element's whole copyable text
};

struct SelectionContent {
    std::vector<SelectionPiece> pieces;
    std::string text;
    bool backward = false;
};
using SharedContent = std::shared_ptr<const SelectionContent>;

struct ContentCache {
    std::optional<SelectionState> snapshot;
    SharedContent content;
    bool computing = false;
};

// What the selection learnt of nodes leaving, by node of one list (0 not asked, 1 no, 2 it or
// an ancestor is), kept while that list and the scene's presence stay: a drag asks for the
// selected ranges every frame over the same nodes, and each answer costs a scene lookup per
// ancestor.
struct LeavingMemo {
    const void* list = nullptr;
    std::size_t count = 0;
    std::uint64_t generation = 0;
    std::uint64_t presence = 0;
    std::vector<std::uint8_t> answers;
};

struct WindowSelection {
    Selection selection;
    std::optional<SelectionState> published;        // none: nothing published yet
    std::map<std::string, SharedContent> delivered; // by the handler element's key path
    ContentCache cache;
    mutable LeavingMemo leaving; // filled by readers of a const runtime
};

// Forgets the selection; the anchor snapshot stays, as it is only read with an anchor path.
void clear_selection(Selection& s);

} // namespace quarn::runtime::selectable
