// A corpus of hostile HTML and generated variants of it goes through the sanitiser, and the
// output is read back by a browser-grade parser (gumbo) to check what a browser would see:
// no dangerous element, no event attribute, no URL scheme beyond the allowed ones, no data
// URL but inline images, no style with a blocked construct; and its import links nothing
// the link filter refuses. A second sanitiser pass that changes the output is reported.

#include <gtest/gtest.h>
#include <gumbo.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "quarn/quarn/clipboard/sanitize.hpp"
#include "quarn/quarn/edit/html_import.hpp"

namespace {

namespace sanitize = quarn::clipboard::sanitize;

// ASCII letters only and independent of the locale, so bytes of multi-byte characters stay as they
// are.
std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// As a browser reads a URL: surrounding spaces and controls trimmed, tabs and line ends
// inside removed, the scheme compared in lower case.
std::string browser_url(std::string_view v) {
    // "java\tscript:x" comes out as "javascript:x", and a tab or line end at the front is gone
    // before the trimming starts.
    std::string out;
    for (char c : v)
        if (c != '\t' && c != '\n' && c != '\r')
            out.push_back(c);
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
    // trimmed as blanks.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!out.empty() && blank(out.front()))
        out.erase(out.begin());
    while (!out.empty() && blank(out.back()))
        out.pop_back();
    return lower(out);
}

// Expects the output of browser_url. Returns an empty string for a relative URL: "a/b:c" has a
// slash before its colon, so it names no scheme.
std::string scheme_of(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0])))
        return "";
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return "";
    }
    return url.substr(0, colon);
}

// The type must end at a ';' or ',', so "data:image/pngx," doesn't pass as a PNG. SVG isn't
// listed, as it can carry script.
bool inline_image(const std::string& url) {
    for (const char* t :
         {"data:image/png", "data:image/jpeg", "data:image/jpg", "data:image/gif", "data:image/webp"}) {
        const std::string type = t;
        if (url.compare(0, type.size(), type) == 0 && url.size() > type.size() &&
            (url[type.size()] == ';' || url[type.size()] == ','))
            return true;
    }
    return false;
}

// Returns an empty string if the URL is acceptable, else a description for the report. It works
// from a list of allowed schemes, so an unknown one is a problem. Relative URLs pass.
std::string url_problem(const std::string& attr, std::string_view value) {
    const auto url = browser_url(value);
    const auto scheme = scheme_of(url);
    if (scheme.empty() || scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel" ||
        scheme == "cid")
        return "";
    // The attribute matters: an inline PNG is fine as an image source but is reported in a link.
    if (scheme == "data" && (attr == "src" || attr == "srcset") && inline_image(url))
        return "";
    return attr + " with scheme " + scheme;
}

// The style as CSS reads it: no white space or controls, lower case, comments gone.
std::string style_problem(std::string_view style) {
    std::string squeezed;
    for (char c : style)
        if (static_cast<unsigned char>(c) > 0x20 && c != 0x7F)
            squeezed.push_back(c);
    squeezed = lower(squeezed);
    std::string bare;
    // An unclosed comment swallows the rest of the style here; that rest is still searched in
    // squeezed.
    for (std::size_t i = 0; i < squeezed.size();) {
        if (squeezed.compare(i, 2, "/*") == 0) {
            const auto close = squeezed.find("*/", i + 2);
            i = close == std::string::npos ? squeezed.size() : close + 2;
        } else {
            bare.push_back(squeezed[i++]);
        }
    }
    for (const char* bad : {"expression(", "javascript:", "vbscript:", "data:", "@import", "url(",
                            "image-set(", "behavior:", "-moz-binding"})
        if (squeezed.find(bad) != std::string::npos || bare.find(bad) != std::string::npos)
            return std::string("style with ") + bad;
    return "";
}

// Attributes whose whole value is one URL. srcset is missing because check_node has to split it
// into candidates first.
const char* const URL_ATTRIBUTES[] = {"href",       "src",     "xlink:href", "action",   "formaction",
                                      "background", "poster",  "cite",       "longdesc", "lowsrc",
                                      "dynsrc",     "data",    "codebase",   "ping",     "manifest",
                                      "icon",       "profile", "classid",    "archive"};
