// libFuzzer target: outside HTML through the clipboard sanitiser, the import of both the raw
// and the sanitised text, and the export of what was imported, read back once more; and the
// character references all of them read, in text and in attribute values.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/check.hpp"
#include "base/utf8.hpp"
#include "quarn/quarn/clipboard/sanitize.hpp"
#include "quarn/quarn/edit/html_export.hpp"
#include "quarn/quarn/edit/html_import.hpp"
#include "quarn/quarn/html/entities.hpp"
#include "quarn/quarn/html/escape.hpp"

namespace {

using quarn::edit::TextEdit;
using quarn::edit::model::MarkKind;

// The rank does two jobs: it orders the marks around a piece, outermost first, and it indexes both
// tag tables in plain_inline. A change here has to be made in those tables too. Any kind without
// its own case gets 5, which is written as a code tag.
int writing_order(MarkKind k) {
    switch (k) {
    case MarkKind::Link:
        return 0;
    case MarkKind::Bold:
        return 1;
    case MarkKind::Italic:
        return 2;
    case MarkKind::Underline:
        return 3;
    case MarkKind::Strike:
        return 4;
    default:
        return 5;
    }
}

// Inline HTML written the plain way, to hold the export's single sweep to: cut at every mark
// edge, and wrap each piece in the marks covering it on their own.
std::string plain_inline(const TextEdit& e, std::uint64_t a, std::uint64_t b) {
    namespace html_export = quarn::edit::html_export;
    base::SecretString out;
    const auto text = e.text();
    const auto marks = html_export::marks_overlapping(e, a, b);
    // For the range 0 to 10 with bold on 2 to 6 and italic on 4 to 12, the cuts end up as 0, 2, 4,
    // 6, 10. The pieces are then plain, bold, bold with italic, and italic.
    std::vector<std::uint64_t> cuts = {a, b};
    for (const auto* m : marks) {
        // Marks may reach past the range, so their edges are pulled back to it; otherwise pieces
        // outside a to b would be written.
        cuts.push_back(std::clamp(m->start, a, b));
        cuts.push_back(std::clamp(m->end, a, b));
    }
    std::sort(cuts.begin(), cuts.end());
    // Shared edges would otherwise give empty pieces. When a equals b a single cut is left, so the
    // loop writes nothing.
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const std::uint64_t from = cuts[i], to = cuts[i + 1];
        std::vector<const quarn::edit::model::MarkSpan*> covering;
        for (const auto* m : marks)
            if (m->start < to && from < m->end)
                covering.push_back(m);
        // Stable, so marks of equal rank keep the order marks_overlapping gave them.
        std::stable_sort(covering.begin(), covering.end(),
                         [](auto* x, auto* y) { return writing_order(x->kind) < writing_order(y->kind); });
        for (const auto* m : covering) {
            if (m->kind == MarkKind::Link) {
                out.append("<a href=\"");
                quarn::html::escape(m->value, out);
                out.append("\">");
            } else {
                // Slot 0 is empty because a link's opening tag carries its address and is written
                // in the branch above.
                const char* tags[] = {"", "<strong>", "<em>", "<u>", "<s>", "<code>"};
                out.append(tags[writing_order(m->kind)]);
            }
        }
        quarn::html::escape(text.substr(from, to - from), out);
        // Closed in reverse so that the tags nest.
        for (auto m = covering.rbegin(); m != covering.rend(); ++m) {
            const char* tags[] = {"</a>", "</strong>", "</em>", "</u>", "</s>", "</code>"};
            out.append(tags[writing_order((*m)->kind)]);
        }
    }
    return std::string(out.view());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    namespace entities = quarn::html::entities;
    for (auto context : {entities::Context::Text, entities::Context::Attribute}) {
        std::string decoded;
        entities::decode(input, context, decoded);
        // Ten bytes may decode to twenty at most, and empty input must decode to nothing.
        KESTRIN_ASSERT(decoded.size() <= 2 * input.size(),
                       "a reference decoded to more than twice its length");
        // Checked only for valid input, since bytes that were broken beforehand may stay broken.
        if (base::utf8::is_valid(input))
            KESTRIN_ASSERT(base::utf8::is_valid(decoded), "decoding split a character");
        if (context == entities::Context::Attribute)
            KESTRIN_ASSERT(decoded == quarn::clipboard::sanitize::unescape(input).view(),
                           "the sanitiser's checks read references apart from the import");
    }
    const auto clean = quarn::clipboard::sanitize::sanitize_html(input);
    // Six times the input plus 16 bytes: 10 bytes in allow at most 76 out.
    KESTRIN_ASSERT(clean.size() <= input.size() + input.size() * 5 + 16, "sanitiser output out of bounds");
    if (base::utf8::is_valid(input))
        KESTRIN_ASSERT(base::utf8::is_valid(clean.view()), "sanitiser split a character");
    for (std::string_view html : {input, clean.view()}) {
        const auto edit = quarn::edit::html_import::parse_html(html);
        KESTRIN_ASSERT(base::utf8::is_valid(edit.text()), "import produced invalid UTF-8");
        // The plain way costs marks × pieces: held to the first paragraphs of a few marks.
        std::size_t checked = 0;
        for (const auto& p : edit.paragraphs()) {
            // Paragraphs skipped below for having too many marks count towards the 64 as well.
            if (++checked > 64)
                break;
            if (quarn::edit::html_export::marks_overlapping(edit, p.start, p.end).size() > 256)
                continue;
            base::SecretString swept;
            quarn::edit::html_export::write_inline(edit, p.start, p.end, swept);
            KESTRIN_ASSERT(swept.view() == plain_inline(edit, p.start, p.end),
                           "inline export differs from the plain cut at every edge");
        }
        const auto out = quarn::edit::html_export::write_html(edit, 0, edit.text().size());
        KESTRIN_ASSERT(base::utf8::is_valid(out.view()), "export produced invalid UTF-8");
        // The second export stops at half the byte length, which can fall inside a character or a
        // mark. Its result is dropped, so this step only catches a crash or a failed check inside
        // the calls.
        const auto again = quarn::edit::html_import::parse_html(out.view());
        (void)quarn::edit::html_export::write_html(again, 0, again.text().size() / 2);
    }
    return 0;
}
