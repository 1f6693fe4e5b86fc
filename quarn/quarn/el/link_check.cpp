// The check every link passes before the handler context queues it for the system to open.
// Only web and mail links are opened; everything else is refused with a reason.

#include <algorithm>

#include "base/hex.hpp"
#include "base/trim.hpp"
#include "base/utf8.hpp"

#include "quarn/quarn/el/el_tx.hpp"

namespace quarn::el_tx {

namespace {

using open_url::OpenUrlError;

constexpr std::size_t MAX_LINK = 8192;

bool is_hex(char c) { return base::hex_digit(c) >= 0; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The set holds code points beyond ASCII too, such as the no-break space 0xA0 and the ideographic
// space 0x3000, so callers must pass decoded characters, not bytes.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// White space, and the control characters: C0, DEL and C1.
bool is_space_or_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || is_white_space(c); }

bool has_any(std::string_view s, std::string_view chars) {
    return s.find_first_of(chars) != std::string_view::npos;
}

// An empty port fails, so "host:" is refused. Zero and leading zeros pass: "00080" reads as 80.
bool valid_port(std::string_view p) {
    if (p.empty())
        return false;
    std::uint32_t v = 0;
    for (char c : p) {
        if (!is_digit(c))
            return false;
        v = v * 10 + static_cast<std::uint32_t>(c - '0');
        // Testing after each digit keeps v at 65535 or less before the next multiplication, so a
        // long run of digits can't overflow 32 bits.
        if (v > 65535)
            return false;
    }
    return true;
}

bool valid_host(std::string_view auth) {
    // Splitting at the last '@' leaves an earlier one in the user part, where it is refused.
    // "me:pw@host:80" gives user "me:pw" and goes on with "host:80".
    const std::size_t at = auth.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view user = auth.substr(0, at);
        if (user.empty() || has_any(user, "@[]"))
            return false;
        auth = auth.substr(at + 1);
    }
    if (!auth.empty() && auth[0] == '[') {
        const std::size_t close = auth.find(']');
        if (close == std::string_view::npos)
            return false;
        // For "[::1]:8080" close is 4, addr is "::1" and the rest is ":8080". The shortest address
        // that passes is "::".
        const std::string_view addr = auth.substr(1, close - 1);
        if (addr.size() < 2 || addr.find(':') == std::string_view::npos || addr[0] == '.' ||
            addr.find("..") != std::string_view::npos)
            return false;
        for (char c : addr) {
            if (!is_hex(c) && c != ':' && c != '.')
                return false;
        }
        const std::string_view rest = auth.substr(close + 1);
        if (rest.empty())
            return true;
        return rest[0] == ':' && valid_port(rest.substr(1));
    }
    if (has_any(auth, "[]"))
        return false;
    // The first colon ends the host, so a second one lands in the port and fails as a non-digit:
    // "a:1:2" is refused, and an address full of colons needs brackets.
    const std::size_t colon = auth.find(':');
    const std::string_view host = auth.substr(0, colon);
    if (host.empty() || host[0] == '.' || host.find("..") != std::string_view::npos ||
        host.find('%') != std::string_view::npos)
        return false;
    return colon == std::string_view::npos || valid_port(auth.substr(colon + 1));
}

} // namespace

// Runs from the cheapest, most general checks to those of one scheme; later steps rely on the
// earlier ones. A refusal carries an empty link and an error, a pass the rebuilt link and no
// error.
LinkCheck check_link(std::string_view text) {
    const auto invalid = [] { return LinkCheck{{}, OpenUrlError{OpenUrlError::Kind::Invalid, {}}}; };
    const std::string_view s = base::trim_white_space(text);
    if (s.empty())
        return {{}, OpenUrlError{OpenUrlError::Kind::Empty, {}}};
    // Ill-formed UTF-8 could hide a control byte inside a broken sequence.
    if (s.size() > MAX_LINK || !base::utf8::is_valid(s))
        return invalid();
    // next() moves i forward itself, and it runs only on text already found to be valid UTF-8. The
    // c < 0x80 test comes before the narrowing to char, which would otherwise turn U+013C into
    // '<'.
    for (std::size_t i = 0; i < s.size();) {
        const char32_t c = base::utf8::next(s, i);
        if (is_space_or_control(c) ||
            (c < 0x80 && std::string_view("\"<>\\^`{|}").find(char(c)) != std::string_view::npos))
            return invalid();
    }
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%')
            continue;
        // The length test must come first, since the two reads after it reach i + 2. "%20" passes,
        // while "%4" at the end, "%zz" and an encoded zero byte "%00" are refused.
        if (i + 2 >= s.size() || !is_hex(s[i + 1]) || !is_hex(s[i + 2]) ||
            (s[i + 1] == '0' && s[i + 2] == '0'))
            return invalid();
    }
    // "example.com" has no colon and is invalid, but "localhost:80" parses as scheme "localhost"
    // and is refused further down as unsupported.
    const std::size_t colon = s.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_alpha(s[0]))
        return invalid();
    std::string scheme(s.substr(0, colon));
    for (char& c : scheme) {
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.')
            return invalid();
        // Lowering the case lets "HTTPS" match below, and the returned link carries the lowered
        // scheme too.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    const std::string_view rest = s.substr(colon + 1);
    if (scheme == "http" || scheme == "https") {
        if (rest.substr(0, 2) != "//")
            return invalid();
        const std::string_view after = rest.substr(2);
        // The authority ends at the first of these: "//a.b:80?q" gives "a.b:80" and the remainder
        // "?q". Without one, end is npos, which the first substr accepts but substr(end) would
        // throw on.
        const std::size_t end = after.find_first_of("/?#");
        const std::string_view auth = after.substr(0, end);
        const std::string_view remainder =
            end == std::string_view::npos ? std::string_view() : after.substr(end);
        if (has_any(remainder, "[]") || !valid_host(auth))
            return invalid();
    } else if (scheme == "mailto") {
        if (rest.empty() || rest.substr(0, 2) == "//" || has_any(rest, "[]"))
            return invalid();
    } else {
        return {{}, OpenUrlError{OpenUrlError::Kind::UnsupportedScheme, scheme}};
    }
    return {scheme + ":" + std::string(rest), std::nullopt};
}

} // namespace quarn::el_tx