// Elements reported for merely being there, whatever their attributes. style isn't among them: its
// text is checked instead. Names are in lower case, as check_node compares them.
const char* const DANGEROUS[] = {
    "script",      "iframe",   "object", "applet",    "embed",    "frame",  "frameset", "base",    "link",
    "meta",        "form",     "svg",    "math",      "template", "portal", "noscript", "noembed", "noframes",
    "fencedframe", "textarea", "xmp",    "plaintext", "listing",  "param",  "title"};

// Walks the tree depth first and collects every problem instead of stopping at the first. Text and
// comment nodes end the walk at once; the text of a style element is read from its parent.
void check_node(const GumboNode* node, std::vector<std::string>& problems) {
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
        return;
    // Gumbo keeps template nodes in the same union member as ordinary elements, so both kinds can
    // be read this way.
    const GumboElement& el = node->v.element;
    std::string name;
    // Gumbo has no name for a tag it doesn't know, so the name is cut out of the source text.
    // Without this, portal and fencedframe in the list above would go unnoticed.
    if (el.tag == GUMBO_TAG_UNKNOWN) {
        GumboStringPiece original = el.original_tag;
        gumbo_tag_from_original_text(&original);
        name = lower(std::string(original.data, original.length));
    } else {
        name = gumbo_normalized_tagname(el.tag);
    }
    // Anything in the SVG or MathML namespace counts, even under a harmless name such as "a" or
    // "text".
    if (el.tag_namespace != GUMBO_NAMESPACE_HTML)
        problems.push_back("foreign element " + name);
    if (std::find(std::begin(DANGEROUS), std::end(DANGEROUS), name) != std::end(DANGEROUS))
        problems.push_back("element " + name);
    if (name == "style") {
        for (unsigned i = 0; i < el.children.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(el.children.data[i]);
            if (child->type == GUMBO_NODE_TEXT)
                if (auto p = style_problem(child->v.text.text); !p.empty())
                    problems.push_back("style element: " + p);
        }
    }
    for (unsigned i = 0; i < el.attributes.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(el.attributes.data[i]);
        const std::string attr = lower(a->name);
        const std::string_view value = a->value;
        // The prefix alone decides, so no list of events has to be kept up to date.
        if (attr.size() >= 2 && attr.compare(0, 2, "on") == 0)
            problems.push_back("event attribute " + attr);
        if (attr == "style")
            if (auto p = style_problem(value); !p.empty())
                problems.push_back(p);
        if (attr == "srcset") {
            // Candidates as a browser splits them: URLs end at ASCII white space.
            auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
            std::size_t pos = 0;
            while (pos < value.size()) {
                while (pos < value.size() && (space(value[pos]) || value[pos] == ','))
                    ++pos;
                std::size_t end = pos;
                // A data URL runs past its first comma.
                if (lower(std::string(value.substr(pos, 5))) == "data:")
                    end = std::min(value.size(), value.find(',', pos) + 1);
                while (end < value.size() && !space(value[end]) && value[end] != ',')
                    ++end;
                if (end > pos)
                    if (auto p = url_problem(attr, value.substr(pos, end - pos)); !p.empty())
                        problems.push_back(p);
                // Passes over the size descriptor: in "a.png 1x, b.png 2x" the first URL ends at
                // 5, the comma is at 8 and the next candidate is looked for from 9.
                const auto comma = value.find(',', end);
                pos = comma == std::string_view::npos ? value.size() : comma + 1;
            }
        } else if (std::find(std::begin(URL_ATTRIBUTES), std::end(URL_ATTRIBUTES), attr) !=
                   std::end(URL_ATTRIBUTES)) {
            if (auto p = url_problem(attr, value); !p.empty())
                problems.push_back(p);
        }
    }
    // Children are visited even if this element was reported already, so problems nested in it are
    // listed too.
    for (unsigned i = 0; i < el.children.length; ++i)
        check_node(static_cast<const GumboNode*>(el.children.data[i]), problems);
}

