#pragma once
// Physical keys, named by their W3C UI Events `code` values and numbered by us. The number is
// what a shortcut stores, so the order below never changes; new codes go at the end.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quarn::keys {

// clang-format off
#define QUARN_KEY_CODES(X)                                                                         \
    X(Unidentified)                                                                                \
    X(KeyA) X(KeyB) X(KeyC) X(KeyD) X(KeyE) X(KeyF) X(KeyG) X(KeyH) X(KeyI) X(KeyJ) X(KeyK)         \
    X(KeyL) X(KeyM) X(KeyN) X(KeyO) X(KeyP) X(KeyQ) X(KeyR) X(KeyS) X(KeyT) X(KeyU) X(KeyV)         \
    X(KeyW) X(KeyX) X(KeyY) X(KeyZ)                                                                \
    X(Digit0) X(Digit1) X(Digit2) X(Digit3) X(Digit4) X(Digit5) X(Digit6) X(Digit7) X(Digit8)      \
    X(Digit9)                                                                                      \
    X(F1) X(F2) X(F3) X(F4) X(F5) X(F6) X(F7) X(F8) X(F9) X(F10) X(F11) X(F12) X(F13) X(F14)       \
    X(F15) X(F16) X(F17) X(F18) X(F19) X(F20) X(F21) X(F22) X(F23) X(F24)                          \
    X(Escape) X(Enter) X(Space) X(Tab) X(Backspace) X(Delete) X(Insert) X(Home) X(End)             \
    X(PageUp) X(PageDown) X(ArrowLeft) X(ArrowRight) X(ArrowUp) X(ArrowDown)                       \
    X(Minus) X(Equal) X(Comma) X(Period) X(Slash) X(Semicolon) X(Quote) X(BracketLeft)             \
    X(BracketRight) X(Backslash) X(Backquote)                                                      \
    X(ShiftLeft) X(ShiftRight) X(ControlLeft) X(ControlRight) X(AltLeft) X(AltRight)               \
    X(MetaLeft) X(MetaRight) X(Fn) X(CapsLock) X(ContextMenu)                                      \
    X(IntlBackslash) X(IntlRo) X(IntlYen) X(KanaMode) X(Convert) X(NonConvert) X(Lang1) X(Lang2)   \
    X(PrintScreen) X(ScrollLock) X(Pause) X(NumLock)                                               \
    X(NumpadDivide) X(NumpadMultiply) X(NumpadSubtract) X(NumpadAdd) X(NumpadEnter)                \
    X(NumpadDecimal) X(NumpadEqual) X(NumpadComma) X(Numpad0) X(Numpad1) X(Numpad2) X(Numpad3)     \
    X(Numpad4) X(Numpad5) X(Numpad6) X(Numpad7) X(Numpad8) X(Numpad9)                              \
    X(Power) X(Help) X(Select) X(Again) X(Undo) X(Cut) X(Copy) X(Paste) X(Find) X(Open)            \
    X(AudioVolumeMute) X(AudioVolumeUp) X(AudioVolumeDown) X(MediaPlayPause) X(MediaStop)          \
    X(MediaTrackNext) X(MediaTrackPrevious) X(BrowserBack) X(BrowserForward) X(BrowserRefresh)     \
    X(BrowserStop) X(BrowserSearch) X(BrowserHome) X(BrowserFavorites) X(LaunchMail)               \
    X(LaunchApp1) X(LaunchApp2) X(Eject) X(Sleep) X(WakeUp)
// clang-format on

enum class Code : std::uint8_t {
#define QUARN_KEY_CODE_ENUM(name) name,
    QUARN_KEY_CODES(QUARN_KEY_CODE_ENUM)
#undef QUARN_KEY_CODE_ENUM
        Count
};

inline constexpr int CODE_COUNT = static_cast<int>(Code::Count);

// The W3C `code` name ("KeyA", "CapsLock").
std::string_view code_name(Code c);
std::optional<Code> code_from_name(std::string_view name);

// The physical key behind an SDL scancode (a USB HID keyboard usage); Unidentified for
// usages with no code here.
Code code_from_scancode(std::uint16_t scancode);

} // namespace quarn::keys
