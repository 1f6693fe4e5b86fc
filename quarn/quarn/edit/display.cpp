// What an editor shows: the composition spliced over the selection, secret text as bullets,
// and text ranges mapped into that display.

#include <algorithm>

#include "quarn/quarn/edit/html_export.hpp"
#include "quarn/quarn/edit/text_edit.hpp"

namespace quarn::edit {

namespace {

constexpr std::string_view BULLET = "\u2022";
constexpr int CONCEALED_BULLETS = 12;

// Twelve bullets of three UTF-8 bytes each make 36 bytes, whatever the length of the secret.
constexpr std::uint64_t CONCEALED_BYTES = CONCEALED_BULLETS * BULLET.size();

// UTF-8 bytes of the form 10xxxxxx continue a character; counting the other bytes counts
// characters.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// An offset inside a character counts that character, since its first byte lies before the offset:
// in "aé", offset 2 gives 2. Offsets past the end are clamped.
std::uint64_t chars_before(std::string_view t, std::uint64_t offset) {
    const auto end = t.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(offset, t.size()));
    return static_cast<std::uint64_t>(
        std::count_if(t.begin(), end, [](char c) { return !is_continuation(c); }));
}

} // namespace

// In a secure, unrevealed text each character becomes one three-byte bullet, so in "aé" offset 3
// maps to 6. A concealed text maps every offset to the end of its bullets, which gives away
// nothing about the position.
std::uint64_t TextEdit::model_to_display(std::uint64_t offset) const {
    const std::string_view t = text();
    if (secure && !revealed) {
        if (is_concealed())
            return t.empty() ? 0 : CONCEALED_BYTES;
        return BULLET.size() * chars_before(t, offset);
    }
    return std::min<std::uint64_t>(offset, t.size());
}

std::uint64_t TextEdit::display_to_model(std::uint64_t offset) const {
    const std::string_view t = text();
    if (secure && !revealed) {
        if (is_concealed())
            return t.size();
        // The byte after offset / 3 characters.
        std::uint64_t wanted = offset / BULLET.size();
        // Walks character starts until the wanted count is used up. In "aéb", display offset 6
        // means two characters, and the walk stops at byte 3, where b begins. An offset beyond the
        // last bullet gives the end of the text.
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (is_continuation(t[i]))
                continue;
            if (wanted == 0)
                return i;
            --wanted;
        }
        return t.size();
    }
    return std::min<std::uint64_t>(offset, t.size());
}

std::pair<std::uint64_t, std::uint64_t> TextEdit::display_selection_range(std::uint64_t a,
                                                                          std::uint64_t f) const {
    const std::uint64_t n = text().size();
    // A concealed selection is all or nothing, so its extent doesn't hint at the real text. The
    // other branches keep the order of the two ends, so a backward selection stays backward.
    if (is_concealed()) {
        if (a == f || n == 0)
            return {0, 0};
        return {0, CONCEALED_BYTES};
    }
    if (secure && !revealed)
        return {model_to_display(a), model_to_display(f)};
    return {std::min(a, n), std::min(f, n)};
}

void TextEdit::conceal() {
    if (!secure)
        return;
    revealed = false;
    const model::DisplayText shown = display();
    set_text(shown.text.view());
}

std::optional<base::SecretString> TextEdit::selected_html() const {
    const auto [s, e] = range();
    if (s == e || secure)
        return std::nullopt;
    // This method is const, so the invariants are synced on a copy. The range is read again
    // afterwards because syncing may change it, even to empty.
    TextEdit copy = *this;
    copy.sync_invariants();
    const auto [cs, ce] = copy.range();
    if (cs == ce)
        return std::nullopt;
    return html_export::write_html(copy, cs, ce);
}

model::DisplayText TextEdit::display() const {
    model::DisplayText out;
    const std::string_view t = text();
    // The secure case returns before the composition is looked at, so a secure editor never shows
    // one, revealed or not.
    if (secure) {
        if (revealed) {
            out.text.assign(t);
            return out;
        }
        // A concealed secret does not even tell its length.
        const std::size_t n = is_concealed()
                                  ? (t.empty() ? 0 : CONCEALED_BULLETS)
                                  : static_cast<std::size_t>(std::count_if(
                                        t.begin(), t.end(), [](char c) { return !is_continuation(c); }));
        out.text.reserve(n * BULLET.size());
        for (std::size_t i = 0; i < n; ++i)
            out.text.append(BULLET);
        return out;
    }
    if (!preedit) {
        out.text.assign(t);
        return out;
    }
    const auto [s, e] = range();
    const std::string_view composed = preedit->text.view();
    // The composition replaces the selection. With "hello", selection 1 to 3 and composition
    // "XYZ", the size is 5 − 2 + 3 = 6, the text "hXYZlo" and the preedit range 1 to 4.
    out.text.reserve(t.size() - (e - s) + composed.size());
    out.text.append(t.substr(0, s));
    out.text.append(composed);
    out.text.append(t.substr(e));
    out.preedit = std::pair{s, s + composed.size()};
    return out;
}

// Maps a range of the text to where it appears once the composition has replaced the selection, as
// none, one or two pieces. An unrevealed secret gives none.
std::vector<std::pair<std::uint32_t, std::uint32_t>> TextEdit::display_ranges(std::uint64_t start,
                                                                              std::uint64_t end) const {
    using Range = std::pair<std::uint32_t, std::uint32_t>;
    if (secure && !revealed)
        return {};
    start = snap(start);
    end = snap(end);
    // Checked after snapping, since that settles the final bounds.
    if (start >= end || end == 0)
        return {};
    const auto u32 = [](std::uint64_t x) { return static_cast<std::uint32_t>(x); };
    // A secure editor shows no composition, so its ranges never move.
    if (!preedit || secure)
        return {Range{u32(start), u32(end)}};
    const auto [s0, s1] = range();
    const std::uint64_t d = preedit->text.size();
    if (end <= s0)
        return {Range{u32(start), u32(end)}};
    // Text after the selection moves by the difference in length. With selection 1 to 3 and a
    // three-byte composition, 3 to 5 becomes 4 to 6. Adding d before subtracting keeps the
    // unsigned arithmetic from dipping below zero.
    if (start >= s1)
        return {Range{u32(start + d - (s1 - s0)), u32(end + d - (s1 - s0))}};
    // The range overlaps the replaced text, so only the parts outside the selection survive. With
    // the same numbers, 0 to 5 gives 0 to 1 and 4 to 6; a range wholly inside the selection gives
    // nothing.
    std::vector<Range> out;
    if (start < s0)
        out.push_back({u32(start), u32(s0)});
    if (end > s1)
        out.push_back({u32(s0 + d), u32(end + d - (s1 - s0))});
    return out;
}

} // namespace quarn::edit