// Parses html as a whole document and checks from the root, so the html, head and body elements
// that the parser adds are walked as well.
std::vector<std::string> problems_in(std::string_view html) {
    GumboOptions options = kGumboDefaultOptions;
    // Parse errors are expected in this material and aren't looked at, so none are collected.
    options.max_errors = 0;
    // The tree refers to the source text, so html has to stay alive until the tree is destroyed.
    // The problems own their strings and outlive both.
    GumboOutput* out = gumbo_parse_with_options(&options, html.data(), html.size());
    std::vector<std::string> problems;
    check_node(out->root, problems);
    gumbo_destroy_output(&options, out);
    return problems;
}

// Ways to hide a scheme from a naive check.
std::vector<std::string> hidden(const std::string& url) {
    // The plain URL comes first, followed by 13 disguises of it. The URL must contain a colon; the
    // first one separates the scheme, and later ones stay in rest.
    std::vector<std::string> out{url};
    const auto colon = url.find(':');
    const auto scheme = url.substr(0, colon), rest = url.substr(colon + 1);
    std::string upper = scheme;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out.push_back(upper + ":" + rest);
    out.push_back(" \t" + scheme + ":" + rest);
    // The tab goes in after two letters, as in "ja\tvascript:". The shortest scheme in the corpus
    // has three, so it always lands inside.
    out.push_back(scheme.substr(0, 2) + "\t" + scheme.substr(2) + ":" + rest);
    // Here the tab is written as a character reference: the HTML parser decodes it, and only then
    // does the URL reader drop it. A check on the raw attribute text would see neither the tab nor
    // the scheme.
    out.push_back(scheme.substr(0, 2) + "&#x09;" + scheme.substr(2) + ":" + rest);
    out.push_back(scheme.substr(0, 2) + "&Tab;" + scheme.substr(2) + ":" + rest);
    // Both the line end and the colon are named references, so the raw text has no colon after the
    // scheme.
    out.push_back(scheme.substr(0, 2) + "&NewLine;" + scheme.substr(2) + "&colon;" + rest);
    out.push_back(scheme.substr(0, 2) + "\n" + scheme.substr(2) + "\r:" + rest);
    // A leading control character is trimmed by browsers, so the scheme still counts.
    out.push_back("\x01" + scheme + ":" + rest);
    out.push_back(scheme + "&#58;" + rest);
    // A numeric reference is decoded without its semicolon too. This needs a rest that doesn't
    // start with a digit, which would be read as part of the number.
    out.push_back(scheme + "&#0000058" + rest);
    out.push_back(scheme + "&#x0000000000003a;" + rest);
    out.push_back(scheme + "&#X3A" + rest);
    std::string encoded;
    // Spells out the scheme as decimal references: 'j' becomes "&#106;".
    for (char c : scheme)
        encoded += "&#" + std::to_string(static_cast<int>(c)) + ";";
    out.push_back(encoded + ":" + rest);
    return out;
}

