/*
 * Makes text printable for diagnostics. escaped walks the input one UTF-8 sequence at a time,
 * copies ordinary characters unchanged and uses hex_escape for those without a short form.
 */
#include "quarn/quarn/key_diagnostics/quote.hpp"

#include <cstdio>

#include "base/utf8.hpp"

namespace quarn::key_diagnostics {

namespace {

void hex_escape(std::string& out, const char* form, unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, form, v);
    out += buf;
}

} // namespace

std::string escaped(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t len = base::utf8::sequence_length(static_cast<unsigned char>(s[pos]));
        const std::string_view seq = s.substr(pos, len);
        // substr clips at the end of the text, so a sequence cut off there fails this test too.
        // Only one byte is written and skipped, so a readable character right after a broken lead
        // byte is still read on its own.
        if (!base::utf8::is_valid(seq)) {
            hex_escape(out, "\\x{%02x}", static_cast<unsigned char>(s[pos]));
            ++pos;
            continue;
        }
        std::size_t next = pos;
        const char32_t c = base::utf8::next(s, next);
        switch (c) {
        case U'"':
            out += "\\\"";
            break;
        case U'\\':
            out += "\\\\";
            break;
        case U'\n':
            out += "\\n";
            break;
        case U'\r':
            out += "\\r";
            break;
        case U'\t':
            out += "\\t";
            break;
        case U'\0':
            out += "\\0";
            break;
        default:
            if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
                hex_escape(out, "\\u{%x}", static_cast<unsigned>(c));
            else
                out += seq;
        }
        pos = next;
    }
    return out;
}

std::string quoted(std::string_view s) { return "\"" + escaped(s) + "\""; }

} // namespace quarn::key_diagnostics
