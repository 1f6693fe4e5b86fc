// Clipboard content as X11 selection targets: what a copy offers and sends, what a paste
// fetches and keeps.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "quarn/quarn/clipboard/file_urls.hpp"
#include "quarn/quarn/clipboard/targets.hpp"

namespace targets_test {

namespace t = quarn::clipboard::targets;
using quarn::clipboard::content::ClipboardContent;
using quarn::clipboard::content::Image;

// Copies the views into strings, so they compare with the expected vectors and a failure prints
// both lists.
std::vector<std::string> strings(const std::vector<std::string_view>& v) { return {v.begin(), v.end()}; }

// A PNG signature and IHDR chunk of the given size: enough for the header check.
std::string png_header(std::uint32_t w, std::uint32_t h) {
    // The length is given because the literal holds NUL bytes: eight for the signature, four for
    // the chunk length and four for "IHDR".
    std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // PNG stores its sizes with the highest byte first, so a width of 3 is written as 00 00 00 03.
    for (std::uint32_t v : {w, h})
        for (int shift = 24; shift >= 0; shift -= 8)
            s.push_back(char((v >> shift) & 0xff));
    // The remaining five IHDR fields and four zero bytes in the checksum's place, which brings the
    // header to 33 bytes.
    s += std::string("\x08\x06\0\0\0\0\0\0\0", 9);
    return s;
}

// The offered list is compared in order, so reordering the targets fails here even if the set is
// the same.
TEST(ClipboardTargets, ACopyOffersTheTargetsOfWhatItHolds) {
    const std::string png = png_header(2, 2);
    auto image = Image{std::make_shared<const std::vector<std::uint8_t>>(png.begin(), png.end()), 2, 2};
    struct Case {
        const char* name;
        ClipboardContent content;
        bool concealed;
        // Also the list of targets that encode is asked for. The three fixed ones are left out of
        // that and only checked as offered.
        std::vector<std::string> more; // after TARGETS, TIMESTAMP, MULTIPLE
    };
    std::vector<Case> cases;
    // Every character fits Latin-1, so the two older text targets, TEXT and STRING, are offered
    // too. The next case has characters that don't fit and goes without them.
    cases.push_back({"latin-1 text",
                     ClipboardContent::from(base::SecretString("café")),
                     false,
                     {"UTF8_STRING", "text/plain;charset=utf-8", "TEXT", "STRING"}});
    cases.push_back({"text beyond latin-1",
                     ClipboardContent::from(base::SecretString("日本")),
                     false,
                     {"UTF8_STRING", "text/plain;charset=utf-8"}});
    // A copy with nothing in it still offers the text targets, whereas an image or files without
    // text offer none of them.
    cases.push_back({"empty text alone",
                     ClipboardContent{},
                     false,
                     {"UTF8_STRING", "text/plain;charset=utf-8", "TEXT", "STRING"}});
    cases.push_back({"an image without text", ClipboardContent{}.with_image(image), false, {"image/png"}});
    cases.push_back({"rich text",
                     ClipboardContent::from(base::SecretString("a"))
                         .with_html(base::SecretString("<b>a</b>"))
                         .with_rtf(base::SecretString("{\\rtf1 a}")),
                     false,
                     {"UTF8_STRING", "text/plain;charset=utf-8", "TEXT", "STRING", "text/html", "text/rtf"}});
    // The password manager hint appears because concealed is true, not because of anything in the
    // text.
    cases.push_back(
        {"a secret",
         ClipboardContent::from(base::SecretString("pw")),
         true,
         {"UTF8_STRING", "text/plain;charset=utf-8", "TEXT", "STRING", "x-kde-passwordManagerHint"}});
    ClipboardContent files;
    files.files = {"/a"};
    // One list of files is offered in two formats, and neither comes with a text target.
    cases.push_back({"files", std::move(files), false, {"text/uri-list", "x-special/gnome-copied-files"}});
    for (const auto& c : cases) {
        std::vector<std::string> want{"TARGETS", "TIMESTAMP", "MULTIPLE"};
        want.insert(want.end(), c.more.begin(), c.more.end());
        EXPECT_EQ(strings(t::offered(c.content, c.concealed)), want) << c.name;
        // Whatever is offered has to be deliverable: a program that picks a listed target must get
        // bytes for it. The check after the loop is the reverse, a target never offered gives
        // nothing.
        for (const std::string& target : c.more)
            EXPECT_TRUE(t::encode(c.content, c.concealed, target)) << c.name << ": " << target;
        EXPECT_FALSE(t::encode(c.content, c.concealed, "image/jpeg")) << c.name;
    }
}

// The HTML is sent as UTF-8, and a receiver that finds no charset may guess another, so one is put
// in front where the start names none.
TEST(ClipboardTargets, HtmlGetsACharsetUnlessItsStartNamesOne) {
    struct Case {
        std::string html;
        bool prefixed;
    };
    // The search ignores letter case and also finds a charset inside a content attribute. With
    // 1,020 spaces in front, the word "charset" starts at byte 1,026, past the part that is
    // searched, so the prefix is added even though the tag is there. Empty HTML gets the prefix as
    // well.
    const Case cases[] = {
        {"<b>x</b>", true},
        {"<meta charset=\"utf-8\"><b>x</b>", false},
        {"<META CHARSET=UTF-8>x", false},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; Charset=utf-8\">x", false},
        {std::string(1020, ' ') + "<meta charset=utf-8>", true}, // past the first 1,024 bytes
        {"", true},
    };
    for (const auto& c : cases) {
        // The HTML stands alone here, without text, and text/html is still answered.
        const auto sent =
            t::encode(ClipboardContent{}.with_html(base::SecretString(c.html)), false, "text/html");
        ASSERT_TRUE(sent);
        EXPECT_EQ(std::string(sent->view()), c.prefixed ? "<meta charset=\"utf-8\">" + c.html : c.html)
            << c.html;
    }
}