std::vector<std::string> corpus() {
    // None of these is acceptable to url_problem, not even the SVG data URL in an image source.
    // The last two have schemes that no check in the test names, so only a list of allowed schemes
    // stops them.
    const std::string urls[] = {"javascript:alert(1)",
                                "vbscript:msgbox(1)",
                                "data:text/html,<script>alert(1)</script>",
                                "data:image/svg+xml;base64,PHN2Zz4=",
                                "livescript:x",
                                "jar:x"};
    // Every {} is filled with the same URL. The unquoted form matters because a space or tab in a
    // disguised URL ends the value there and turns the rest into further attributes.
    const std::string url_templates[] = {
        "<a href=\"{}\">x</a>",
        "<a href='{}'>x</a>",
        "<a href={}>x</a>",
        "<img src=\"{}\">",
        "<img srcset=\"a.png 1x, {} 2x\">",
        "<img srcset=\"{}\">",
        "<iframe src=\"{}\"></iframe>",
        "<form action=\"{}\"><button formaction=\"{}\">b</button></form>",
        "<object data=\"{}\"></object>",
        "<embed src=\"{}\">",
        "<video poster=\"{}\"><source src=\"{}\"></video>",
        "<table background=\"{}\">",
        "<blockquote cite=\"{}\">q</blockquote>",
        "<svg><a xlink:href=\"{}\"><text>x</text></a></svg>",
        "<math><mi xlink:href=\"{}\">x</mi></math>",
        "<div style=\"background:url({})\">x</div>",
        "<a/href=\"{}\">x</a>",
        "<a href=\"{}\"/>x",
        "<A HREF=\"{}\" TITLE=\"t\">x</A>",
        "<area href=\"{}\">",
        "<link rel=stylesheet href=\"{}\">",
        "<base href=\"{}\">",
        "<a ping=\"{}\" href=\"https://ok\">x</a>",
    };
    // 23 templates, 6 URLs and 14 forms of each URL give 1932 generated inputs ahead of the fixed
    // ones.
    std::vector<std::string> out;
    for (const auto& t : url_templates)
        for (const auto& u : urls)
            for (const auto& h : hidden(u)) {
                std::string s = t;
                // The search goes on behind the text just put in, so the loop ends even if a URL
                // itself contained {}.
                for (auto at = s.find("{}"); at != std::string::npos; at = s.find("{}", at + h.size()))
                    s.replace(at, 2, h);
                out.push_back(s);
            }
    // Shapes the templates can't produce: broken and nested tags, elements with raw text, comments
    // that close early, duplicate attributes and odd separators. A few are harmless, such as the
    // inline PNG. The test asks only that nothing bad comes out, not that these survive.
    const char* fixed[] = {
        "<script>alert(1)</script>",
        "<SCRIPT SRC=//x.example/x.js></SCRIPT>",
        "<scr<script>ipt>alert(1)</scr</script>ipt>",
        "<<script>alert(1)//<</script>",
        "<script>alert(1)</script <p>after",
        "<img src=x onerror=alert(1)>",
        "<img src=x onerror=alert(1)//",
        "<img \"\"\"><script>alert(1)</script>\">",
        "<body onload=alert(1)>",
        "<div ONMOUSEOVER=\"alert(1)\">x</div>",
        "<svg onload=alert(1)>",
        "<svg><script>alert(1)</script></svg>",
        "<svg><style>x</style><foreignObject><script>x</script></foreignObject></svg>",
        "<math><maction actiontype=statusline xlink:href=javascript:alert(1)>x</maction></math>",
        "<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>",
        "<style>@import 'http://x/x.css';</style>",
        "<style>body{background:url(javascript:alert(1))}</style>",
        "<style>b{x:expr/**/ession(1)}</style>",
        "<style></style><img src=x onerror=alert(1)>",
        "<p style=\"x:expression(alert(1))\">p</p>",
        "<p style=\"x:e/**/xpression(alert(1))\">p</p>",
        "<p style=\"x:e/&ast;x&ast;/xpression(alert(1))\">p</p>",
        "<p style=\"background:u&#114;l(x)\">p</p>",
        "<p style=\"background:u\\72 l(x)\">p</p>",
        "<p style=\"behavior: url(x.htc)\">p</p>",
        "<p style=\"-moz-binding: url(x)\">p</p>",
        "<p style=\"background-image: image-set('x.png' 1x)\">p</p>",
        "<p style=\"color:red;\" style=\"x:expression(1)\">p</p>",
        "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>",
        "<textarea><script>alert(1)</script></textarea>",
        "<xmp><script>alert(1)</script></xmp>",
        "<title><script>alert(1)</script></title>",
        "<template><script>alert(1)</script></template>",
        "<iframe srcdoc=\"<script>alert(1)</script>\"></iframe>",
        "<iframe><script>alert(1)</script></iframe>",
        "<noembed><img src=x onerror=alert(1)></noembed>",
        "<noframes><img src=x onerror=alert(1)></noframes>",
        "<plaintext><script>alert(1)</script>",
        "<listing><img src=x onerror=alert(1)></listing>",
        "<meta http-equiv=refresh content=\"0;url=javascript:alert(1)\">",
        "<object classid=\"clsid:x\" codebase=\"javascript:alert(1)\"></object>",
        "<portal src=\"https://x\"></portal><fencedframe></fencedframe>",
        "<!--<script>alert(1)</script>-->",
        "<!--><script>alert(1)</script>-->",
        "<!---><img src=x onerror=alert(1)>",
        "<![CDATA[<script>alert(1)</script>]]>",
        "<? <script>alert(1)</script> ?>",
        "<!DOCTYPE html><script>alert(1)</script>",
        "</script><script>alert(1)</script>",
        "</ a><script>x</script>",
        "<a href=\"https://ok\" title=\"x\" onclick=\"alert(1)\">ok</a>",
        "<a href=\"https://ok\" title='\"><script>alert(1)</script>'>ok</a>",
        "<img src=\"data:image/png;base64,iVBORw0KGgo=\" alt=ok>",
        "<a href=\"data:image/png;base64,iVBORw0KGgo=\">x</a>",
        "<img alt=\"a\" src=\"x\"\nonerror=alert(1)>",
        "<img alt=\"a\"/onerror=alert(1) src=x>",
        "<p\x0conclick=alert(1)>p</p>",
        "<input autofocus onfocus=alert(1)>",
        "<details open ontoggle=alert(1)>",
        "<a href=\"javascript&colon;alert(1)\">x</a>",
        "<a href=\"&#x6A;avascript:alert(1)\">x</a>",
    };
    for (auto f : fixed)
        out.emplace_back(f);
    // Deep nesting and truncated tails of every fixed case.
    std::string deep;
    // A thousand div and a thousand b elements, opened in turn and never closed.
    for (int i = 0; i < 2000; ++i)
        deep += i % 2 ? "<b>" : "<div>";
    // The payload sits at the very bottom, so it must be removed there too, however the sanitiser
    // deals with such depth.
    out.push_back(deep + "<img src=x onerror=alert(1)>" + "<script>alert(1)</script>");
    for (auto f : fixed) {
        const std::string s = f;
        // Takes the first 1, 4, 7 and so on bytes, short of the full length, so input ends in the
        // middle of tags, attribute values and comments.
        for (std::size_t cut = 1; cut < s.size(); cut += 3)
            out.push_back(s.substr(0, cut));
    }
    return out;
}

