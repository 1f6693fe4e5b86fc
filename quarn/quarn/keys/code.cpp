/*
 * Translates between key codes, their names and SDL scancodes using tables built at compile time.
 * The names come from the same macro list as the enum, so a code's number is its index in the name
 * table. The scancode pairs are written out by hand and expanded into a direct lookup array, which
 * makes that translation a single bounds check and a read. Nothing here changes at run time, so
 * the functions can be called in any order.
 */
#include "quarn/quarn/keys/code.hpp"

#include <array>

namespace quarn::keys {

namespace {

// Each entry is the enumerator's own spelling, made by stringizing the list that also declares
// Code. Names and numbers therefore cannot drift apart, and a code added to the list gets its name
// without an edit here.
constexpr std::array<std::string_view, CODE_COUNT> NAMES = {
#define QUARN_KEY_CODE_NAME(name) #name,
    QUARN_KEY_CODES(QUARN_KEY_CODE_NAME)
#undef QUARN_KEY_CODE_NAME
};

// One scancode and the code it stands for. Several scancodes may share a code, as 120 and 272 do
// for BrowserStop, so the mapping cannot be inverted to a single scancode. Fn, LaunchApp1 and
// WakeUp have no row, so no scancode yields them.
struct Usage {
    std::uint16_t scancode;
    Code code;
};

// USB HID keyboard page usages, which SDL's scancodes are, for the keys that have a code.
constexpr Usage USAGES[] = {
    {4, Code::KeyA},
    {5, Code::KeyB},
    {6, Code::KeyC},
    {7, Code::KeyD},
    {8, Code::KeyE},
    {9, Code::KeyF},
    {10, Code::KeyG},
    {11, Code::KeyH},
    {12, Code::KeyI},
    {13, Code::KeyJ},
    {14, Code::KeyK},
    {15, Code::KeyL},
    {16, Code::KeyM},
    {17, Code::KeyN},
    {18, Code::KeyO},
    {19, Code::KeyP},
    {20, Code::KeyQ},
    {21, Code::KeyR},
    {22, Code::KeyS},
    {23, Code::KeyT},
    {24, Code::KeyU},
    {25, Code::KeyV},
    {26, Code::KeyW},
    {27, Code::KeyX},
    {28, Code::KeyY},
    {29, Code::KeyZ},
    {30, Code::Digit1},
    {31, Code::Digit2},
    {32, Code::Digit3},
    {33, Code::Digit4},
    {34, Code::Digit5},
    {35, Code::Digit6},
    {36, Code::Digit7},
    {37, Code::Digit8},
    {38, Code::Digit9},
    {39, Code::Digit0},
    {40, Code::Enter},
    {41, Code::Escape},
    {42, Code::Backspace},
    {43, Code::Tab},
    {44, Code::Space},
    {45, Code::Minus},
    {46, Code::Equal},
    {47, Code::BracketLeft},
    {48, Code::BracketRight},
    {49, Code::Backslash},
    // The ISO key left of Enter ("#~" on a UK layout) shares the code of the US backslash.
    {50, Code::Backslash},
    {51, Code::Semicolon},
    {52, Code::Quote},
    {53, Code::Backquote},
    {54, Code::Comma},
    {55, Code::Period},
    {56, Code::Slash},
    {57, Code::CapsLock},
    {58, Code::F1},
    {59, Code::F2},
    {60, Code::F3},
    {61, Code::F4},
    {62, Code::F5},
    {63, Code::F6},
    {64, Code::F7},
    {65, Code::F8},
    {66, Code::F9},
    {67, Code::F10},
    {68, Code::F11},
    {69, Code::F12},
    {70, Code::PrintScreen},
    {71, Code::ScrollLock},
    {72, Code::Pause},
    {73, Code::Insert},
    {74, Code::Home},
    {75, Code::PageUp},
    {76, Code::Delete},
    {77, Code::End},
    {78, Code::PageDown},
    {79, Code::ArrowRight},
    {80, Code::ArrowLeft},
    {81, Code::ArrowDown},
    {82, Code::ArrowUp},
    {83, Code::NumLock},
    {84, Code::NumpadDivide},
    {85, Code::NumpadMultiply},
    {86, Code::NumpadSubtract},
    {87, Code::NumpadAdd},
    {88, Code::NumpadEnter},
    {89, Code::Numpad1},
    {90, Code::Numpad2},
    {91, Code::Numpad3},
    {92, Code::Numpad4},
    {93, Code::Numpad5},
    {94, Code::Numpad6},
    {95, Code::Numpad7},
    {96, Code::Numpad8},
    {97, Code::Numpad9},
    {98, Code::Numpad0},
    {99, Code::NumpadDecimal},
    {100, Code::IntlBackslash},
    {101, Code::ContextMenu},
    {102, Code::Power},
    {103, Code::NumpadEqual},
    {104, Code::F13},
    {105, Code::F14},
    {106, Code::F15},
    {107, Code::F16},
    {108, Code::F17},
    {109, Code::F18},
    {110, Code::F19},
    {111, Code::F20},
    {112, Code::F21},
    {113, Code::F22},
    {114, Code::F23},
    {115, Code::F24},
    {116, Code::Open},
    {117, Code::Help},
    {119, Code::Select},
    {120, Code::BrowserStop},
    {121, Code::Again},
    {122, Code::Undo},
    {123, Code::Cut},
    {124, Code::Copy},
    {125, Code::Paste},
    {126, Code::Find},
    {127, Code::AudioVolumeMute},
    {128, Code::AudioVolumeUp},
    {129, Code::AudioVolumeDown},
    {133, Code::NumpadComma},
    {135, Code::IntlRo},
    {136, Code::KanaMode},
    {137, Code::IntlYen},
    {138, Code::Convert},
    {139, Code::NonConvert},
    {144, Code::Lang1},
    {145, Code::Lang2},
    {224, Code::ControlLeft},
    {225, Code::ShiftLeft},
    {226, Code::AltLeft},
    {227, Code::MetaLeft},
    {228, Code::ControlRight},
    {229, Code::ShiftRight},
    {230, Code::AltRight},
    {231, Code::MetaRight},
    // SDL's own numbers past the keyboard page, for the media and browser keys.
    {258, Code::MediaTrackNext},
    {259, Code::MediaTrackPrevious},
    {260, Code::MediaStop},
    {261, Code::MediaPlayPause},
    {265, Code::LaunchMail},
    {266, Code::LaunchApp2},
    {268, Code::BrowserSearch},
    {269, Code::BrowserHome},
    {270, Code::BrowserBack},
    {271, Code::BrowserForward},
    {272, Code::BrowserStop},
    {273, Code::BrowserRefresh},
    {274, Code::BrowserFavorites},
    {281, Code::Eject},
    {282, Code::Sleep},
};

// Must equal the highest scancode in USAGES, since it sizes the lookup array and bounds the
// lookup. A row above it would index past the array during constant evaluation, which fails to
// compile.
constexpr std::uint16_t LAST_USAGE = 282;

// Spreads the sparse pairs over 283 slots, 0 to 282, so that a scancode can be used as an index.
// If two rows had the same scancode, the later one would win.
constexpr std::array<Code, LAST_USAGE + 1> BY_SCANCODE = [] {
    std::array<Code, LAST_USAGE + 1> t{};
    // Filled first so that gaps in the rows, such as 118 or 130 to 132, read as Unidentified.
    // Naming the value keeps this true without relying on Unidentified being number 0.
    for (auto& c : t)
        c = Code::Unidentified;
    for (const Usage& u : USAGES)
        t[u.scancode] = u.code;
    return t;
}();

} // namespace

std::string_view code_name(Code c) {
    const auto i = static_cast<std::size_t>(c);
    // Count, and any larger number cast to Code, is outside the table and gets the fallback name
    // instead of an out-of-range read.
    return i < NAMES.size() ? NAMES[i] : std::string_view("Unidentified");
}

// A linear search for an exact, case-sensitive match: "KeyA" is found, "keya" is not.
// "Unidentified" is itself in the table, so it returns that code, while an unknown or empty name
// returns nullopt; callers can tell the two apart.
std::optional<Code> code_from_name(std::string_view name) {
    for (std::size_t i = 0; i < NAMES.size(); ++i)
        if (NAMES[i] == name)
            return static_cast<Code>(i);
    return std::nullopt;
}

Code code_from_scancode(std::uint16_t scancode) {
    // The parameter can hold values up to 65535, so the check must come before the read. Scancode
    // 4 gives KeyA, 118 lands in a gap, and 300 is past the end; the last two both give
    // Unidentified.
    return scancode <= LAST_USAGE ? BY_SCANCODE[scancode] : Code::Unidentified;
}

} // namespace quarn::keys