TEST(ClipboardTargets, TextTargetsCarryTheirEncodings) {
    // In UTF-8 the "é" takes two bytes, in Latin-1 the single byte e9. TEXT is sent as Latin-1
    // when the content fits it.
    const auto c = ClipboardContent::from(base::SecretString("café"));
    EXPECT_EQ(std::string(t::encode(c, false, "UTF8_STRING")->view()), "café");
    EXPECT_EQ(std::string(t::encode(c, false, "STRING")->view()), "caf\xe9");
    EXPECT_EQ(std::string(t::encode(c, false, "TEXT")->view()), "caf\xe9");
    // "€" has no place in Latin-1. The request is turned down rather than answered with a
    // substitute character.
    EXPECT_FALSE(t::encode(ClipboardContent::from(base::SecretString("€")), false, "STRING"));
    // Without the concealed flag the hint isn't sent even when asked for by name.
    EXPECT_FALSE(t::encode(c, false, "x-kde-passwordManagerHint"));
    EXPECT_EQ(std::string(t::encode(c, true, "x-kde-passwordManagerHint")->view()), "secret");
}

TEST(ClipboardTargets, FilesTravelAsUrisOfTheirBytes) {
    ClipboardContent c;
    // The second name holds a lone e9 byte, which isn't valid UTF-8. Paths are escaped byte by
    // byte, so it travels as "%E9" with no conversion. "%" and "#" are escaped too, since they
    // would otherwise be read as an escape and a fragment, while "/" stays.
    c.files = {"/home/ana/a b.png", "/tmp/caf\xe9.txt", "/tmp/100%/#x"};
    const auto list = t::encode(c, false, "text/uri-list");
    ASSERT_TRUE(list);
    EXPECT_EQ(std::string(list->view()), "file:///home/ana/a%20b.png\r\n"
                                         "file:///tmp/caf%E9.txt\r\n"
                                         "file:///tmp/100%25/%23x\r\n");
    // Read back, the same bytes name the same files: a name that isn't UTF-8 included.
    EXPECT_EQ(quarn::clipboard::collect_file_urls(list->view()), c.files);
    // This format opens with the operation and puts a newline between entries but none after the
    // last, unlike the URI list, where each line ends in CRLF.
    EXPECT_EQ(std::string(t::encode(c, false, "x-special/gnome-copied-files")->view()),
              "copy\nfile:///home/ana/a%20b.png\nfile:///tmp/caf%E9.txt\nfile:///tmp/100%25/%23x");
}