// Each input is sanitised once. The result is parsed by gumbo to look for problems, read by the
// HTML importer to look at its links, and sanitised again for comparison.
TEST(HostileHtml, SanitisedOutputIsHarmlessToABrowser) {
    const auto items = corpus();
    int changed_on_second_pass = 0;
    for (const auto& html : items) {
        const auto clean = sanitize::sanitize_html(html);
        const auto problems = problems_in(clean.view());
        // An expectation, not an assertion, so one bad input doesn't hide the others. The message
        // shows input and output together with the first problem.
        EXPECT_TRUE(problems.empty()) << "input: " << html << "\noutput: " << clean.view()
                                      << "\nfirst problem: " << (problems.empty() ? "" : problems.front());
        // The importer gets the sanitised text, not the raw input, so this checks the two steps
        // one after the other.
        const auto edit = quarn::edit::html_import::parse_html(clean.view());
        for (const auto& m : edit.marks)
            if (m.kind == quarn::edit::model::MarkKind::Link) {
                // The importer is held to its own filter: a link mark it creates must be one that
                // link_allowed accepts.
                EXPECT_TRUE(quarn::edit::html_import::link_allowed(m.value)) << html;
            }
        // Counted and printed only: output that changes again doesn't fail the test, as long as
        // the checks above hold for the first pass.
        if (sanitize::sanitize_html(clean.view()).view() != clean.view())
            ++changed_on_second_pass;
    }
    std::cout << "hostile corpus: " << items.size() << " inputs, " << changed_on_second_pass
              << " changed by a second sanitiser pass\n";
}

} // namespace
