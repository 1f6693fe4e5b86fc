#pragma once
// One timed script event: where it acts, what happens, and when.

#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarn/geometry/geometry.hpp"
#include "quarn/quarn/keys/modifiers.hpp"
#include "quarn/quarn/shortcuts/parse.hpp"

namespace quarn::tooling {

namespace ev {
using Point = quarn::geometry::Point;
struct Key {
    std::string key; // an element key, or a node path when it holds '/'
};
struct PressOffset {
    float dx = 0, dy = 0;
};
} // namespace ev
using EvTarget = std::variant<ev::Point, ev::Key, ev::PressOffset>;

// A script names the flags "shift", "cmd", "alt", "ctrl" and "logo" (`key_names::modifiers`).
using quarn::keys::Modifier;
using quarn::keys::Modifiers;

// Packed as the replay hands it on: the modifier set, pressed, repeat, the key code.
struct PhysicalKeyRecord {
    Modifiers mods;
    std::uint8_t pressed = 0, repeat = 0, code = 0;
};
static_assert(sizeof(PhysicalKeyRecord) == 4);
// Absent: every modifier key released.
using PhysicalKey = std::optional<PhysicalKeyRecord>;

struct LogicalKey {
    enum class Kind : std::uint8_t { Named, Function, ContextMenu, Char, Text };
    Kind kind = Kind::Text;
    std::string text;          // Named: the name ("Enter"); Char and Text: the character
    std::uint8_t function = 0; // Function: 1 to 24
};

enum class GesturePhase : std::uint8_t { Began, Moved, Ended };
enum class DragPhase : std::uint8_t { Hover, Drop, Leave };

// What a paste puts on the clipboard.
struct PasteContent {
    struct Image {
        std::shared_ptr<const std::vector<std::uint8_t>> png;
        std::uint32_t width = 0, height = 0;
    };
    std::string text;
    std::optional<std::string> html;
    std::optional<std::string> rtf;
    std::optional<Image> image;
};

namespace kind {
struct Mark {
    std::string name;
};
struct Focus {
    bool focused = false;
};
struct Reopen {};
struct Menu {
    std::string id;
};
struct PopupAnswer {
    std::optional<std::string> id;
};
struct FileDialogAnswer {
    std::optional<std::string> path;
};
struct Physical {
    PhysicalKey key;
};
// A press of a global shortcut, as the service hears it.
struct Chord {
    shortcuts::parse::Shortcut chord;
};
struct PointerMove {};
struct PrimaryPress {};
struct PrimaryRelease {};
struct SecondaryPress {};
struct SecondaryRelease {};
struct KeyPress {
    LogicalKey key;
    Modifiers mods;
    bool repeat = false;
};
struct KeyWithCode {
    LogicalKey key;
    Modifiers mods;
    bool repeat = false;
    PhysicalKeyRecord physical;
    std::optional<char32_t> base;
};
// Boxed: a paste is rare and large, and every event is as large as its largest kind.
struct Paste {
    std::shared_ptr<const PasteContent> content;
};
struct ScrollStep {
    float dx = 0, dy = 0;
};
struct Fling {
    float vx = 0, vy = 0;
};
struct FileDrag {
    DragPhase phase = DragPhase::Hover;
    std::vector<std::string> paths;
};
struct Wheel {
    float dx = 0, dy = 0;
    GesturePhase phase = GesturePhase::Moved;
    Modifiers mods;
    bool precise = true;
};
struct Magnify {
    float delta = 0;
    GesturePhase phase = GesturePhase::Moved;
};
struct Rotate {
    float degrees = 0;
    GesturePhase phase = GesturePhase::Moved;
};
struct SmartMagnify {};
struct OtherPress {
    std::uint16_t button = 0;
};
struct OtherRelease {
    std::uint16_t button = 0;
};
struct KeyRelease {
    LogicalKey key;
    Modifiers mods;
};
struct ResizeStep {
    float dw = 0, dh = 0;
};
} // namespace kind

// The index is the kind's number, which replay dispatches on.
using EvKind =
    std::variant<kind::Mark, kind::Focus, kind::Reopen, kind::Menu, kind::PopupAnswer, kind::FileDialogAnswer,
                 kind::Physical, kind::Chord, kind::PointerMove, kind::PrimaryPress, kind::PrimaryRelease,
                 kind::SecondaryPress, kind::SecondaryRelease, kind::KeyPress, kind::KeyWithCode, kind::Paste,
                 kind::ScrollStep, kind::Fling, kind::FileDrag, kind::Wheel, kind::Magnify, kind::Rotate,
                 kind::SmartMagnify, kind::OtherPress, kind::OtherRelease, kind::KeyRelease,
                 kind::ResizeStep>;
static_assert(std::variant_size_v<EvKind> == 27);

// Each kind's name, by its number, as probes and reports print it.
inline constexpr std::string_view KIND_NAMES[] = {"mark",
                                                  "focus",
                                                  "reopen",
                                                  "menu",
                                                  "popup-answer",
                                                  "file-dialog-answer",
                                                  "physical",
                                                  "chord",
                                                  "pointer-move",
                                                  "primary-press",
                                                  "primary-release",
                                                  "secondary-press",
                                                  "secondary-release",
                                                  "key-press",
                                                  "key-with-code",
                                                  "paste",
                                                  "scroll-step",
                                                  "fling",
                                                  "file-drag",
                                                  "wheel",
                                                  "magnify",
                                                  "rotate",
                                                  "smart-magnify",
                                                  "other-press",
                                                  "other-release",
                                                  "key-release",
                                                  "resize-step"};
static_assert(std::size(KIND_NAMES) == std::variant_size_v<EvKind>);

struct Ev {
    EvTarget target;
    EvKind kind;
    double time = 0;
};

} // namespace quarn::tooling