// Class 0 takes text, class 1 adds HTML and RTF, class 2 adds an image and files.
TEST(ClipboardTargets, APasteFetchesWhatItsClassMayTake) {
    const std::vector<std::string> rich{
        "TARGETS",         "STRING",    "UTF8_STRING", "text/html",     "text/rtf",
        "application/rtf", "image/png", "image/tiff",  "text/uri-list", "x-special/gnome-copied-files"};
    struct Case {
        std::uint8_t copy_class;
        std::vector<std::string> offered;
        std::vector<std::string> wanted;
    };
    // One target is fetched for each kind of content, the better one if both are there:
    // UTF8_STRING before STRING, text/rtf before application/rtf, PNG before TIFF. The result
    // follows a fixed order, not the owner's, so text comes first even where the TIFF was listed
    // first. An owner that lists only kinds the class may not take is asked for nothing, unlike
    // one that lists nothing at all.
    const Case cases[] = {
        {0, rich, {"UTF8_STRING"}},
        {1, rich, {"UTF8_STRING", "text/html", "text/rtf"}},
        {2, rich, {"UTF8_STRING", "text/html", "text/rtf", "image/png", "text/uri-list"}},
        {2,
         {"STRING", "application/rtf", "x-special/gnome-copied-files"},
         {"STRING", "application/rtf", "x-special/gnome-copied-files"}},
        {0, {"TEXT"}, {"TEXT"}},
        {0, {"image/png"}, {}},
        {1, {"image/tiff"}, {}},
        {2, {"image/tiff", "UTF8_STRING"}, {"UTF8_STRING", "image/tiff"}}, // TIFF only without a PNG
        {1, {}, {"UTF8_STRING"}}, // an owner that lists nothing is still asked for text
    };
    for (const auto& c : cases)
        EXPECT_EQ(t::wanted(c.copy_class, c.offered), c.wanted)
            << int(c.copy_class) << " of " << c.offered.size();
}

TEST(ClipboardTargets, FetchedBytesBecomeContentWithinLimits) {
    // A byte order mark, five characters of two bytes and a surrogate pair: 16 bytes, with the
    // length given because of the NULs. The pair D83D DE00 joins into one character and must come
    // out as four UTF-8 bytes.
    const std::string utf16_html("\xff\xfe<\0b\0>\0\xe9\0=\0\x3d\xd8\x00\xde", 16); // "<b>é=😀"
    struct Case {
        const char* name;
        const char* target;
        std::string bytes;
        std::string text;
        std::optional<std::string> html;
    };
    // TEXT names no encoding, so the bytes decide: a lone e9 isn't valid UTF-8 and is read as
    // Latin-1. Under UTF8_STRING bad bytes are replaced with U+FFFD instead. HTML one byte over
    // the limit is dropped whole, not cut, as a cut could fall inside a tag.
    const Case cases[] = {
        {"UTF-8 text", "UTF8_STRING", "caf\xc3\xa9", "café", std::nullopt},
        {"broken UTF-8 repaired", "UTF8_STRING", "a\xff", "a\xef\xbf\xbd", std::nullopt},
        {"Latin-1 text", "STRING", "caf\xe9", "café", std::nullopt},
        {"TEXT as UTF-8", "TEXT", "caf\xc3\xa9", "café", std::nullopt},
        {"TEXT as Latin-1", "TEXT", "caf\xe9", "café", std::nullopt},
        {"UTF-16 HTML", "text/html", utf16_html, "", "<b>é=😀"},
        {"HTML at its limit", "text/html", std::string(t::MAX_HTML_BYTES, 'h'), "",
         std::string(t::MAX_HTML_BYTES, 'h')},
        {"HTML past its limit", "text/html", std::string(t::MAX_HTML_BYTES + 1, 'h'), "", std::nullopt},
        {"empty HTML", "text/html", "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        // Starts empty each time, so HTML targets also show that they leave the text alone.
        ClipboardContent got;
        t::accept(got, c.target, c.bytes);
        EXPECT_EQ(std::string(got.text.view()), c.text) << c.name;
        EXPECT_EQ(got.html ? std::optional<std::string>(got.html->view()) : std::nullopt, c.html) << c.name;
    }
}

TEST(ClipboardTargets, OnlyACheckedPngBecomesAnImage) {
    struct Case {
        std::string bytes;
        bool image;
    };
    // 8193 x 8192 is 67,117,056 pixels, 8,192 over the limit. The header alone decides that,
    // without pixel data.
    const Case cases[] = {
        {png_header(3, 4), true},
        {png_header(0, 4), false},
        {png_header(8193, 8192), false}, // past 67,108,864 pixels
        {"GIF89a", false},
    };
    for (const auto& c : cases) {
        ClipboardContent got;
        t::accept(got, "image/png", c.bytes);
        EXPECT_EQ(got.image.has_value(), c.image) << c.bytes.size();
        // Only the 3 x 4 header gets this far. Its size is read from the bytes, since accept is
        // given no size, and the bytes are kept at full length.
        if (got.image) {
            EXPECT_EQ(got.image->width, 3u);
            EXPECT_EQ(got.image->height, 4u);
            EXPECT_EQ(got.image->png->size(), c.bytes.size());
        }
    }
    ClipboardContent files;
    // The first line names the operation and isn't a path. The entry on another host is skipped
    // without losing the one after it, and the last needs no newline.
    t::accept(files, "x-special/gnome-copied-files", "cut\nfile:///a%20b\nfile://elsewhere/c\nfile:///d");
    EXPECT_EQ(files.files, (std::vector<std::string>{"/a b", "/d"}));
}

} // namespace targets_test
