/*
 * Builds a clipboard content in a chain: `from` starts with the plain text, and each further call
 * replaces one format and passes the whole content on.
 */
#include "quarn/quarn/clipboard/content.hpp"

#include <utility>

#include "quarn/quarn/clipboard/sanitize.hpp"

namespace quarn::clipboard::content {

ClipboardContent ClipboardContent::from(base::SecretString text) {
    ClipboardContent c;
    c.text = std::move(text);
    return c;
}

// Needs an rvalue and moves the content out into the result, so a named content takes `std::move`
// and is spent afterwards.
ClipboardContent ClipboardContent::with_html(base::SecretString h) && {
    html = std::move(h);
    return std::move(*this);
}

ClipboardContent ClipboardContent::with_rtf(base::SecretString r) && {
    rtf = std::move(r);
    return std::move(*this);
}

ClipboardContent ClipboardContent::with_image(Image i) && {
    image = std::move(i);
    return std::move(*this);
}

ClipboardContent ClipboardContent::untrusted() && {
    if (html)
        html = sanitize::sanitize_html(html->view()); // the old text is wiped as it is replaced
    return std::move(*this);
}

} // namespace quarn::clipboard::content
