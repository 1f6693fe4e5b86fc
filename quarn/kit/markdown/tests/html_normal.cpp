/*
 * Rewrites an HTML string into one canonical text, so that two renderings can be compared as plain
 * strings. tokenize cuts the input into tags and joined runs of text, throws out unwanted tags and
 * keeps a few attributes. normalise then works over the tokens in passes whose order matters:
 * paragraph tags inside list items go first, which lets text runs join, then white space at block
 * edges is cut, then emptied text is erased, and only then can an empty block be seen as two
 * neighbouring tags. The result is written out and cleaned line by line.
 */
#include "quarn/kit/markdown/tests/html_normal.hpp"

#include <algorithm>
#include <set>
#include <vector>

namespace quarn_kit::markdown::html_normal {

namespace {

// Either a tag or a run of text, as the tag flag says: name, close and attrs matter for tags, text
// only for the rest.
struct Token {
    bool tag = false;
    bool close = false;
    std::string name;
    std::string attrs; // kept attributes, written back as they were
    std::string text;
};

// Tags with other names are thrown away, but the text between them stays. img and br are listed so
// that they reach their own branches in tokenize.
const std::set<std::string> OURS = {"p",          "h1",  "h2", "h3",    "h4",    "h5",    "h6",
                                    "blockquote", "ul",  "ol", "li",    "pre",   "code",  "em",
                                    "strong",     "del", "a",  "table", "thead", "tbody", "tr",
                                    "th",         "td",  "hr", "br",    "input", "img"};
// Membership decides three things in normalise: what nests, where white space is cut and where the
// output breaks its lines.
const std::set<std::string> BLOCKS = {"p",          "h1", "h2", "h3", "h4",  "h5",    "h6",
                                      "blockquote", "ul", "ol", "li", "pre", "table", "thead",
                                      "tbody",      "tr", "th", "td", "hr"};

// The key starts with a space so that a longer name ending in the same letters doesn't match. Only
// double-quoted values are found; a missing attribute gives an empty string, and an unclosed value
// runs to the end.
std::string attr(std::string_view attrs, std::string_view name) {
    std::string key = " " + std::string(name) + "=\"";
    std::size_t p = attrs.find(key);
    if (p == std::string_view::npos)
        return {};
    p += key.size();
    std::size_t e = attrs.find('"', p);
    return std::string(attrs.substr(p, e == std::string_view::npos ? attrs.npos : e - p));
}

std::vector<Token> tokenize(std::string_view html) {
    std::vector<Token> out;
    std::size_t p = 0;
    // Joins text to the text before it, so that a dropped tag between two pieces leaves no seam:
    // both sides end up in one token.
    auto text = [&](std::string_view t) {
        if (!out.empty() && !out.back().tag)
            out.back().text += t;
        else
            out.push_back({false, false, {}, {}, std::string(t)});
    };
    while (p < html.size()) {
        if (html[p] != '<') {
            std::size_t e = html.find('<', p);
            if (e == std::string_view::npos)
                e = html.size();
            text(html.substr(p, e - p));
            p = e;
            continue;
        }
        std::size_t e;
        // The search starts after the four opening characters, so their dashes can't serve as the
        // closing ones. A construct that is never closed runs to the end of the input.
        if (html.substr(p).starts_with("<!--"))
            e = html.find("-->", p + 4), e = e == std::string_view::npos ? html.size() : e + 3;
        else if (html.substr(p).starts_with("<![CDATA["))
            e = html.find("]]>", p), e = e == std::string_view::npos ? html.size() : e + 3;
        else if (html.substr(p).starts_with("<?"))
            e = html.find("?>", p), e = e == std::string_view::npos ? html.size() : e + 2;
        else {
            e = p + 1;
            char quote = 0;
            // A closing angle bracket inside a quoted attribute value doesn't end the tag.
            while (e < html.size() && (quote || html[e] != '>')) {
                if (quote && html[e] == quote)
                    quote = 0;
                else if (!quote && (html[e] == '"' || html[e] == '\''))
                    quote = html[e];
                ++e;
            }
            // Takes in the closing bracket, or stops at the end of the input when the tag is
            // unfinished.
            e = std::min(html.size(), e + 1);
        }
        std::string_view raw = html.substr(p, e - p);
        p = e;
        Token t;
        t.tag = true;
        std::size_t n = 1;
        if (n < raw.size() && raw[n] == '/')
            t.close = true, ++n;
        std::size_t ne = n;
        while (ne < raw.size() && std::isalnum(static_cast<unsigned char>(raw[ne])))
            ++ne;
        t.name = std::string(raw.substr(n, ne - n));
        std::transform(t.name.begin(), t.name.end(), t.name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        // Comments, CDATA and processing instructions end up here too, since no letter or digit
        // follows their opening bracket and the name stays empty.
        if (!OURS.count(t.name) || ne == n)
            continue; // raw HTML
        std::string attrs(raw.substr(ne));
        if (t.name == "img") {
            text(attr(" " + attrs.substr(attrs.find_first_not_of(' ') == std::string::npos ? 0 : 0), "alt"));
            continue;
        }
        if (t.name == "br")
            continue;
        // Done for opening and closing tags alike, so that pairs still match.
        if (t.name == "h5" || t.name == "h6")
            t.name = "h4";
        // The href is written even when it is empty; other attributes of a link are left out.
        if (t.name == "a" && !t.close)
            t.attrs = " href=\"" + attr(attrs, "href") + "\"";
        else if ((t.name == "th" || t.name == "td") && !t.close) {
            // Left alignment is dropped, so a cell that states it reads like one that states
            // nothing.
            std::string a = attr(attrs, "align");
            if (!a.empty() && a != "left")
                t.attrs = " align=\"" + a + "\"";
        } else if (!t.close && (t.name == "ol" || t.name == "code" || t.name == "input")) {
            // The fixed order of names makes the order in the input irrelevant.
            for (const char* k : {"start", "class", "checked", "disabled", "type"})
                if (attrs.find(std::string(" ") + k + "=\"") != std::string::npos)
                    t.attrs += std::string(" ") + k + "=\"" + attr(attrs, k) + "\"";
        }
        out.push_back(std::move(t));
    }
    return out;
}

bool is_block(const Token& t) { return t.tag && BLOCKS.count(t.name); }

} // namespace

std::string normalise(std::string_view html) {
    std::vector<Token> tokens = tokenize(html);
    // Paragraph tags directly inside list items go: tight and loose items read alike.
    std::vector<Token> kept;
    // Open block tags, innermost last. Rules have no closing tag and would never be popped.
    // Paragraphs are left out so that the list item stays on top while one is open, and its
    // closing tag is dropped as well.
    std::vector<std::string> open;
    for (Token& t : tokens) {
        if (t.tag && t.name == "p" && !open.empty() && open.back() == "li")
            continue;
        if (t.tag && is_block(t) && t.name != "hr" && t.name != "p") {
            if (!t.close)
                open.push_back(t.name);
            else if (!open.empty())
                open.pop_back();
        }
        // Text on both sides of a removed paragraph tag becomes one run, which the trimming below
        // relies on.
        if (!t.tag && !kept.empty() && !kept.back().tag)
            kept.back().text += t.text;
        else
            kept.push_back(std::move(t));
    }
    // White space next to block tags means nothing outside preformatted text.
    int pre = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        Token& t = kept[i];
        if (t.tag && t.name == "pre")
            pre += t.close ? -1 : 1;
        if (t.tag || pre > 0)
            continue;
        // Text made only of white space is emptied here, as erasing up to npos clears the string.
        // Text next to an inline tag keeps its spaces, because they separate words.
        if (i == 0 || is_block(kept[i - 1]))
            t.text.erase(0, t.text.find_first_not_of(" \t\n"));
        if (i + 1 == kept.size() || is_block(kept[i + 1]))
            t.text.erase(t.text.find_last_not_of(" \t\n") + 1);
    }
    // Without this, white space between an opening and a closing tag would hide that they are
    // neighbours.
    std::erase_if(kept, [](const Token& t) { return !t.tag && t.text.empty(); });
    std::string out;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const Token& t = kept[i];
        // Empty paragraphs and headings are dropped by the model.
        if (t.tag && !t.close &&
            (t.name == "p" || (t.name.size() == 2 && t.name[0] == 'h' && t.name != "hr")) &&
            i + 1 < kept.size() && kept[i + 1].tag && kept[i + 1].close && kept[i + 1].name == t.name) {
            // Steps over the closing tag, so the pair vanishes together.
            ++i;
            continue;
        }
        if (t.tag) {
            out += t.close ? "</" : "<";
            out += t.name + t.attrs + ">";
            if (is_block(t))
                out += "\n";
        } else {
            out += t.text;
        }
    }
    // Trailing white space on every line.
    std::string trimmed;
    std::size_t p = 0;
    // Blank lines are dropped everywhere, preformatted text included, and the last line gets a
    // newline if it had none: "a \n\nb" gives "a\nb\n".
    while (p < out.size()) {
        std::size_t e = out.find('\n', p);
        std::string_view line = std::string_view(out).substr(p, e == std::string::npos ? out.npos : e - p);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (!line.empty())
            trimmed += std::string(line) + "\n";
        if (e == std::string::npos)
            break;
        p = e + 1;
    }
    return trimmed;
}

} // namespace quarn_kit::markdown::html_normal
