/*
 * Pins down how a drop is classified and how the files it creates are named. A plan is made from
 * whether files came along and from the offered types, and hover_name turns it into the name shown
 * during the drag. The other tests cover the steps behind a final name: finding the source URL,
 * taking a stem from it, and reducing a proposed name to a plain file name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/quarn/clipboard/drop_items.hpp"

namespace quarn::clipboard::drop_items {
namespace {

// In the second row text/uri-list is offered but the files flag is false, so the direct save wins:
// the flag decides, not the type.
TEST(DropItems, FilesWinThenADirectSaveThenTheFirstImageTypeOfTheTable) {
    const struct {
        bool files;
        std::vector<std::string> types;
        Kind kind;
        std::string_view hover; // what an element sees while it hovers
    } cases[] = {
        {true, {"text/uri-list", "image/png"}, Kind::Files, ""},
        {false, {"text/uri-list", "XdndDirectSave0", "image/png"}, Kind::Promise, "File.png"},
        {false, {"XdndDirectSave0", "UTF8_STRING", "text/plain"}, Kind::Promise, "File.txt"},
        {false, {"XdndDirectSave0", "application/octet-stream"}, Kind::Promise, "File"},
        // TIFF listed first still loses to PNG, and is written as PNG when alone.
        {false, {"image/tiff", "image/png"}, Kind::Data, "Image.png"},
        {false, {"text/x-moz-url", "image/jpeg", "image/gif"}, Kind::Data, "Image.jpg"},
        {false, {"image/tiff"}, Kind::Data, "Image.png"},
        {false, {"image/bmp", "text/plain"}, Kind::Nothing, ""},
    };
    for (const auto& c : cases) {
        const Plan p = plan(c.files, c.types);
        EXPECT_EQ(p.kind, c.kind) << c.types.front();
        // Files and Nothing rows skip the name check, so their empty hover is a filler.
        if (c.kind == Kind::Data || c.kind == Kind::Promise) {
            EXPECT_EQ(hover_name(p), c.hover) << c.types.front();
        }
    }
    EXPECT_EQ(plan(false, std::vector<std::string>{"image/tiff", "image/png"}).image.target, "image/png");
    // Only the extension of the proposed name is used; the stem stays "File".
    EXPECT_EQ(hover_name({Kind::Promise, {}}, "notes.txt"), "File.txt");
    // The proposed name's extension wins over the offered type's.
    const std::vector<std::string> text{"XdndDirectSave0", "text/plain"};
    EXPECT_EQ(hover_name(plan(false, text), "notes.md"), "File.md");
    // With no extension in the proposed name, the offered text/plain supplies it.
    EXPECT_EQ(hover_name(plan(false, text), "notes"), "File.txt");
}

TEST(DropItems, AWrittenImageIsNamedAfterItsUrl) {
    // In the second URL the query, fragment and trailing slash go, leaving "b". The colon and
    // backslash are dropped from the sixth, and 100 letters are cut to 80.
    const struct {
        std::string url, stem;
    } cases[] = {
        {"https://example.org/pics/cat.png", "cat"},
        {"https://example.org/a/b/?size=2#top", "b"},
        {"https://example.org", "Image"},               // a host and no path
        {"https://example.org/x/.hidden.png", "Image"}, // a dot first
        {"no scheme/cat.png", "Image"},
        {"https://e.org/c:a\\t%20x.tar.gz", "cat%20x.tar"}, // no decoding; only the last extension goes
        {"https://e.org/" + std::string(100, 'a') + ".png", std::string(80, 'a')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stem_from_url(c.url), c.stem) << c.url;
}

TEST(DropItems, TheSourceUrlComesFromTheMozillaOfferElseTheUriList) {
    auto utf16 = [](std::string_view ascii, bool big) {
        std::string out;
        // Pairs each ASCII character with a zero byte: "h" is 68 00, or 00 68 when big-endian.
        for (char c : ascii)
            out += big ? std::string{'\0', c} : std::string{c, '\0'};
        return out;
    };
    // The offer holds the URL and then a title on the next line; only the URL may come back.
    const std::string moz = "http://a/c.png\nCat";
    EXPECT_EQ(source_url(utf16(moz, false), "http://else/x.png"), "http://a/c.png")
        << "no mark: as browsers send";
    EXPECT_EQ(source_url("\xff\xfe" + utf16(moz, false), ""), "http://a/c.png");
    EXPECT_EQ(source_url("\xfe\xff" + utf16(moz, true), ""), "http://a/c.png");
    EXPECT_EQ(source_url("", "# a comment\r\nhttp://b/d.jpg\r\nhttp://c/e.jpg\r\n"), "http://b/d.jpg");
    EXPECT_EQ(source_url("", ""), std::nullopt);
}

TEST(DropItems, AProposedNameCanOnlyNameAFileInTheDropsFolder) {
    // The row with control characters gives its length, 9, because a plain literal would end at
    // the zero byte.
    const struct {
        std::string_view proposed, name;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../etc/passwd", "passwd"},
        {"/abs/path/x.txt", "x.txt"},
        {"..", "File"},
        {"dir/", "File"},
        {std::string_view("a\0b\nc.txt", 9), "abc.txt"},
        {"", "File"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(proposed_file_name(c.proposed), c.name) << c.proposed;
    EXPECT_EQ(proposed_file_name(std::string(300, 'n')).size(), 255u);
}

} // namespace
} // namespace quarn::clipboard::drop_items
