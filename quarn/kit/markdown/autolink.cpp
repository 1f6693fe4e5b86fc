/*
 * Finds bare web addresses in an inline's text and records each as a link plus a Link run.
 * `autolink_inline` collects the ranges to leave alone, scans the gaps between them and merges the
 * finds with the links already there. Within a gap, `scan_links` looks for a prefix, checks the
 * character before it, runs to the next space or delimiter, trims sentence punctuation and then
 * validates the host. The text itself is not changed, so offsets stay valid throughout.
 */
#include "quarn/kit/markdown/autolink.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "quarn/kit/markdown/text_util.hpp"

namespace quarn_kit::markdown::autolink {

namespace {

// Setting bit 0x20 folds A-Z onto a-z and moves no other character into that range, so bytes of
// non-ASCII characters fail.
bool ascii_alnum(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// Only the text is folded, so `prefix` must be lower case. `at` must not exceed `to`, or the
// unsigned difference wraps.
bool starts_with_ci(std::string_view text, std::uint64_t at, std::uint64_t to, std::string_view prefix) {
    if (to - at < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[at + i];
        if (c >= 'A' && c <= 'Z')
            c = char(c | 0x20);
        if (c != prefix[i])
            return false;
    }
    return true;
}

// The length of the prefix at `at`, 0 for none; `www` tells which kind matched.
std::size_t prefix_at(std::string_view text, std::uint64_t at, std::uint64_t to, bool& www) {
    www = false;
    if (starts_with_ci(text, at, to, "https://"))
        return 8;
    if (starts_with_ci(text, at, to, "http://"))
        return 7;
    if (to - at >= 4 && text.substr(at, 4) == "www.") {
        www = true;
        return 4;
    }
    return 0;
}

// Looks at the whole text, so for an address at the start of a scanned range the character before
// that range still counts.
bool may_start_after(std::string_view text, std::uint64_t at) {
    if (at == 0)
        return true;
    switch (text[at - 1]) {
    case '\t':
    case '\n':
    case ' ':
    case '*':
    case '_':
    case '~':
    case '[':
        return true;
    case '(':
        return !(at >= 2 && text[at - 2] == ']'); // the target of a Markdown link
    default:
        return false;
    }
}

std::uint64_t candidate_end(std::string_view text, std::uint64_t at, std::uint64_t to) {
    std::uint64_t pos = at;
    while (pos < to) {
        std::size_t next = pos;
        // The view is cut at `to` so that decoding can't read past the range.
        char32_t c = base::utf8::next(text.substr(0, to), next);
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == '<' || c == '>' || is_white_space(c))
            break;
        pos = next;
    }
    return pos;
}

// Drops trailing punctuation that more likely ends the sentence than the address. Bracket
// counts are kept as characters drop, so long runs stay linear.
std::uint64_t trim_trailing(std::string_view text, std::uint64_t start, std::size_t prefix,
                            std::uint64_t end) {
    std::string_view body = text.substr(start + prefix, end - start - prefix);
    std::int64_t open_paren = std::count(body.begin(), body.end(), '(');
    std::int64_t close_paren = std::count(body.begin(), body.end(), ')');
    std::int64_t open_square = std::count(body.begin(), body.end(), '[');
    std::int64_t close_square = std::count(body.begin(), body.end(), ']');
    auto drop = [&](std::uint64_t to) {
        for (std::uint64_t i = to; i < end; ++i) {
            open_paren -= text[i] == '(';
            close_paren -= text[i] == ')';
            open_square -= text[i] == '[';
            close_square -= text[i] == ']';
        }
        end = to;
    };
    // Each pass looks at the new last character, so "a.b/c?!." loses all three marks. The prefix
    // itself is never trimmed.
    while (end - start > prefix) {
        char c = text[end - 1];
        if (c < 33 || c > 126)
            break;
        switch (c) {
        case '!':
        case '"':
        case '\'':
        case '*':
        case ',':
        case '.':
        case ':':
        case '?':
        case '_':
        case '~':
            drop(end - 1);
            continue;
        case ')':
            // Only an unmatched bracket goes: "a.b/c)" loses it, while "a.b/x_(y)" has one of each
            // and stays whole.
            if (close_paren > open_paren) {
                drop(end - 1);
                continue;
            }
            return end;
        case ']':
            if (close_square > open_square) {
                drop(end - 1);
                continue;
            }
            return end;
        case ';': {
            // "&name;" at the end is an HTML entity, not part of the address.
            std::uint64_t name = end - 1;
            while (name > start + prefix && ascii_alnum(text[name - 1]))
                --name;
            // "a.b/?x&amp;" is cut back to "a.b/?x". In "&;" there is no name, so only the
            // semicolon goes.
            bool entity = name < end - 1 && name > start + prefix && text[name - 1] == '&';
            drop(entity ? name - 1 : end - 1);
            continue;
        }
        default:
            return end;
        }
    }
    return end;
}

bool valid_host(std::string_view rest, bool www) {
    std::string_view host = rest.substr(0, std::min(rest.size(), rest.find_first_of("/?#")));
    if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
        std::string_view port = host.substr(colon + 1);
        // "localhost:8080" leaves "localhost". A colon with no digits after it stays in the host
        // and fails the character check below.
        if (!port.empty() &&
            std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            host = host.substr(0, colon);
    }
    if (host.empty() || !ascii_alnum(host.front()) || host.back() == '-' || host.back() == '.')
        return false;
    for (char c : host)
        if (!ascii_alnum(c) && c != '-' && c != '.' && c != '_')
            return false;
    if (www && host.find('.') == std::string_view::npos)
        return false;
    // No empty label; with two or more, the last two hold no underscore.
    std::size_t labels = 1 + std::size_t(std::count(host.begin(), host.end(), '.'));
    for (std::size_t from = 0, index = 0;; ++index) {
        std::size_t dot = host.find('.', from);
        std::string_view label = host.substr(from, dot == std::string_view::npos ? host.npos : dot - from);
        if (label.empty())
            return false;
        // "a_b.example.com" passes, "a.b_c.com" does not. Adding 2 to `index` avoids an unsigned
        // underflow in `labels - 2`.
        if (labels >= 2 && index + 2 >= labels && label.find('_') != std::string_view::npos)
            return false;
        if (dot == std::string_view::npos)
            break;
        from = dot + 1;
    }
    return true;
}

} // namespace

void scan_links(std::string_view text, std::uint64_t from, std::uint64_t to, std::vector<Link>& out) {
    to = std::min<std::uint64_t>(to, text.size());
    std::uint64_t a = from;
    while (a < to) {
        bool www = false;
        char first = text[a];
        std::size_t prefix = first == 'h' || first == 'H' || first == 'w' ? prefix_at(text, a, to, www) : 0;
        if (prefix == 0) {
            // Steps over whole characters, by at least one byte so the loop advances and never
            // beyond `to`.
            a += std::max<std::size_t>(1,
                                       std::min<std::uint64_t>(base::utf8::sequence_length(text[a]), to - a));
            continue;
        }
        if (!may_start_after(text, a)) {
            a += prefix;
            continue;
        }
        std::uint64_t end = trim_trailing(text, a, prefix, candidate_end(text, a, to));
        if (end - a > prefix && valid_host(text.substr(a + prefix, end - a - prefix), www)) {
            std::string_view shown = text.substr(a, end - a);
            std::pmr::string url;
            url.reserve(shown.size() + (www ? 7 : 0));
            if (www)
                url = "http://";
            url += shown;
            out.push_back({a, end, std::move(url)});
            a = end;
        } else {
            a += prefix;
        }
    }
}

void autolink_inline(Inline& inl, std::span<const TextRange> images) {
    Buffers buffers;
    autolink_inline(inl, images, buffers);
}

void autolink_inline(Inline& inl, std::span<const TextRange> images, Buffers& buffers) {
    std::string_view text = inl.text;
    // A cheap way out for most text: every accepted prefix contains one of these two strings,
    // whatever the case of its scheme.
    if (text.find("://") == std::string_view::npos && text.find("www.") == std::string_view::npos)
        return;
    std::vector<TextRange>& skip = buffers.skip;
    skip.clear();
    for (const Run& r : inl.runs)
        if (r.style == RunStyle::Code || r.style == RunStyle::CodePad || r.style == RunStyle::Link)
            skip.push_back({r.start, r.end});
    skip.insert(skip.end(), images.begin(), images.end());
    std::sort(skip.begin(), skip.end(),
              [](const TextRange& a, const TextRange& b) { return a.start < b.start; });

    std::vector<Link>& found = buffers.found;
    found.clear();
    std::uint64_t p = 0;
    for (const TextRange& r : skip) {
        if (p < r.start)
            scan_links(text, p, r.start, found);
        // Skipped ranges may nest or overlap; after [2, 10), a range [4, 6) must not move `p`
        // back.
        p = std::max(p, r.end);
    }
    if (p < text.size())
        scan_links(text, p, text.size(), found);
    if (found.empty())
        return;

    // Taken before the loop below adds links. Without earlier ones, the finds are already in text
    // order and nothing needs reordering.
    bool had_links = !inl.links.empty();
    for (Link& l : found) {
        inl.runs.push_back({l.start, l.end, RunStyle::Link});
        inl.links.push_back(std::move(l));
    }
    if (!had_links)
        return;
    auto by_start = [](const Link& a, const Link& b) { return a.start < b.start; };
    if (!std::is_sorted(inl.links.begin(), inl.links.end(), by_start))
        std::stable_sort(inl.links.begin(), inl.links.end(), by_start);
    // Gives the k-th Link run the range of the k-th link, which relies on one Link run per link.
    // With an old link at [20, 30) and a find at [0, 15), the sorted links start with the find, so
    // the old run takes [0, 15) and the new one [20, 30). Runs of other styles keep their places
    // and ranges.
    std::size_t next = 0;
    for (Run& r : inl.runs)
        if (r.style == RunStyle::Link && next < inl.links.size()) {
            r.start = inl.links[next].start;
            r.end = inl.links[next].end;
            ++next;
        }
}

} // namespace quarn_kit::markdown::autolink
