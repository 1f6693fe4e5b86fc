#include "cli/qr.hpp"

#include <memory>
#include <qrencode.h>

namespace kestrin::qr {

namespace {
struct QrFree {
    void operator()(QRcode* c) const { QRcode_free(c); }
};
constexpr int QUIET = 4;
} // namespace

std::optional<Symbol> encode(std::string_view data) {
    // The encoder wants a C string: data holding a NUL cannot be encoded whole.
    std::string text(data);
    if (text.find('\0') != std::string::npos)
        return std::nullopt;
    // Version 0 asks for the smallest that fits; case-sensitive keeps lower case in byte mode.
    std::unique_ptr<QRcode, QrFree> code(QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1));
    if (!code)
        return std::nullopt;
    Symbol s;
    s.width = code->width;
    s.dark.resize(static_cast<std::size_t>(s.width) * s.width);
    for (std::size_t i = 0; i < s.dark.size(); ++i)
        s.dark[i] = code->data[i] & 1;
    return s;
}

std::string draw(const Symbol& s) {
    const int size = s.width + 2 * QUIET;
    auto dark = [&](int x, int y) {
        x -= QUIET;
        y -= QUIET;
        return x >= 0 && y >= 0 && x < s.width && y < s.width && s.at(x, y);
    };
    std::string out;
    for (int y = 0; y < size; y += 2) {
        for (int x = 0; x < size; ++x) {
            bool top = dark(x, y), bottom = y + 1 < size && dark(x, y + 1);
            out += top ? (bottom ? "█" : "▀") : (bottom ? "▄" : " ");
        }
        out += "\n";
    }
    return out;
}

std::optional<std::string> render(std::string_view data) {
    auto s = encode(data);
    if (!s)
        return std::nullopt;
    return draw(*s);
}

} // namespace kestrin::qr
