/*
 * Turns a byte offset into the caret, word or line range around it. The offset is first capped to
 * the text and moved back to a character start. Lines are then found by searching for line feeds,
 * and words by walking ICU's word boundaries with an iterator kept per thread.
 */
#include "quarn/quarn/runtime/selectable/unit_at.hpp"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>
#include <ostream>

#include "base/check.hpp"

namespace quarn::runtime::selectable {

std::ostream& operator<<(std::ostream& out, SelectUnit unit) {
    switch (unit) {
    case SelectUnit::Caret:
        return out << "caret";
    case SelectUnit::Word:
        return out << "word";
    case SelectUnit::Line:
        return out << "line";
    }
    // Reached by a value outside the named units, which prints as its number.
    return out << "select unit " << int(unit);
}

namespace {

// In UTF-8 every byte of a character after its first has 10 as its top two bits.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

std::size_t char_start(std::string_view s, std::size_t i) {
    // An index equal to the size is left alone: the end is a boundary and has no byte to read.
    while (i > 0 && i < s.size() && continuation(s[i]))
        --i;
    return i;
}

// The start of the character before the one at `i`.
std::size_t previous_char(std::string_view s, std::size_t i) { return i == 0 ? 0 : char_start(s, i - 1); }

struct BreakCloser {
    void operator()(UBreakIterator* b) const { ubrk_close(b); }
};

// One word-break iterator per thread, pointed at each text in turn.
UBreakIterator* word_breaks() {
    // An iterator carries its text and position, so threads cannot share one; keeping it saves
    // opening the rules on each press.
    thread_local std::unique_ptr<UBreakIterator, BreakCloser> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        UBreakIterator* b = ubrk_open(UBRK_WORD, "", nullptr, 0, &status);
        KESTRIN_ASSERT(U_SUCCESS(status) && b, "the word-break rules are available");
        return std::unique_ptr<UBreakIterator, BreakCloser>(b);
    }();
    return it.get();
}

std::pair<std::size_t, std::size_t> word_at(std::string_view text, std::size_t p) {
    UErrorCode status = U_ZERO_ERROR;
    UText ut = UTEXT_INITIALIZER;
    // Over UTF-8 text ICU reports boundaries as byte offsets, so they need no conversion.
    utext_openUTF8(&ut, text.data(), static_cast<int64_t>(text.size()), &status);
    UBreakIterator* b = word_breaks();
    ubrk_setUText(b, &ut, &status);
    // ICU calls do nothing once the status holds a failure, so one check covers both calls above.
    KESTRIN_ASSERT(U_SUCCESS(status), "word segmentation of UTF-8 text");
    std::size_t start = static_cast<std::size_t>(ubrk_first(b));
    std::pair<std::size_t, std::size_t> last{0, text.size()};
    // Takes the first segment that ends after p. For "one two" and p = 3, the segment 0-3 ends too
    // early and 3-4 is returned.
    for (int32_t end = ubrk_next(b); end != UBRK_DONE; end = ubrk_next(b)) {
        last = {start, static_cast<std::size_t>(end)};
        if (last.second > p)
            break;
        start = last.second;
    }
    utext_close(&ut);
    return last;
}

} // namespace

std::pair<std::size_t, std::size_t> unit_at(std::string_view text, std::size_t offset, SelectUnit unit) {
    std::size_t c = char_start(text, std::min(offset, text.size()));
    // Without this step a line press at the end of "ab\n" would give the empty range 3 to 3;
    // stepping back to the feed gives 0 to 3.
    if (unit != SelectUnit::Caret && !text.empty() && c == text.size())
        c = previous_char(text, c);
    switch (unit) {
    case SelectUnit::Caret:
        return {c, c};
    case SelectUnit::Line: {
        // The search starts before c so that a feed at c still ends its own line. At 0 the
        // subtraction would wrap and search the whole text.
        const std::size_t before = c == 0 ? std::string_view::npos : text.rfind('\n', c - 1);
        const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
        const std::size_t after = text.find('\n', c);
        return {start, after == std::string_view::npos ? text.size() : after + 1};
    }
    case SelectUnit::Word:
        break;
    }
    if (text.empty())
        return {0, 0};
    std::size_t p = c;
    const char at = text[c];
    if (c > 0 && (at == '\n' || at == '\r') && text[c - 1] != '\n') {
        // A press on a line end belongs to the word that ends the line.
        p = previous_char(text, c);
        // On the feed of "ab\r\ncd", p first lands on the CR at 2 and then moves to "b" at 1. A CR
        // that follows a feed is a blank line and stays.
        if (text[p] == '\r' && !(p > 0 && text[p - 1] == '\n'))
            p = previous_char(text, p);
    }
    return word_at(text, p);
}

} // namespace quarn::runtime::selectable
