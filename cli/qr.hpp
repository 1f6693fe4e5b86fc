#pragma once
// QR codes drawn with block characters: two module rows per text line, a quiet zone of four
// light modules, dark modules as blocks and light ones as blanks.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::qr {

// A symbol: `width` × `width` modules, row by row, true for dark.
struct Symbol {
    int width = 0;
    std::vector<bool> dark;
    bool at(int x, int y) const { return dark[static_cast<std::size_t>(y) * width + x]; }
};

// `data` at error-correction level L in the smallest version that holds it, modes chosen by
// the encoder; none when it does not fit version 40.
std::optional<Symbol> encode(std::string_view data);
// The drawing of a symbol, each line followed by "\n".
std::string draw(const Symbol& s);
// encode, then draw.
std::optional<std::string> render(std::string_view data);

} // namespace kestrin::qr
