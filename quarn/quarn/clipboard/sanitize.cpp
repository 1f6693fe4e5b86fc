/*
 * Rewrites HTML in one forward pass, copying text and re-emitting the tags it keeps from their
 * parsed form. Each tag is parsed with its attributes filtered on the way in, so the writer sees
 * only those that passed. URL and style checks work on decoded copies with blanks removed and
 * letters lowered, while the output keeps the source's own spelling. A construct that never ends
 * stops the pass, and everything from its '<' on is left out.
 */
#include "quarn/quarn/clipboard/sanitize.hpp"

#include <algorithm>
#include <array>

#include "base/utf8.hpp"
#include "quarn/quarn/html/chars.hpp"
#include "quarn/quarn/html/entities.hpp"
#include "quarn/quarn/html/tag.hpp"

namespace quarn::clipboard::sanitize {

namespace {

using namespace std::string_view_literals;

// These go together with all they contain, up to their end tag; a style element that passes its
// checks is the one exception. For DROPPED_TAGS only the tags go, and what stands between them is
// scanned as usual.
constexpr std::array RAW_ELEMENTS = {"svg"sv,      "xml"sv,      "math"sv,     "style"sv,    "script"sv,
                                     "iframe"sv,   "object"sv,   "applet"sv,   "portal"sv,   "noembed"sv,
                                     "noscript"sv, "noframes"sv, "template"sv, "frameset"sv, "fencedframe"sv};
constexpr std::array DROPPED_TAGS = {"base"sv, "link"sv,  "meta"sv, "embed"sv,   "frame"sv,    "param"sv,
                                     "form"sv, "title"sv, "xmp"sv,  "listing"sv, "textarea"sv, "plaintext"sv};
constexpr std::array URL_ATTRIBUTES = {
    "src"sv,      "href"sv,   "xlink:href"sv, "background"sv, "poster"sv,   "cite"sv,
    "longdesc"sv, "lowsrc"sv, "dynsrc"sv,     "data"sv,       "codebase"sv, "ping"sv,
    "manifest"sv, "icon"sv,   "profile"sv,    "classid"sv,    "archive"sv};
// Looked up in squeezed text, so entries must be lower case and hold no blanks. The lone backslash
// refuses every CSS escape, since an escape could spell any of the other entries.
constexpr std::array STYLE_BLOCKLIST = {"expression("sv,  "javascript:"sv, "vbscript:"sv,  "data:"sv,
                                        "@import"sv,      "url("sv,        "image-set("sv, "behavior:"sv,
                                        "-moz-binding"sv, "</"sv,          "\\"sv,         "<"sv};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
bool is_name_char(char c) { return is_alnum(c) || c == '-' || c == ':' || c == '_'; }
using quarn::html::is_space;
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

bool istarts_with(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

// White space and control characters, which browsers skip inside URL schemes and CSS
// keywords; removing them first means no spelling hidden by them gets past the checks.
bool is_blank_or_control(char32_t c) {
    return c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// The text without white space or control characters, with A to Z lower-cased.
base::SecretString squeezed(std::string_view s) {
    base::SecretString out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        // Plain lower-case ASCII goes over in one piece.
        std::size_t plain = pos;
        while (plain < s.size() && s[plain] > ' ' && s[plain] < 0x7F && !(s[plain] >= 'A' && s[plain] <= 'Z'))
            ++plain;
        if (plain > pos) {
            out.append(s.substr(pos, plain - pos));
            pos = plain;
            continue;
        }
        const std::size_t from = pos;
        const char32_t c = base::utf8::next(s, pos);
        if (is_blank_or_control(c))
            continue;
        // A one-byte character that gets here is lower-cased; longer ones are copied whole, as
        // only A to Z are folded.
        if (pos - from == 1)
            out.push_back(lower(s[from]));
        else
            out.append(s.substr(from, pos - from));
    }
    return out;
}

bool srcset_allowed(std::string_view value) {
    const auto text = unescape(value);
    std::string_view s = text.view();
    std::size_t pos = 0;
    auto skip_space = [&] {
        while (pos < s.size() && is_space(s[pos]))
            ++pos;
    };
    skip_space();
    if (pos == s.size())
        return false;
    while (true) {
        skip_space();
        if (pos == s.size())
            return true;
        std::size_t url_end = pos;
        // A data URL has a comma of its own before its payload, so the search for the URL's end
        // starts after that one.
        if (istarts_with(s.substr(pos), "data:")) {
            const auto comma = s.find(',', pos);
            url_end = comma == std::string_view::npos ? s.size() : comma + 1;
        }
        while (url_end < s.size() && !is_space(s[url_end]) && s[url_end] != ',')
            ++url_end;
        if (!url_allowed(s.substr(pos, url_end - pos), true))
            return false;
        const auto next = s.find(',', url_end);
        if (next == std::string_view::npos)
            return true;
        pos = next + 1;
    }
}

bool attribute_allowed(const Attribute& a) {
    const auto& n = a.name;
    if (n.empty() || !std::all_of(n.begin(), n.end(), [](char c) {
            return is_alnum(c) || c == '-' || c == '.' || c == ':' || c == '_';
        }))
        return false;
    // Covers event handlers such as "onclick" by prefix, so no list of them has to be kept up.
    if (n.size() >= 2 && n[0] == 'o' && n[1] == 'n')
        return false;
    if (n == "http-equiv" || n == "formaction" || n == "srcdoc" || n == "action")
        return false;
    const std::string_view value = a.value.value_or(std::string_view());
    if (n == "srcset")
        return srcset_allowed(value);
    // Checked both as written and decoded: either form may show a blocked word that the other
    // hides.
    if (n == "style")
        return style_allowed(value) && style_allowed(unescape(value).view());
    if (listed(URL_ATTRIBUTES, n))
        return url_allowed(value, n == "src");
    return true;
}

// Where the end tag of a raw element starts, or npos.
std::size_t find_raw_end(std::string_view s, std::size_t from, std::string_view name) {
    while (true) {
        const auto lt = s.find("</", from);
        if (lt == std::string_view::npos)
            return lt;
        const std::size_t after = lt + 2 + name.size();
        // The name must end here: "</styles>" does not close a style element, while "</STYLE >"
        // does.
        if (after <= s.size() && iequals(s.substr(lt + 2, name.size()), name) &&
            (after == s.size() || !is_name_char(s[after])))
            return lt;
        from = lt + 2;
    }
}

// Just after the end of a comment that starts at `from` ("-->" or "--!>"), or npos.
std::size_t comment_end(std::string_view s, std::size_t from) {
    while (true) {
        const auto dashes = s.find("--", from);
        if (dashes == std::string_view::npos)
            return dashes;
        if (s.substr(dashes + 2, 1) == ">")
            return dashes + 3;
        if (s.substr(dashes + 2, 2) == "!>")
            return dashes + 4;
        // Moves on by one, not two, so that dashes may overlap: in "--->" the pair at 0 fails and
        // the pair at 1 is followed by '>'.
        from = dashes + 1;
    }
}

} // namespace

namespace {

// Reads a tag: its name, then its attributes as the shared tokenizer reads them. The end is
// found first, so an unterminated tag of millions of attributes piles none of them up.
std::optional<Tag> read_tag(std::string_view s) {
    Tag tag;
    std::size_t pos = 0;
    while (pos < s.size() && is_name_char(s[pos]))
        ++pos;
    tag.name.assign(s.substr(0, pos));
    for (auto& c : tag.name)
        c = lower(c);
    if (pos == s.size())
        return std::nullopt;
    const auto rest = s.substr(pos);
    if (!quarn::html::tag_end(rest))
        return std::nullopt;
    const auto end = quarn::html::read_attributes(rest, [&](const quarn::html::Attribute& read) {
        Attribute a{std::string(read.name), read.value};
        for (auto& c : a.name)
            c = lower(c);
        // The name is lowered before this test, which compares with lower-case names only. A
        // refused attribute is left out and the tag itself stays.
        if (attribute_allowed(a))
            tag.attributes.push_back(std::move(a));
    });
    // Counted from the start of the name, not of the attributes, so callers add only the length of
    // the "<" or "</" they cut off.
    tag.end = pos + end->end;
    tag.self_closing = end->self_closing;
    return tag;
}

} // namespace

// `s` starts at the tag's name, after "<" or "</". There is no result when the tag does not end
// within `s`.
std::optional<Tag> parse_tag(std::string_view s) { return read_tag(s); }

// Values are always put in double quotes, whatever the source used, so a '"' inside must be
// escaped. '&' is left as it is because values still carry their own references: escaping it would
// turn "&amp;" into "&amp;amp;". An attribute without a value is written as its bare name.
void write_tag(const Tag& tag, base::SecretString& out) {
    out.push_back('<');
    out.append(tag.name);
    for (const auto& a : tag.attributes) {
        out.push_back(' ');
        out.append(a.name);
        if (!a.value)
            continue;
        out.append("=\"");
        std::size_t from = 0;
        const auto v = *a.value;
        for (std::size_t i = 0; i < v.size(); ++i) {
            const char* esc = v[i] == '"' ? "&quot;" : v[i] == '<' ? "&lt;" : v[i] == '>' ? "&gt;" : nullptr;
            if (!esc)
                continue;
            out.append(v.substr(from, i - from));
            out.append(esc);
            from = i + 1;
        }
        out.append(v.substr(from));
        out.push_back('"');
    }
    if (tag.self_closing)
        out.append(" /");
    out.push_back('>');
}

base::SecretString unescape(std::string_view s) {
    base::SecretString out;
    out.reserve(s.size());
    // As a browser reads an attribute value: the checks must see the text it will see.
    quarn::html::entities::decode(s, quarn::html::entities::Context::Attribute, out);
    return out;
}

// Expects text already squeezed and lower-cased, as url_allowed passes it. The type must end at
// ';' or ',', so "data:image/png;base64,AA" passes and "data:image/pngx,AA" does not.
bool is_data_image(std::string_view v) {
    constexpr std::string_view prefix = "data:image/";
    if (v.substr(0, prefix.size()) != prefix)
        return false;
    v.remove_prefix(prefix.size());
    for (auto type : {"png"sv, "jpeg"sv, "jpg"sv, "gif"sv, "webp"sv})
        if (v.substr(0, type.size()) == type && v.size() > type.size() &&
            (v[type.size()] == ';' || v[type.size()] == ','))
            return true;
    return false;
}

// A colon ahead of any '/', '?', '#' or '&' ends a scheme, which must then be on the short list;
// otherwise the address is relative. "java&#115;cript:x" decodes to a scheme that is not listed
// and is refused, while in "img/a:b.png" the slash at 3 comes before the colon at 5. Data URLs
// pass only where `data_images` is set, and only for the listed image types.
bool url_allowed(std::string_view value, bool data_images) {
    const auto normalized = squeezed(unescape(value).view());
    const std::string_view v = normalized.view();
    const auto colon = v.find(':');
    const auto marker = v.find_first_of("/?#&");
    if (colon != std::string_view::npos && (marker == std::string_view::npos || marker > colon)) {
        const auto scheme = v.substr(0, colon);
        if (scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel" || scheme == "cid")
            return true;
        return scheme == "data" && data_images && is_data_image(v);
    }
    // Two leading slashes or backslashes name another host without giving a scheme.
    if (v.substr(0, 2) == "//" || v.substr(0, 2) == "\\\\")
        return false;
    const auto amp = v.find('&');
    // An '&' left after decoding is accepted only beyond a colon: "p?t:a&b" passes, "p?a&b" does
    // not.
    return amp == std::string_view::npos || (colon != std::string_view::npos && amp > colon);
}

bool style_text_allowed(std::string_view style) {
    const auto normalized = squeezed(style);
    return std::none_of(STYLE_BLOCKLIST.begin(), STYLE_BLOCKLIST.end(), [&](std::string_view bad) {
        return normalized.view().find(bad) != std::string_view::npos;
    });
}

bool style_allowed(std::string_view style) {
    base::SecretString bare;
    std::size_t pos = 0;
    while (true) {
        const auto open = style.find("/*", pos);
        if (open == std::string_view::npos) {
            bare.append(style.substr(pos));
            break;
        }
        const auto close = style.find("*/", open + 2);
        if (close == std::string_view::npos)
            return false;
        bare.append(style.substr(pos, open - pos));
        pos = close + 2;
    }
    return style_text_allowed(style) && style_text_allowed(bare.view());
}

base::SecretString sanitize_html(std::string_view html) {
    if (html.size() > MAX_INPUT_BYTES) {
        // Never split a character: step back over continuation bytes.
        std::size_t cut = MAX_INPUT_BYTES;
        while (cut > 0 && (static_cast<unsigned char>(html[cut]) & 0xC0) == 0x80)
            --cut;
        html = html.substr(0, cut);
    }
    base::SecretString without_nul;
    if (html.find('\0') != std::string_view::npos) {
        without_nul.reserve(html.size());
        for (char c : html)
            if (c != '\0')
                without_nul.push_back(c);
        // NULs go before any scanning, so they cannot split a tag name or a comment mark. The view
        // now points into `without_nul`, which must outlive the loop.
        html = without_nul.view();
    }
    const std::string_view s = html;
    base::SecretString out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        const auto lt = s.find('<', pos);
        if (lt == std::string_view::npos) {
            out.append(s.substr(pos));
            break;
        }
        out.append(s.substr(pos, lt - pos));
        const auto rest = s.substr(lt);
        std::size_t next = std::string_view::npos; // where scanning resumes; npos stops
        if (rest.substr(0, 4) == "<!--") {
            if (rest.size() == 4)
                break;
            // "<!-->" and "<!--->" are whole, empty comments. Searching from after the "<!--"
            // would miss their end and swallow text up to a later "-->".
            if (rest.substr(0, 5) == "<!-->")
                next = lt + 5;
            else if (rest.substr(0, 6) == "<!--->")
                next = lt + 6;
            else
                next = comment_end(s, lt + 4);
        } else if (istarts_with(rest, "<![CDATA[")) {
            // Ends at "]]>", not at the first '>', which may be part of the section's text. This
            // test must come before the general "<!" one.
            const auto close = s.find("]]>", lt + 9);
            next = close == std::string_view::npos ? close : close + 3;
        } else if (rest.substr(0, 2) == "<!" || rest.substr(0, 2) == "<?") {
            const auto gt = s.find('>', lt + 2);
            next = gt == std::string_view::npos ? gt : gt + 1;
        } else if (rest.substr(0, 2) == "</") {
            if (rest.size() > 2 && is_alpha(rest[2])) {
                const auto tag = parse_tag(rest.substr(2));
                if (!tag)
                    break;
                // An end tag is written from its name alone, so any attributes on it vanish. Those
                // of raw and dropped elements are left out, as their start tags are.
                if (!listed(RAW_ELEMENTS, tag->name) && !listed(DROPPED_TAGS, tag->name)) {
                    out.append("</");
                    out.append(tag->name);
                    out.push_back('>');
                }
                next = lt + 2 + tag->end;
            } else {
                const auto gt = s.find('>', lt + 2);
                next = gt == std::string_view::npos ? gt : gt + 1;
            }
        } else if (rest.size() > 1 && is_alpha(rest[1])) {
            const auto tag = parse_tag(rest.substr(1));
            if (!tag)
                break;
            const std::size_t content = lt + 1 + tag->end;
            if (listed(RAW_ELEMENTS, tag->name)) {
                // The body is skipped unparsed, so tags inside it are not taken for real ones.
                // Without an end tag the rest of the input is dropped.
                const auto close = find_raw_end(s, content, tag->name);
                if (close == std::string_view::npos)
                    break;
                const auto gt = s.find('>', close + 2 + tag->name.size());
                if (gt == std::string_view::npos)
                    break;
                const auto body = s.substr(content, close - content);
                // Only style survives from the raw elements, if its body passes as written and
                // decoded. The blocklist holds '<', so a body copied out here contains no tag. The
                // end tag is written afresh.
                if (tag->name == "style" && !tag->self_closing && style_allowed(body) &&
                    style_allowed(unescape(body).view())) {
                    write_tag(*tag, out);
                    out.append(body);
                    out.append("</style>");
                }
                next = gt + 1;
            } else {
                if (!listed(DROPPED_TAGS, tag->name))
                    write_tag(*tag, out);
                // Scanning resumes just after the tag, so the content of a dropped element is
                // kept: "<form><b>x</b></form>" gives "<b>x</b>".
                next = content;
            }
        } else {
            // A '<' that opens nothing is text: "a < b" becomes "a &lt; b". Only that character is
            // consumed, so a tag right after it is still seen.
            out.append("&lt;");
            next = lt + 1;
        }
        if (next == std::string_view::npos)
            break;
        // `next` lies past `lt` in every branch, so each round moves forward and the loop ends.
        pos = next;
    }
    return out;
}

} // namespace quarn::clipboard::sanitize
