/*
 * Translates clipboard content to and from the bytes of named selection targets, keeping no state
 * between calls. For a copy, offered lists the targets the content can fill and encode produces
 * the bytes of one of them. For a paste, wanted picks from the owner's list, limit bounds each
 * answer, and accept turns the bytes into a field of the content, one call per fetched target.
 * Text passes through secret strings, and several plain intermediate buffers are wiped after use.
 */
#include "quarn/quarn/clipboard/targets.hpp"

#include <algorithm>
#include <memory>

#include "base/utf8.hpp"
#include "quarn/quarn/clipboard/file_urls.hpp"
#include "quarn/quarn/clipboard/png_check.hpp"
#include "quarn/quarn/clipboard/tiff.hpp"

namespace quarn::clipboard::targets {

namespace {

using content::ClipboardContent;

bool has_other_than_text(const ClipboardContent& c) { return c.html || c.rtf || c.image || !c.files.empty(); }

// Empty text is offered only when the copy has nothing else, so a paste elsewhere finds the
// empty string rather than nothing.
bool offers_text(const ClipboardContent& c) { return !c.text.empty() || !has_other_than_text(c); }

// Folds ASCII letters only, so the result doesn't depend on the locale.
bool contains_ci(std::string_view hay, std::string_view needle) {
    auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; };
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }) != hay.end();
}

// Outside text as valid UTF-8; the unrepaired bytes are the caller's to wipe.
base::SecretString valid_text(std::string_view bytes) {
    if (base::utf8::is_valid(bytes))
        return base::SecretString(bytes);
    std::string fixed = base::utf8::repaired(bytes);
    base::SecretString out(fixed);
    // The repaired text had to pass through a plain string, which is overwritten here rather than
    // left readable in freed memory.
    base::wipe_bytes(fixed.data(), fixed.size());
    return out;
}

base::SecretString from_latin1(std::string_view bytes) {
    base::SecretString out;
    // A Latin-1 byte takes at most two bytes in UTF-8 (E9 becomes C3 A9), so twice the input is
    // room enough.
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes)
        base::utf8::append(out, char32_t(b));
    return out;
}

// UTF-16 with a byte-order mark, as browsers put HTML on the X clipboard; none without a mark.
std::optional<base::SecretString> from_utf16(std::string_view bytes) {
    if (bytes.size() < 2)
        return std::nullopt;
    const auto b0 = std::uint8_t(bytes[0]), b1 = std::uint8_t(bytes[1]);
    // The mark FF FE means the low byte of each unit comes first, FE FF the high byte. Anything
    // else returns none, which lets the caller treat the bytes as UTF-8.
    const bool little = b0 == 0xFF && b1 == 0xFE;
    if (!little && !(b0 == 0xFE && b1 == 0xFF))
        return std::nullopt;
    auto unit = [&](std::size_t i) -> char32_t {
        const auto lo = std::uint8_t(bytes[i + (little ? 0 : 1)]),
                   hi = std::uint8_t(bytes[i + (little ? 1 : 0)]);
        return char32_t(hi) << 8 | lo;
    };
    base::SecretString out;
    out.reserve(bytes.size());
    // Starts after the two-byte mark; an odd byte at the end is ignored.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        char32_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
            const char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                // Joins a surrogate pair: D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600, all in
                // hex. The extra step then skips the low half, which would otherwise be read again
                // as a lone surrogate.
                u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (u >= 0xD800 && u < 0xE000)
            u = 0xFFFD; // a lone surrogate
        base::utf8::append(out, u);
    }
    return out;
}

bool offered_has(const std::vector<std::string>& offered, std::string_view t) {
    return std::find(offered.begin(), offered.end(), t) != offered.end();
}

} // namespace

