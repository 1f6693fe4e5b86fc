/*
 * Checks the HTML cleaning applied to pasted content, from whole documents down to single
 * references and URLs. Most of it is tables of input and expected output, compared as exact
 * strings, so a change in spacing, quoting or letter case of the output fails a case as surely as
 * a tag let through. Unescape and url_allowed are also tested directly, because the attribute
 * cases rest on both: a reference has to be decoded before a scheme can be recognised. The last
 * test goes through the clipboard content type and shows which of its parts are cleaned.
 */
#include <gtest/gtest.h>

#include "quarn/quarn/clipboard/content.hpp"
#include "quarn/quarn/clipboard/sanitize.hpp"

namespace quarn::clipboard::sanitize {
namespace {

// Input that never closes something ends the output at that point: an open script, comment, quote
// or tag takes all text after it along. Thus "a<p title=\"x>b" gives "a" and loses the "b".
TEST(Sanitize, Cases) {
    struct Case {
        const char* name;
        // A std::string rather than a C string, because the NUL case builds seven bytes with two
        // NULs inside, and a plain literal would end at the first.
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"text without tags", "a & b > c &amp;", "a & b > c &amp;"},
        {"script removed with its content", "a<script>x()</script>b", "ab"},
        {"script end tag spelled oddly", "a<script>x</SCRIPT \n>b", "ab"},
        {"script without end tag ends the output", "a<script>x()", "a"},
        {"self-closing svg without end tag ends the output", "a<svg/>b<p>c</p>", "a"},
        {"raw end tag must end the name", "a<script>x</scripts>y</script>b", "ab"},
        {"title loses its tags", "<title>T</title>", "T"},
        {"textarea loses its tags", "<textarea>kept</textarea>", "kept"},
        {"event attribute dropped", "<img src=\"a.png\" onerror=\"x()\">", "<img src=\"a.png\">"},
        {"javascript href dropped", "<a href=\"javascript:x\">a</a>", "<a>a</a>"},
        {"scheme split by white space", "<a href=\"java\tscript:x\">a</a>", "<a>a</a>"},
        {"scheme split by a control", "<a href=\"java\x01script:x\">a</a>", "<a>a</a>"},
        {"scheme hidden by references", "<a href=\"&#106;ava&Tab;script&colon;x\">a</a>", "<a>a</a>"},
        {"colon hidden by leading zeros", "<a href=\"javascript&#x0000000000003a;x\">a</a>", "<a>a</a>"},
        {"vbscript", "<a href=\"VBScript:x\">a</a>", "<a>a</a>"},
        {"png data url on src stays", "<img src=\"data:image/png;base64,AA==\">",
         "<img src=\"data:image/png;base64,AA==\">"},
        {"png data url on href dropped", "<a href=\"data:image/png;base64,AA==\">a</a>", "<a>a</a>"},
        {"svg data url dropped", "<img src=\"data:image/svg+xml;base64,AA==\">", "<img>"},
        {"relative href with & dropped", "<a href=\"/q?a=1&amp;b=2\">a</a>", "<a>a</a>"},
        {"protocol-relative href dropped", "<a href=\"//evil.example\">a</a>", "<a>a</a>"},
        {"backslashes dropped", "<a href=\"\\\\evil\">a</a>", "<a>a</a>"},
        {"plain relative href stays", "<a href=\"/page#top\">a</a>", "<a href=\"/page#top\">a</a>"},
        {"allowed schemes", "<a href=\"mailto:a@b\"></a><a href=\"tel:1\"></a><img src=\"cid:x\">",
         "<a href=\"mailto:a@b\"></a><a href=\"tel:1\"></a><img src=\"cid:x\">"},
        {"style with url dropped", "<p style=\"background: url(x)\">p</p>", "<p>p</p>"},
        {"comment hiding expression", "<p style=\"width: e/**/xpression(1)\">p</p>", "<p>p</p>"},
        {"unterminated style comment", "<p style=\"color: red /* x\">p</p>", "<p>p</p>"},
        {"comment hidden by references", "<p style=\"width: e/&ast;x&ast;/xpression(1)\">p</p>", "<p>p</p>"},
        {"escaped style keyword", "<p style=\"background: u&#114;l(x)\">p</p>", "<p>p</p>"},
        {"colour declaration stays", "<p style=\"color: red\">p</p>", "<p style=\"color: red\">p</p>"},
        {"style element kept when harmless", "<style>b { color: red }</style>",
         "<style>b { color: red }</style>"},
        {"style element with import removed", "<style>@import 'x';</style>a", "a"},
        {"names lower-cased, quotes rewritten", "<DIV CLASS='a\"b' Data-X=y>",
         "<div class=\"a&quot;b\" data-x=\"y\">"},
        {"value escapes", "<p title=\"a<b>c&d\">", "<p title=\"a&lt;b&gt;c&d\">"},
        {"attribute without value", "<input disabled>", "<input disabled>"},
        {"self-closing kept", "<br/><img src=x />", "<br /><img src=\"x\" />"},
        {"slash in unquoted value", "<a href=a/b/>x", "<a href=\"a/b/\">x"},
        {"less-than before a space or digit", "a < b <3", "a &lt; b &lt;3"},
        {"less-than at the end", "a<", "a&lt;"},
        {"comment removed", "a<!-- x -->b", "ab"},
        {"short comments removed", "a<!-->b<!--->c", "abc"},
        {"comment ended by --!>", "a<!-- x --!>b", "ab"},
        {"unterminated comment ends the output", "a<!-- x", "a"},
        {"bare comment opener ends the output", "a<!--", "a"},
        {"cdata removed", "a<![CDATA[ <b> ]]>b", "ab"},
        {"declaration and processing instruction", "<!DOCTYPE html><?xml x?>a", "a"},
        {"odd end tag removed", "a</ 4>b</>c", "abc"},
        {"end tags written plainly", "</P class=x>", "</p>"},
        {"end tags of dropped and raw names removed", "</title></script>a", "a"},
        {"unclosed quote ends the output", "a<p title=\"x>b", "a"},
        {"tag without > ends the output", "a<p", "a"},
        {"dangerous attributes",
         "<form action=x><button formaction=y><iframe srcdoc=z></iframe><meta http-equiv=r>", "<button>"},
        {"every name from on up is an event", "<p o=1 on=2 onx=3>", "<p o=\"1\">"},
        {"odd attribute names dropped", "<p a\"b=1 c@d=2 e.f=3>", "<p e.f=\"3\">"},
        {"srcset with an svg candidate dropped", "<img srcset=\"a.png 1x, data:image/svg+xml,x 2x\">",
         "<img>"},
        {"srcset with data png stays", "<img srcset=\"data:image/png;base64,AA 1x, b.png 2x\">",
         "<img srcset=\"data:image/png;base64,AA 1x, b.png 2x\">"},
        {"srcset with javascript dropped", "<img srcset=\"javascript:x 1x\">", "<img>"},
        {"empty srcset dropped", "<img srcset=\" \">", "<img>"},
        {"NUL removed", std::string("a\0b<p\0>", 7), "ab<p>"},
        {"mathml removed", "<math><mi>x</mi></math>y", "y"},
    };
    // The case name is printed on failure, as many inputs look alike.
    for (const auto& c : cases)
        EXPECT_EQ(sanitize_html(c.in).view(), c.out) << c.name;
}

// The limit is counted in bytes, but the cut may not split a character.
TEST(Sanitize, LongInputIsCutToACharacterBoundary) {
    std::string big(MAX_INPUT_BYTES - 1, 'a');
    // The three bytes of "€" start at the last position inside the limit, so a plain cut would
    // keep one of them. The whole character is dropped instead, which leaves MAX_INPUT_BYTES - 1
    // bytes.
    big += "\xE2\x82\xAC"; // straddles the cut
    big += "<script>";
    const auto out = sanitize_html(big);
    EXPECT_EQ(out.size(), MAX_INPUT_BYTES - 1);
    // Input filling the limit exactly is kept in full, and the tag after it is cut off before it
    // can be read as markup.
    std::string exact(MAX_INPUT_BYTES, 'b');
    EXPECT_EQ(sanitize_html(exact + "<b>dropped</b>").view(), exact);
}

TEST(Sanitize, Unescape) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Numbers decode with or without the ";" and with any of the leading zeros shown: hex 3a and
    // decimal 58 are both ":". Zero, surrogates and values past U+10FFFF, even ones too long for
    // an integer, each become one U+FFFD. 128 is read as windows-1252, giving "€", while 0x9d has
    // no character there and stays U+009D. What isn't a reference is passed through as written.
    const Case cases[] = {
        {"&#x0000000000003a;", ":"},
        {"&#0000058", ":"},
        {"&#0;&#xD800;&#x110000;&#99999999999999999999;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        // Names as a browser reads them: case matters, only the old ones go without ";", and
        // an old name right before a letter, digit or "=" stays as written in an attribute.
        {"&colon;&Tab;&NewLine;&nbsp;&bsol;&lpar;", ":\t\n\xC2\xA0\\("},
        {"&COLON;&Tab&newline;&lpar", "&COLON;&Tab&newline;&lpar"},
        {"&amp&lt &copy=1&copyx", "&< &copy=1&copyx"},
        {"&#x;&#;&nope;&", "&#x;&#;&nope;&"},
        {"&#x3Ajavascript", ":javascript"},
        {"&#128;&#x9d;", "\xE2\x82\xAC\xC2\x9D"},
        {"&colon1", "&colon1"},
        {"/&ast;x&midast;/", "/*x*/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(unescape(c.in).view(), c.out) << c.in;
}

TEST(Sanitize, UrlAllowed) {
    struct Case {
        const char* value;
        // Whether image data URLs may pass. The tag cases show the difference: a PNG data URL
        // stays on src and is dropped from href.
        bool data_images;
        bool ok;
    };
    // A colon makes a scheme only when no "/" comes before it, so "/x:y" passes and ":x" doesn't.
    // An "&" is refused in the relative values here, harmless ones such as "page?a=1&b" included.
    // Leading space or control characters don't hide a scheme, and an image type has to match in
    // full: "jpegx" isn't "jpeg".
    const Case cases[] = {
        {"", false, true},
        {"https://x", false, true},
        {"page.html?a=1", false, true},
        {"page?a=1&b", false, false},
        {"a:b&c", false, false},
        {"/x:y", false, true},
        {"x&y:z", false, false},
        {"javascript:x", false, false},
        {" javascript:x", false, false},
        {"\x0bjavascript:x", false, false},
        {":x", false, false},
        {"data:image/gif,x", true, true},
        {"data:image/gif,x", false, false},
        {"data:image/jpegx,x", true, false},
        {"DATA:IMAGE/WEBP;base64,x", true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(url_allowed(c.value, c.data_images), c.ok) << c.value;
}

// Only the HTML changes. Text and RTF come out byte for byte as they went in, so code that uses
// the RTF can't count on it having been filtered.
TEST(Content, UntrustedSanitisesOnlyTheHtml) {
    using content::ClipboardContent;
    auto plain = ClipboardContent::from(base::SecretString("text")).untrusted();
    EXPECT_EQ(plain.text, "text");
    // Cleaning adds no HTML where there was none.
    EXPECT_FALSE(plain.html);
    auto rich = ClipboardContent::from(base::SecretString("t"))
                    .with_html(base::SecretString("<b onclick=x>b</b><script>s</script>"))
                    .with_rtf(base::SecretString("{\\rtf1}"))
                    .untrusted();
    // Stops before the dereference below if the HTML was lost altogether.
    ASSERT_TRUE(rich.html);
    EXPECT_EQ(*rich.html, "<b>b</b>");
    EXPECT_EQ(*rich.rtf, "{\\rtf1}");
    EXPECT_EQ(rich.text, "t");
}

} // namespace
} // namespace quarn::clipboard::sanitize
