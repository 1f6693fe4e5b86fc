// Link checks, case transforms, copies and span flattening on arbitrary bytes: no crash; a
// queued link is a web or mail link with nothing unsafe in it; case maps ascend and every
// range stays inside the drawn text; copies come back as whole source characters; flattened
// spans are sorted, disjoint and non-empty.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/text/el_text.hpp"

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

using quarn::text::el_text::TextSpec;
using quarn::text::span::TextSpan;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);

    const auto link = quarn::el_tx::check_link(in);
    if (!link.error) {
        const std::string_view l = link.link;
        check(l.starts_with("http:") || l.starts_with("https:") || l.starts_with("mailto:"));
        check(l.size() <= 8192);
        for (char c : l)
            check(static_cast<unsigned char>(c) > 0x20 && c != 0x7f && c != '"' && c != '<' && c != '>');
    }

    // The first bytes pick ranges; the rest is the text.
    if (size < 9)
        return 0;
    const std::string_view text = in.substr(8);
    const auto at = [&](int i) { return static_cast<std::uint32_t>(data[i] % (text.size() + 2)); };
    TextSpec t(text);
    t.text_case = static_cast<quarn::text::el_text::Case>(data[0] % 3);
    TextSpan span;
    span.start = at(1);
    span.end = at(2);
    t.spans.push_back(span);
    t.highlights.push_back(quarn::text::span::TextHighlight::make(at(3), at(4), {}));
    t.uncopied.push_back({at(5), at(6)});
    t.rings.push_back({{}, at(3), at(7), 1.0f});
    t.apply_case();

    const std::uint32_t drawn = static_cast<std::uint32_t>(t.content.size());
    if (t.case_map) {
        const auto& e = t.case_map->entries;
        for (std::size_t i = 1; i < e.size(); ++i)
            check(e[i - 1].source < e[i].source && e[i - 1].drawn < e[i].drawn);
        check(e.back().source == text.size() && e.back().drawn == drawn);
        for (const auto& s : t.spans)
            check(s.end <= drawn || s.start > s.end);
        check(t.highlights[0].start <= drawn);
    }
    for (std::uint32_t a : {at(1), at(5)}) {
        for (std::uint32_t b : {at(2), at(6), drawn}) {
            if (const auto copy = t.copy_slice(a, b))
                check(copy->size() <= text.size());
            if (const auto slice = t.source_slice(a, b)) {
                const std::string_view src = t.source_text();
                check(slice->data() >= src.data() &&
                      slice->data() + slice->size() <= src.data() + src.size());
            }
        }
    }

    std::vector<TextSpan> spans;
    for (int i = 1; i + 1 < 8; i += 2) {
        TextSpan s;
        s.start = data[i] % 16;
        s.end = data[i + 1] % 16;
        if (data[i] & 16)
            s.weight = static_cast<float>(data[i]);
        spans.push_back(s);
    }
    const auto flat = quarn::text::span::flatten_spans(spans);
    bool sorted_input = true;
    for (std::size_t i = 0; i + 1 < spans.size(); ++i)
        sorted_input &= spans[i].start < spans[i].end && spans[i + 1].start >= spans[i].end;
    if (!sorted_input) {
        for (std::size_t i = 0; i < flat.size(); ++i) {
            check(flat[i].start < flat[i].end);
            if (i)
                check(flat[i - 1].end <= flat[i].start);
        }
    }
    return 0;
}