std::vector<std::string_view> offered(const ClipboardContent& c, bool concealed) {
    std::vector<std::string_view> out{TARGETS, TIMESTAMP, MULTIPLE};
    if (offers_text(c)) {
        out.push_back(UTF8_STRING);
        out.push_back(TEXT_PLAIN_UTF8);
        // The two older text targets are answered in Latin-1, so they are listed only when every
        // character fits: "é" (U+00E9) does, "€" (U+20AC) doesn't.
        if (latin1(c.text.view())) {
            out.push_back(TEXT);
            out.push_back(STRING);
        }
    }
    if (c.html)
        out.push_back(HTML);
    if (c.rtf)
        out.push_back(RTF);
    if (c.image)
        out.push_back(PNG);
    if (!c.files.empty()) {
        out.push_back(URI_LIST);
        out.push_back(GNOME_FILES);
    }
    if (concealed)
        out.push_back(PASSWORD_HINT);
    return out;
}

// TARGETS, TIMESTAMP and MULTIPLE match no branch and give none although offered lists them, since
// their answers aren't made from the content.
std::optional<base::SecretString> encode(const ClipboardContent& c, bool concealed, std::string_view target) {
    if (target == UTF8_STRING || target == TEXT_PLAIN_UTF8) {
        if (offers_text(c))
            return c.text;
    } else if (target == TEXT || target == STRING) {
        if (!offers_text(c))
            return std::nullopt;
        if (auto bytes = latin1(c.text.view())) {
            base::SecretString out(*bytes);
            base::wipe_bytes(bytes->data(), bytes->size());
            return out;
        }
    } else if (target == HTML) {
        if (c.html)
            return html_with_charset(c.html->view());
    } else if (target == RTF) {
        if (c.rtf)
            return c.rtf;
    } else if (target == PNG) {
        if (c.image && c.image->png)
            return base::SecretString(
                std::string_view(reinterpret_cast<const char*>(c.image->png->data()), c.image->png->size()));
    } else if (target == URI_LIST || target == GNOME_FILES) {
        if (c.files.empty())
            return std::nullopt;
        base::SecretString out(target == GNOME_FILES ? "copy" : "");
        for (const std::string& path : c.files) {
            if (target == GNOME_FILES)
                out.append("\n");
            out.append(file_uri(path));
            if (target == URI_LIST)
                out.append("\r\n");
        }
        return out;
    } else if (target == PASSWORD_HINT) {
        if (concealed)
            return base::SecretString("secret");
    }
    return std::nullopt;
}

std::vector<std::string> wanted(std::uint8_t copy_class, const std::vector<std::string>& offered) {
    std::vector<std::string> out;
    // An owner that lists nothing is still asked for UTF-8 text.
    if (offered.empty())
        return {std::string(UTF8_STRING)};
    // The order here decides, not the owner's. STRING comes after the UTF-8 targets because accept
    // reads it as Latin-1, which can't hold most characters.
    for (std::string_view t : {UTF8_STRING, TEXT_PLAIN_UTF8, STRING, TEXT})
        if (offered_has(offered, t)) {
            out.emplace_back(t);
            break;
        }
    if (copy_class >= 1) {
        if (offered_has(offered, HTML))
            out.emplace_back(HTML);
        if (offered_has(offered, RTF))
            out.emplace_back(RTF);
        else if (offered_has(offered, RTF_APPLICATION))
            out.emplace_back(RTF_APPLICATION);
    }
    if (copy_class >= 2) {
        if (offered_has(offered, PNG))
            out.emplace_back(PNG);
        else if (offered_has(offered, TIFF))
            out.emplace_back(TIFF); // converted to PNG as it arrives
        // Just one of the two file lists is fetched, because accept replaces the files instead of
        // adding to them.
        if (offered_has(offered, URI_LIST))
            out.emplace_back(URI_LIST);
        else if (offered_has(offered, GNOME_FILES))
            out.emplace_back(GNOME_FILES);
    }
    return out;
}

std::size_t limit(std::string_view target) {
    if (target == HTML)
        return MAX_HTML_BYTES;
    if (target == RTF || target == RTF_APPLICATION)
        return MAX_RTF_BYTES;
    if (target == PNG)
        return MAX_PNG_BYTES;
    if (target == TIFF)
        return MAX_TIFF_BYTES;
    if (target == URI_LIST || target == GNOME_FILES)
        return MAX_URI_LIST_BYTES;
    // Any target not named above, known or not, gets the text limit.
    return MAX_TEXT_BYTES;
}

