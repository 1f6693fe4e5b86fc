/*
 * Builds the updater's messages and prints them. with_context and os_error put the current action
 * before a cause and can be nested, each caller adding its part in front. printable and redact_url
 * prepare names and URLs from outside for use in a message. print_line writes its text as it is,
 * so such preparation must happen before the call.
 */
#include "app/updater/error.hpp"

#include <cstdio>
#include <cstring>

#include "base/utf8.hpp"

namespace kestrin_desktop::updater {

base::Error with_context(std::string_view context, base::Error cause) {
    std::string text(context);
    text += ": ";
    text += cause.message;
    cause.message = std::move(text);
    return cause;
}

base::Error os_error(std::string_view context, int err) {
    return with_context(context, base::Error::from_io_error(err));
}

void print_line(std::string_view text) {
    std::string line = "kestrin-desktop: ";
    line += text;
    line += '\n';
    // Prefix, text and line end go out in one call, so the line isn't put together from separate
    // writes.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string printable(std::string_view name) {
    static constexpr char hex[] = "0123456789abcdef";
    auto escaped = [&](std::string& out, const char* kind, unsigned code) {
        out += kind;
        out += '{';
        // At least one digit and at most two, which is enough as codes stay below 0x100: 0x07
        // gives {7}, 0x1b gives {1b}.
        if (code >= 0x10)
            out += hex[code >> 4];
        out += hex[code & 0xf];
        out += '}';
    };
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        auto lead = static_cast<unsigned char>(name[i]);
        auto length = base::utf8::sequence_length(lead);
        // A sequence that is cut off or invalid costs only its first byte; reading resumes at the
        // next one, so valid text after a stray byte is kept.
        if (i + length > name.size() || !base::utf8::is_valid(name.substr(i, length))) {
            escaped(out, "\\x", lead);
            ++i;
            continue;
        }
        auto at = i;
        // Moves i past the character, so the bytes from `at` to i are its original spelling,
        // copied unchanged in the last branch.
        char32_t c = base::utf8::next(name, i);
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
            escaped(out, "\\u", static_cast<unsigned>(c));
        else
            out += name.substr(at, i - at);
    }
    return out;
}

std::string redact_url(std::string_view url) {
    auto scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return std::string(url);
    auto start = scheme + 3;
    auto end = url.find_first_of("/?#", start);
    auto authority = url.substr(start, end == std::string_view::npos ? url.npos : end - start);
    // The last "@" counts: a password may hold one unescaped, and stopping at the first would
    // leave its tail in the message.
    auto at = authority.rfind('@');
    if (at == std::string_view::npos)
        return std::string(url);
    std::string out(url.substr(0, start));
    out += url.substr(start + at + 1);
    return out;
}

} // namespace kestrin_desktop::updater
