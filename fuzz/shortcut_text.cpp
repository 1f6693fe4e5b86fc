// Shortcut texts, key-path selectors, quoting and selection units on arbitrary bytes: no
// crash, a parsed shortcut prints and reparses to itself, a failure carries the input
// untouched, quoted text holds no control byte, and a unit range stays inside the text on
// character boundaries.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/utf8.hpp"
#include "quarn/quarn/flight/selects.hpp"
#include "quarn/quarn/key_diagnostics/quote.hpp"
#include "quarn/quarn/runtime/selectable/unit_at.hpp"
#include "quarn/quarn/shortcuts/parse.hpp"

namespace {

bool boundary(std::string_view s, std::size_t i) {
    return i == 0 || i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xc0) != 0x80;
}

void check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using quarn::shortcuts::parse::Shortcut;

    const auto s = Shortcut::from_str(text);
    if (s.ok()) {
        const auto again = Shortcut::from_str(s->to_string());
        check(again.ok() && *again == *s);
        s->menu_keycaps();
        (void)s->require_modifier();
    } else {
        check(s.error().payload() == text);
    }

    for (unsigned char c : quarn::key_diagnostics::quoted(text))
        check(c >= 0x20 && c != 0x7f);

    const std::size_t cut = size ? data[0] % (size + 1) : 0;
    quarn::flight::selects(text.substr(0, cut), text.substr(cut), text.substr(cut / 2, cut - cut / 2));
    quarn::flight::selects_under(text.substr(cut), text.substr(0, cut), text.substr(cut));

    {
        const bool valid = base::utf8::is_valid(text);
        const std::size_t offset = size > 1 ? data[1] : 0;
        for (auto unit :
             {quarn::runtime::selectable::SelectUnit::Caret, quarn::runtime::selectable::SelectUnit::Word,
              quarn::runtime::selectable::SelectUnit::Line}) {
            const auto [a, b] = quarn::runtime::selectable::unit_at(text, offset, unit);
            check(a <= b && b <= size);
            if (valid)
                check(boundary(text, a) && boundary(text, b));
        }
    }
    return 0;
}