// Each branch sets a single field and replaces what it held, so the content is built up over
// several calls. An answer exactly at its limit is still taken; a larger one leaves the content
// untouched.
void accept(ClipboardContent& c, std::string_view target, std::string_view bytes) {
    if (bytes.size() > limit(target))
        return;
    if (target == UTF8_STRING || target == TEXT_PLAIN_UTF8) {
        c.text = valid_text(bytes);
    } else if (target == STRING) {
        c.text = from_latin1(bytes);
    } else if (target == TEXT) {
        // Owners answer TEXT in whatever encoding they like; UTF-8 is the usual one today.
        c.text = base::utf8::is_valid(bytes) ? base::SecretString(bytes) : from_latin1(bytes);
    } else if (target == HTML) {
        // UTF-16 is tried first because its byte-order mark is never valid UTF-8: valid_text would
        // repair the bytes into garbage instead of refusing them.
        std::optional<base::SecretString> html = from_utf16(bytes);
        if (!html)
            html = valid_text(bytes);
        // Checked again because conversion can grow the text: a two-byte UTF-16 unit such as
        // U+4E2D takes three bytes in UTF-8, so 3 MiB of them becomes 4.5 MiB, over the limit.
        if (!html->empty() && html->size() <= MAX_HTML_BYTES)
            c.html = std::move(*html);
    } else if (target == RTF || target == RTF_APPLICATION) {
        if (!bytes.empty())
            c.rtf = valid_text(bytes);
    } else if (target == PNG) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        if (auto size = check_png({data, bytes.size()}); size && bytes.size() >= 24)
            c.image =
                content::Image{std::make_shared<const std::vector<std::uint8_t>>(data, data + bytes.size()),
                               size->width, size->height};
    } else if (target == TIFF) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        // Stored as PNG, so the image can be offered again under the PNG target. A failed
        // conversion leaves the image as it was.
        if (auto png = tiff_to_png({data, bytes.size()}))
            c.image = content::Image{std::make_shared<const std::vector<std::uint8_t>>(std::move(png->bytes)),
                                     png->size.width, png->size.height};
    } else if (target == URI_LIST) {
        c.files = collect_file_urls(bytes);
    } else if (target == GNOME_FILES) {
        // The first line says "copy" or "cut"; the URIs follow, one a line.
        const std::size_t nl = bytes.find('\n');
        // Without a newline there is only the operation word, hence no files. The word itself is
        // dropped, so a cut is read just like a copy.
        c.files = nl == std::string_view::npos ? std::vector<std::string>{}
                                               : collect_file_urls(bytes.substr(nl + 1));
    }
}

base::SecretString html_with_charset(std::string_view html) {
    // The word counts wherever it stands in that stretch, in any ASCII case. HTML shorter than
    // 1,024 bytes is searched whole, as substr clamps the length.
    if (contains_ci(html.substr(0, 1024), "charset"))
        return base::SecretString(html);
    base::SecretString out("<meta charset=\"utf-8\">");
    out.append(html);
    return out;
}

// Code points up to FF equal their Latin-1 byte: C3 A9 decodes to U+00E9 and is stored as E9.
// Empty text gives an empty string, which is a success and differs from none.
std::optional<std::string> latin1(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const char32_t ch = base::utf8::next(utf8, pos);
        if (ch > 0xFF) {
            // The part converted so far may belong to a secret, so it is wiped before the string
            // is freed.
            base::wipe_bytes(out.data(), out.size());
            return std::nullopt;
        }
        out.push_back(char(ch));
    }
    return out;
}

std::string file_uri(std::string_view path) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char b : path) {
        const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                           b == '-' || b == '.' || b == '_' || b == '~' || b == '/';
        if (plain) {
            out.push_back(char(b));
        } else {
            out.push_back('%');
            out.push_back(HEX[b >> 4]);
            out.push_back(HEX[b & 15]);
        }
    }
    return out;
}

} // namespace quarn::clipboard::targets
