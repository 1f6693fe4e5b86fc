#pragma once
// The pointer over X11 windows: the framework's named cursors from the desktop's cursor theme
// (through libXcursor, which follows Xcursor.theme and Xcursor.size), the hidden pointer, and
// picture cursors made once and cached. One set per X connection, used on the loop's thread.

#include <array>
#include <cstdint>
#include <span>

#include "quarn/quarn/cursor/cursor.hpp"
#include "quarn/quarn/cursor/image.hpp"

namespace quarn::platform::x11 {

class Cursors {
  public:
    // `display`: the Display the cursors are made on and shown through.
    explicit Cursors(void* display);
    // Frees every cursor made; the connection must still be open.
    ~Cursors();
    Cursors(const Cursors&) = delete;
    Cursors& operator=(const Cursors&) = delete;

    // The X cursor for `c` at `scale` pixels per point: the arrow for a picture that can't be
    // made, and for a named kind the theme lacks.
    unsigned long get(const cursor::Cursor& c, float scale);
    // Shows `c` over `window`.
    void show(unsigned long window, const cursor::Cursor& c, float scale);
    // The connection closed before us: forget the cursors without freeing them.
    void abandon();

    cursor::ImageCache& images() { return images_; }

    // The theme's names for a kind, the first the theme has wins; empty for the hidden pointer
    // and pictures.
    static std::span<const char* const> names(std::uint8_t kind);

  private:
    unsigned long named(std::uint8_t kind);
    unsigned long hidden();

    void* display_;
    std::array<unsigned long, cursor::Cursor::TAG_COUNT> named_{}; // by kind; 0 not made yet
    cursor::ImageCache images_;
};

} // namespace quarn::platform::x11
