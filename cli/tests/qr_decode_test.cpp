// The drawn QR code read back by a real decoder: the block characters are turned into a
// picture, and zbarimg must find the link in it.

#include "cli/qr.hpp"
#include "cli/tests/qr_picture.hpp"
#include "cli/tests/tool_fixture.hpp"

namespace kestrin_test {
namespace {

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

        // As a terminal shows it, with the blanks at line ends dropped.
        std::string trimmed;
        std::size_t at = 0;
        while (at < drawing->size()) {
            std::size_t nl = drawing->find('\n', at);
            std::string line = drawing->substr(at, nl - at);
            line.erase(line.find_last_not_of(' ') + 1);
            trimmed += line + "\n";
            at = nl + 1;
        }
        write_file(picture, pbm(cells_of(trimmed), 4));
        r = run_program("/usr/bin/zbarimg", {"--raw", "-q", picture.string()}, {}, "", dir.path);
        EXPECT_EQ(r.out, link + "\n");
    }
}

} // namespace
} // namespace kestrin_test
