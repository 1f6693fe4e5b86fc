// The drawn QR code read back by a real decoder: the block characters are turned into a
// picture, and zbarimg must find the link in it.

#include "cli/qr.hpp"
#include "cli/tests/tool_fixture.hpp"

namespace kestrin_test {
namespace {

// The drawing back to light and dark cells: each character holds two rows.
std::vector<std::vector<bool>> cells_of(const std::string& drawing) {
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
std::string pbm(const std::vector<std::vector<bool>>& cells, int scale) {
    std::size_t w = cells.front().size() * scale, h = cells.size() * scale;
    std::string out = "P1\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    for (const auto& row : cells)
        for (int sy = 0; sy < scale; ++sy) {
            for (bool dark : row)
                for (int sx = 0; sx < scale; ++sx)
                    out += dark ? "1 " : "0 ";
            out += "\n";
        }
    return out;
}

TEST(QrDecode, TheDrawnCodeReadsBackAsTheLink) {
    if (::system("command -v zbarimg >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "zbarimg is not installed";
    TempDir dir;
    for (const std::string& link : std::vector<std::string>{
             "kestrin://pair/ZVTKT1AEBAGBAFAYDQQCIKBMGA2DQNBTHE4DENZSGQ3TEMBUGI2DGMZZHA3DAMJRGQ",
             "kestrin://pair/" + std::string(180, 'A')}) {
        auto drawing = kestrin::qr::render(link);
        ASSERT_TRUE(drawing);
        fs::path picture = dir.path / "code.pbm";
        write_file(picture, pbm(cells_of(*drawing), 4));
        auto r = run_program("/usr/bin/zbarimg", {"--raw", "-q", picture.string()}, {}, "", dir.path);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, link + "\n");
    }
}

} // namespace
} // namespace kestrin_test
