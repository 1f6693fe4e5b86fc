#pragma once
// What a copy puts on the clipboard and a paste takes from it. Every text field is wiped
// when it is replaced or released.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/secret.hpp"

namespace quarn::clipboard::content {

struct Image {
    std::shared_ptr<const std::vector<std::uint8_t>> png;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct ClipboardContent {
    base::SecretString text;
    std::vector<std::string> files;
    std::optional<base::SecretString> html;
    std::optional<base::SecretString> rtf;
    std::optional<Image> image;
    bool own_copy = false; // the pasteboard still holds the program's own rich copy

    // A content holding only a plain text.
    static ClipboardContent from(base::SecretString text);
    ClipboardContent with_html(base::SecretString html) &&;
    ClipboardContent with_rtf(base::SecretString rtf) &&;
    ClipboardContent with_image(Image image) &&;

    // The content with its HTML, if any, passed through the sanitiser. Every HTML text from
    // outside the process goes through here before anything reads it.
    ClipboardContent untrusted() &&;
};

} // namespace quarn::clipboard::content
