#pragma once
// Writes a byte range of a rich editor as a compact HTML fragment: paragraphs, lists,
// quotes, code blocks, inline marks and pills, for other programs and for our own import.

#include <cstdint>
#include <vector>

#include "base/secret.hpp"
#include "quarn/quarn/edit/text_edit.hpp"

namespace quarn::edit::html_export {

base::SecretString write_html(const TextEdit& edit, std::uint64_t start, std::uint64_t end);
// Inline HTML of a byte range: marks without pills, or with pills written as elements.
void write_inline(const TextEdit& edit, std::uint64_t a, std::uint64_t b, base::SecretString& out);
void write_inline_with_pills(const TextEdit& edit, std::uint64_t a, std::uint64_t b, base::SecretString& out);
// The marks other than pills that overlap [a, b), in the model's order.
std::vector<const model::MarkSpan*> marks_overlapping(const TextEdit& edit, std::uint64_t a, std::uint64_t b);

} // namespace quarn::edit::html_export
