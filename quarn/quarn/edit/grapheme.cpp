#include "quarn/quarn/edit/grapheme.hpp"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include "base/check.hpp"

namespace quarn::edit {

namespace {

bool ascii(char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; }

// One character iterator per thread: making one reads ICU's rule data, far slower than a step.
icu::BreakIterator& clusters() {
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        KESTRIN_ASSERT(U_SUCCESS(status) && made, "ICU has no grapheme cluster rules");
        return made;
    }();
    return *it;
}

// Sets the iterator over the UTF-8 text without copying it.
struct Over {
    UText text = UTEXT_INITIALIZER;
    explicit Over(std::string_view s) {
        UErrorCode status = U_ZERO_ERROR;
        utext_openUTF8(&text, s.data(), static_cast<std::int64_t>(s.size()), &status);
        KESTRIN_ASSERT(U_SUCCESS(status), "utext_openUTF8 failed");
        status = U_ZERO_ERROR;
        clusters().setText(&text, status);
        KESTRIN_ASSERT(U_SUCCESS(status), "grapheme iterator refused its text");
    }
    ~Over() { utext_close(&text); }
    Over(const Over&) = delete;
    Over& operator=(const Over&) = delete;
};

} // namespace

std::uint64_t next_grapheme_boundary(std::string_view text, std::uint64_t offset) {
    const std::uint64_t n = text.size();
    if (offset >= n)
        return n;
    // Two ASCII characters never join, save CR LF: most steps need no segmentation at all.
    if (ascii(text[offset]) && (offset + 1 == n || ascii(text[offset + 1]))) {
        if (text[offset] == '\r' && offset + 1 < n && text[offset + 1] == '\n')
            return offset + 2;
        return offset + 1;
    }
    Over over(text);
    const std::int32_t next = clusters().following(static_cast<std::int32_t>(offset));
    return next == icu::BreakIterator::DONE ? n : static_cast<std::uint64_t>(next);
}

std::uint64_t prev_grapheme_boundary(std::string_view text, std::uint64_t offset) {
    if (offset > text.size())
        offset = text.size();
    if (offset == 0)
        return 0;
    // The character before and the one before it ASCII: they can't be parts of one cluster
    // unless they are CR LF.
    const char before = text[offset - 1];
    if (ascii(before) && (offset == 1 || ascii(text[offset - 2]))) {
        if (before == '\n' && offset >= 2 && text[offset - 2] == '\r')
            return offset - 2;
        return offset - 1;
    }
    Over over(text);
    const std::int32_t prev = clusters().preceding(static_cast<std::int32_t>(offset));
    return prev == icu::BreakIterator::DONE ? 0 : static_cast<std::uint64_t>(prev);
}

} // namespace quarn::edit
