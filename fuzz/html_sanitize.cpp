// libFuzzer target: outside HTML through the clipboard sanitiser, the import of both the raw
// and the sanitised text, and the export of what was imported, read back once more; and the
// character references all of them read, in text and in attribute values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/check.hpp"
#include "base/utf8.hpp"
#include "quarn/quarn/clipboard/sanitize.hpp"
#include "quarn/quarn/edit/html_export.hpp"
#include "quarn/quarn/edit/html_import.hpp"
#include "quarn/quarn/html/entities.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    namespace entities = quarn::html::entities;
    for (auto context : {entities::Context::Text, entities::Context::Attribute}) {
        std::string decoded;
        entities::decode(input, context, decoded);
        KESTRIN_ASSERT(decoded.size() <= 2 * input.size(),
                       "a reference decoded to more than twice its length");
        if (base::utf8::is_valid(input))
            KESTRIN_ASSERT(base::utf8::is_valid(decoded), "decoding split a character");
        if (context == entities::Context::Attribute)
            KESTRIN_ASSERT(decoded == quarn::clipboard::sanitize::unescape(input).view(),
                           "the sanitiser's checks read references apart from the import");
    }
    const auto clean = quarn::clipboard::sanitize::sanitize_html(input);
    KESTRIN_ASSERT(clean.size() <= input.size() + input.size() * 5 + 16, "sanitiser output out of bounds");
    if (base::utf8::is_valid(input))
        KESTRIN_ASSERT(base::utf8::is_valid(clean.view()), "sanitiser split a character");
    for (std::string_view html : {input, clean.view()}) {
        const auto edit = quarn::edit::html_import::parse_html(html);
        KESTRIN_ASSERT(base::utf8::is_valid(edit.text()), "import produced invalid UTF-8");
        const auto out = quarn::edit::html_export::write_html(edit, 0, edit.text().size());
        KESTRIN_ASSERT(base::utf8::is_valid(out.view()), "export produced invalid UTF-8");
        const auto again = quarn::edit::html_import::parse_html(out.view());
        (void)quarn::edit::html_export::write_html(again, 0, again.text().size() / 2);
    }
    return 0;
}
