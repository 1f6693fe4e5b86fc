#pragma once
// Clipboard content as the X11 selection targets other programs ask for, and back: which
// targets a copy offers, the bytes of each, which offered targets a paste fetches, and how
// fetched bytes become content. No X calls here, so the rules are tested as tables.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.hpp"
#include "quarn/quarn/clipboard/content.hpp"

namespace quarn::clipboard::targets {

inline constexpr std::string_view TARGETS = "TARGETS";
inline constexpr std::string_view TIMESTAMP = "TIMESTAMP";
inline constexpr std::string_view MULTIPLE = "MULTIPLE";
inline constexpr std::string_view UTF8_STRING = "UTF8_STRING";
inline constexpr std::string_view TEXT_PLAIN_UTF8 = "text/plain;charset=utf-8";
inline constexpr std::string_view TEXT = "TEXT";
inline constexpr std::string_view STRING = "STRING";
inline constexpr std::string_view HTML = "text/html";
inline constexpr std::string_view RTF = "text/rtf";
inline constexpr std::string_view RTF_APPLICATION = "application/rtf";
inline constexpr std::string_view PNG = "image/png";
inline constexpr std::string_view TIFF = "image/tiff"; // read only, when no PNG is offered
inline constexpr std::string_view URI_LIST = "text/uri-list";
inline constexpr std::string_view GNOME_FILES = "x-special/gnome-copied-files";
// Clipboard history tools skip an entry that offers this target with the value "secret".
inline constexpr std::string_view PASSWORD_HINT = "x-kde-passwordManagerHint";

inline constexpr std::size_t MAX_HTML_BYTES = 4 * 1024 * 1024;
inline constexpr std::size_t MAX_RTF_BYTES = 4 * 1024 * 1024;
inline constexpr std::size_t MAX_PNG_BYTES = 32 * 1024 * 1024;
// Plain text has no format limit; this one only keeps a hostile owner from exhausting memory.
inline constexpr std::size_t MAX_TEXT_BYTES = 256 * 1024 * 1024;
inline constexpr std::size_t MAX_URI_LIST_BYTES = 4 * 1024 * 1024;

// What a copy offers, in the order a TARGETS answer lists them (TARGETS, TIMESTAMP and
// MULTIPLE first).
std::vector<std::string_view> offered(const content::ClipboardContent& c, bool concealed);

// The bytes of one offered target; none for a target the copy doesn't offer.
std::optional<base::SecretString> encode(const content::ClipboardContent& c, bool concealed,
                                         std::string_view target);

// The targets a paste of `copy_class` fetches from what the owner offers, in fetch order:
// one text target (UTF-8 first), then HTML and RTF from class 1, an image and files at 2.
std::vector<std::string> wanted(std::uint8_t copy_class, const std::vector<std::string>& offered);

// The largest answer taken for a target; a transfer that grows past it is dropped.
std::size_t limit(std::string_view target);

// Adds the fetched bytes of `target` to `c`: text converted to UTF-8, HTML inside its limits
// (UTF-16 with a byte-order mark as some browsers send it), a PNG that passes the check, file
// URIs as paths. Bytes that fail are left out.
void accept(content::ClipboardContent& c, std::string_view target, std::string_view bytes);

// HTML with "<meta charset="utf-8">" in front unless its first 1,024 bytes name a charset.
base::SecretString html_with_charset(std::string_view html);
// The Latin-1 bytes of UTF-8 text; none when a character lies outside Latin-1.
std::optional<std::string> latin1(std::string_view utf8);
// The "file://" URI of a path, every byte outside the unreserved set percent-encoded, so a
// name that isn't UTF-8 round-trips byte for byte.
std::string file_uri(std::string_view path);

} // namespace quarn::clipboard::targets
