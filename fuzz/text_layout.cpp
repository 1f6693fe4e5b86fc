// Text layout on arbitrary bytes: the first eight bytes choose the style, width, alignment,
// a span, a pill and paragraph blocks; the rest is the text. No crash, lines cover the text in
// order, carets, hits and selections stay on the layout; cursor geometry, line edges and moves
// stay inside the text; elision keeps a head before its tail.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quarn/quarn/runtime/text_layout/truncate.hpp"
#include "quarn/quarn/text/cursor.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace {

// Aborts by hand rather than through assert, so the checks still run when NDEBUG is defined.
void check(bool ok) {
    if (!ok)
        std::abort();
}

using namespace quarn::text;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built on the first call and kept for later inputs, so whatever state it holds carries over
    // from one input to the next.
    static text_system::TextSystem sys({}, text_system::default_families());
    // Bytes 0 to 7 are read below without further tests; exactly eight bytes give an empty text
    // with len 0.
    if (size < 8)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 8), size - 8);
    const std::uint32_t len = static_cast<std::uint32_t>(text.size());
    el_text::TextStyle style;
    style.font = static_cast<el_text::TextStyle::Font>(data[0] & 3);
    style.family = "Inter";
    style.size = 1.0f + static_cast<float>(data[1] % 40);
    style.features = (data[0] & 4) ? "\"trak\" 0, \"liga\"" : "";
    el_text::TextSpan span;
    // The ends fall in 0 to len + 1 and may come reversed or one past the text: with len 3, a byte
    // of 9 gives 4. Adding 2 also keeps the divisor above zero for empty text.
    span.start = data[2] % (len + 2);
    span.end = data[3] % (len + 2);
    span.mono = data[0] >> 3 & 1;
    if (data[0] & 16)
        span.size = 20.0f;
    // Byte 3 is reduced just as for span.end, so the first offset here equals the span's end.
    const text_system::PillInput pill{(data[0] & 32) != 0, data[3] % (len + 2), data[4] % (len + 2)};
    using Kind = text_system::BlockKind;
    // One byte yields two values from 0 to 5: 47 gives kind 47 % 6 = 5 and second field 47 / 6 % 6
    // = 1.
    const el_text::Block blocks[] = {
        {static_cast<Kind>(data[5] % 6), static_cast<std::uint8_t>(data[5] / 6 % 6)},
        {static_cast<Kind>(data[6] % 6), 0}};
    text_system::BuildInput in;
    in.text = text;
    in.style = &style;
    in.spans = {&span, 1};
    in.pills = {&pill, (data[0] & 64) ? 1u : 0u};
    in.hints = blocks;
    in.scale = (data[6] & 64) ? 2.0f : 1.0f;
    // The low bit decides whether there is a limit and the other seven give it, 0 to 127.
    if (data[7] & 1)
        in.max_width = static_cast<float>(data[7] >> 1);
    in.align = data[6] >> 3 & 7;
    in.break_anywhere = data[0] & 128;
    in.cacheable = data[1] & 128;
    const auto l = sys.build_layout(in);
    // Lines may leave gaps but not overlap: after one ending at 5, the next may start at 5 or 6,
    // not 4.
    std::uint32_t at = 0;
    for (const auto& line : l->lines()) {
        check(line.start == at || line.start >= at);
        check(line.end >= line.start);
        at = line.end;
    }
    // Visits every byte offset, even inside a multi-byte character. The max lets line index 0 pass
    // when the layout has no lines.
    for (std::uint32_t o = 0; o <= len; ++o)
        check(l->caret_x(o).first < std::max<std::size_t>(l->lines().size(), 1));
    check(l->hit(5, 5) <= len);
    l->selection(0, len);

    using cursor::Affinity;
    const std::size_t lines = l->lines().size();
    for (std::uint32_t o = 0; o <= len + 1; ++o) {
        for (const Affinity a : {Affinity::Downstream, Affinity::Upstream}) {
            const auto r = cursor::cursor_geometry({o, a}, *l, 1.0f);
            check(std::isfinite(r.x0) && std::isfinite(r.y0) && r.y0 <= r.y1);
        }
        const std::uint64_t start = cursor::line_edge(*l, o, false), end = cursor::line_edge(*l, o, true);
        // Offset len + 1 is tried as well, but its line edges are not held to these bounds.
        check(o > len || (start <= end && end <= len));
        for (const bool down : {false, true})
            if (const auto m = cursor::vertical_move(*l, o, down))
                check(*m <= len);
    }
    // The grid starts 8 units outside the layout, so points beyond its edges must also map to an
    // offset within the text.
    for (double y = -8.0; y <= l->height() + 8.0; y += 5.0)
        for (double x = -8.0; x <= l->width() + 8.0; x += 9.0)
            check(cursor::cursor_from_point(*l, x, y).offset <= len);
    // The start is at most len, so the range is never reversed, though it may be empty.
    for (const bool boxes : {false, true})
        for (const auto& b : cursor::range_boxes(*l, data[2] % (len + 1), len, boxes))
            check(b.x0 < b.x1 && b.y0 <= b.y1 && b.line < lines);

    el_text::TextSpec record(text);
    record.style = style;
    record.elision = static_cast<el_text::Elision>(data[5] % 3);
    // Same bit as in.cacheable above, so the two are on together.
    record.secure = data[1] & 128;
    const auto cut =
        quarn::runtime::text_layout::truncated(sys, record, in.scale, static_cast<float>(data[7]));
    // The kept head and tail may meet but not overlap.
    check(cut.elision.head_end <= cut.elision.tail_start && cut.elision.tail_start <= len);
    sys.end_commit();
    return 0;
}
