#pragma once
// A QR code drawn with block characters turned back into a picture a decoder can read.

#include <algorithm>
#include <string>
#include <vector>

namespace kestrin_test {

// The drawing back to light and dark cells: each character holds two rows.
inline std::vector<std::vector<bool>> cells_of(const std::string& drawing) {
    std::vector<std::vector<bool>> rows;
    std::size_t at = 0;
    while (at < drawing.size()) {
        std::size_t nl = drawing.find('\n', at);
        std::string line = drawing.substr(at, nl - at);
        at = nl + 1;
        std::vector<bool> top, bottom;
        for (std::size_t i = 0; i < line.size();) {
            if (line[i] == ' ') {
                top.push_back(false);
                bottom.push_back(false);
                ++i;
                continue;
            }
            std::string ch = line.substr(i, 3);
            top.push_back(ch == "█" || ch == "▀");
            bottom.push_back(ch == "█" || ch == "▄");
            i += 3;
        }
        rows.push_back(top);
        rows.push_back(bottom);
    }
    return rows;
}

// A plain PBM picture, each cell `scale` pixels wide and high.
inline std::string pbm(const std::vector<std::vector<bool>>& cells, int scale) {
    // Rows may be short where a terminal dropped trailing blanks: the rest is light.
    std::size_t width = 0;
    for (const auto& row : cells)
        width = std::max(width, row.size());
    std::size_t w = width * scale, h = cells.size() * scale;
    std::string out = "P1\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    for (const auto& row : cells)
        for (int sy = 0; sy < scale; ++sy) {
            for (std::size_t x = 0; x < width; ++x)
                for (int sx = 0; sx < scale; ++sx)
                    out += x < row.size() && row[x] ? "1 " : "0 ";
            out += "\n";
        }
    return out;
}

} // namespace kestrin_test
