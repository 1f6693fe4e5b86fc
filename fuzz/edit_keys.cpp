// libFuzzer target: random scripts of keys, input-method events and pastes on text fields of
// every kind, the bytes choosing each step. After every step the model's invariants hold, a
// secure field copies nothing and shows only bullets; at the end undoing everything gives the
// first state back.
#include <cstddef>
#include <cstdint>

#include "base/check.hpp"
#include "base/utf8.hpp"
#include "quarn/quarn/edit/tests/invariants.hpp"
#include "quarn/quarn/edit/tests/key_script.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using quarn::edit::TextEdit;
    std::size_t at = 0;
    // Two bytes per choice; zeros once the input runs out, which ends the script below.
    quarn::edit::testing::Script script([&](std::uint64_t) -> std::uint64_t {
        std::uint64_t v = 0;
        for (int i = 0; i < 2 && at < size; ++i)
            v = v << 8 | data[at++];
        return v;
    });
    TextEdit e = script.field();
    const TextEdit first = e;
    while (at < size) {
        const auto out = script.step(e);
        const std::string broken = quarn::edit::testing::broken_invariant(e);
        KESTRIN_ASSERT(broken.empty(), broken.c_str());
        KESTRIN_ASSERT(base::utf8::is_valid(e.text()), "the text is no longer UTF-8");
        if (e.secure) {
            KESTRIN_ASSERT(!out.copied, "a secure field copied");
            if (!e.revealed && !e.text().empty()) {
                const auto shown = e.display();
                KESTRIN_ASSERT(shown.text.view().find_first_not_of("\xE2\x80\xA2") == std::string_view::npos,
                               "hidden text showed more than bullets");
            }
        }
    }
    if (!e.secure && !first.secure) {
        e.clear_preedit();
        while (!e.history->undo.empty())
            e.undo();
        KESTRIN_ASSERT(e.text() == first.text() && e.marks == first.marks && e.blocks == first.blocks,
                       "undoing everything didn't give the first state back");
    }
    return 0;
}
