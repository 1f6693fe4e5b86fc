/*
 * Scans JSON tokens from one text through a single cursor, i_, the count of bytes taken so far,
 * and words failures with the line and column where reading stopped. number() gathers integers
 * itself and hands fractions, exponents and oversized integers to parse_float, decimal and
 * exponent, which convert the text from `start` to the cursor. string() returns a view of the text
 * and turns to the caller's scratch buffer only once an escape appears. Since error positions come
 * from i_, whether a byte is taken before or after it is tested decides the column reported.
 */
#include "base/json/reader.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/hex.hpp"
#include "base/result.hpp"
#include "base/utf8.hpp"

namespace base::json {

namespace {

// Byte classes inside a string.
enum : std::uint8_t { Plain = 0, Quote, Backslash, Control, High };

// Entries not set below stay 0, which is Plain, so Plain must remain the zero class.
constexpr std::array<std::uint8_t, 256> STRING_CLASS = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 0x20; ++c)
        t[c] = Control;
    for (int c = 0x80; c < 0x100; ++c)
        t[c] = High;
    t['"'] = Quote;
    t['\\'] = Backslash;
    return t;
}();

// Whether all eight bytes of `w` are plain: ASCII, no control character, quote or backslash.
inline bool plain8(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    // Works on each byte in parallel: one below 0x20 borrows and sets its high bit (0x1F - 0x20
    // gives 0xFF), and `& ~w` drops bytes whose high bit was set already. A borrow can spill into
    // the next byte, but only out of a byte that matched, so the overall yes or no stays exact.
    std::uint64_t below = (w - ones * 0x20) & ~w;
    // The XOR turns a quote into a zero byte, and (q - ones) & ~q then sets the high bit of a zero
    // byte. `b` does the same for the backslash.
    std::uint64_t q = w ^ (ones * '"');
    std::uint64_t b = w ^ (ones * '\\');
    return ((below | ((q - ones) & ~q) | ((b - ones) & ~b) | w) & highs) == 0;
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Length of the well-formed UTF-8 sequence at the start of `rest` (lead byte >= 0x80), or 0
// when it is not one.
std::size_t utf8_sequence(std::string_view rest) {
    std::size_t len = utf8::sequence_length(static_cast<unsigned char>(rest[0]));
    // The length is compared with what is left before substr is judged, so a sequence cut off by
    // the end of the text counts as malformed.
    return len > 1 && len <= rest.size() && utf8::is_valid(rest.substr(0, len)) ? len : 0;
}

// The decimal magnitude of the first nonzero digit of a number's digits and point, read up
// to its exponent or `end`: 2 for "123.4", -3 for "0.0012". Tells a tiny number that reads as
// zero from a huge one out of range.
std::int64_t leading_magnitude(const char* q, const char* end) {
    std::int64_t int_digits = 0, first_nonzero = -1, k = 0;
    bool in_fraction = false;
    for (; q != end && *q != 'e' && *q != 'E'; ++q) {
        if (*q == '.') {
            in_fraction = true;
            // The point takes no digit index, so `k` counts digits straight across it.
            continue;
        }
        if (!in_fraction)
            ++int_digits;
        if (first_nonzero < 0 && *q != '0')
            first_nonzero = k;
        ++k;
    }
    // For "0.0012" there is one integer digit and the first nonzero digit has index 3, giving 1 -
    // 3 - 1 = -3. With zeros only, first_nonzero is still -1 and the result means nothing, so
    // exponent() deals with a zero significand before asking.
    return int_digits - first_nonzero - 1;
}

} // namespace

std::string_view message(Syntax s) {
    switch (s) {
    case Syntax::EofList:
        return "EOF while parsing a list";
    case Syntax::EofObject:
        return "EOF while parsing an object";
    case Syntax::EofString:
        return "EOF while parsing a string";
    case Syntax::EofValue:
        return "EOF while parsing a value";
    case Syntax::ExpectedColon:
        return "expected `:`";
    case Syntax::ExpectedListCommaOrEnd:
        return "expected `,` or `]`";
    case Syntax::ExpectedObjectCommaOrEnd:
        return "expected `,` or `}`";
    case Syntax::ExpectedIdent:
        return "expected ident";
    case Syntax::ExpectedValue:
        return "expected value";
    case Syntax::KeyMustBeString:
        return "key must be a string";
    case Syntax::InvalidEscape:
        return "invalid escape";
    case Syntax::InvalidNumber:
        return "invalid number";
    case Syntax::NumberOutOfRange:
        return "number out of range";
    case Syntax::InvalidUnicodeCodePoint:
        return "invalid unicode code point";
    case Syntax::ControlCharacter:
        return "control character (\\u0000-\\u001F) found while parsing a string";
    case Syntax::LoneLeadingSurrogate:
        return "lone leading surrogate in hex escape";
    case Syntax::UnexpectedEndOfHexEscape:
        return "unexpected end of hex escape";
    case Syntax::TrailingComma:
        return "trailing comma";
    case Syntax::TrailingCharacters:
        return "trailing characters";
    case Syntax::RecursionLimit:
        return "recursion limit exceeded";
    }
    // Reached only by a value outside the enumeration, as the switch covers every enumerator.
    return "invalid JSON";
}

// Line counted from 1; column in bytes, that of the byte before `index` (0 at a line's start).
std::string Reader::position_suffix(std::size_t index) const {
    std::size_t start_of_line = 0;
    std::size_t line = 1;
    for (std::size_t k = 0; k < index; ++k) {
        if (p_[k] == '\n') {
            ++line;
            start_of_line = k + 1;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(index - start_of_line);
}

Error Reader::error_at(Syntax s, std::size_t index) {
    // The finished message is remembered because placed() recognises this reader's own failure by
    // comparing texts.
    last_placed_ = std::string(message(s)) + position_suffix(index);
    return Error::from_json_error(last_placed_);
}

Error Reader::error(Syntax s) { return error_at(s, i_); }

// One past the cursor is the column of the peeked byte; at the end of the text there is none, so
// the last byte's column is used.
Error Reader::peek_error(Syntax s) { return error_at(s, i_ < n_ ? i_ + 1 : n_); }

Error Reader::at_position(std::string message) {
    last_placed_ = std::move(message) + position_suffix(i_);
    return Error::from_json_error(last_placed_);
}

Error Reader::place(Error e) {
    // An error that already carries its position passes through unchanged, so nested callers can
    // each call place() without adding a second suffix.
    if (placed(e))
        return e;
    e.message += position_suffix(i_);
    last_placed_ = e.message;
    return e;
}

Result<void> Reader::ident(std::string_view rest) {
    for (char expected : rest) {
        if (i_ >= n_)
            return error(Syntax::EofValue);
        // The byte is taken before it is compared, so the error names the column of the wrong
        // letter: "nulx" fails at column 4.
        if (p_[i_++] != expected)
            return error(Syntax::ExpectedIdent);
    }
    return {};
}

Result<void> Reader::end() {
    if (peek_token() >= 0)
        return peek_error(Syntax::TrailingCharacters);
    return {};
}

// Numbers. Integers are gathered in a u64 on the way; anything that is no plain 64-bit
// integer is converted once, correctly rounded, from its text.

Result<Number> Reader::number(bool positive, bool convert) {
    // Kept in a member so that the float helpers see it; each call sets it afresh.
    convert_ = convert;
    // Marks the first digit, after any minus sign; float conversion rereads the text from here.
    std::size_t start = i_;
    if (i_ >= n_)
        return error(Syntax::EofValue);
    int c = static_cast<unsigned char>(p_[i_++]);
    std::uint64_t significand = 0;
    if (c == '0') {
        // A leading zero must stand alone, so "01" is refused at the 1.
        if (is_digit(peek()))
            return peek_error(Syntax::InvalidNumber);
    } else if (c >= '1' && c <= '9') {
        significand = static_cast<std::uint64_t>(c - '0');
        while (is_digit(peek())) {
            auto digit = static_cast<std::uint64_t>(p_[i_] - '0');
            // Tested before multiplying, so the product cannot wrap. After 1844674407370955161 a 5
            // still fits, making the largest u64, while a 6 lowers the bound to
            // 1844674407370955160 and switches to float.
            if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                // Beyond 64 bits: the number is read as a float.
                while (is_digit(peek()))
                    ++i_;
                Number n;
                n.kind = Number::Kind::F64;
                n.d = TRY(parse_float(start, positive, false));
                return n;
            }
            significand = significand * 10 + digit;
            ++i_;
        }
    } else {
        return error(Syntax::InvalidNumber);
    }
    int next = peek();
    if (next == '.' || next == 'e' || next == 'E') {
        Number n;
        n.kind = Number::Kind::F64;
        // Only the integer digits are known here; decimal() clears the zero flag if the fraction
        // has a nonzero digit.
        n.d = TRY(parse_float(start, positive, significand == 0));
        return n;
    }
    Number n;
    if (positive) {
        n.kind = Number::Kind::U64;
        n.u = significand;
    } else if (significand == 0) {
        // -0 has no integer form.
        n.kind = Number::Kind::F64;
        n.d = -0.0;
    } else if (significand <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
        n.kind = Number::Kind::I64;
        // Negating in unsigned arithmetic avoids signed overflow: 2^63 maps to itself and the cast
        // makes it the smallest i64.
        n.i = static_cast<std::int64_t>(0 - significand);
    } else {
        n.kind = Number::Kind::F64;
        n.d = -static_cast<double>(significand);
    }
    return n;
}

// After the integer digits: an optional fraction and exponent, then the conversion.
Result<double> Reader::parse_float(std::size_t start, bool positive, bool zero_significand) {
    if (peek() == '.')
        return decimal(start, positive, zero_significand);
    if (peek() == 'e' || peek() == 'E')
        return exponent(start, positive, zero_significand);
    // A skipped number is given no double, so its range is not judged.
    if (!convert_)
        return 0.0;

    // The digits are plain decimal text here; from_chars rounds correctly.
    double d = 0;
    auto r = std::from_chars(p_ + start, p_ + i_, d, std::chars_format::general);
    // from_chars reports overflow and underflow with the same code, so the digits decide: a
    // 400-digit integer has magnitude 399 and fails, while a fraction opening with 400 zeros has a
    // negative one and becomes 0.
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small: a tiny number reads as zero, a huge one is an error.
        if (leading_magnitude(p_ + start, p_ + i_) > 0)
            return error(Syntax::NumberOutOfRange);
        d = 0;
    } else if (r.ec != std::errc() || r.ptr != p_ + i_) {
        return error(Syntax::InvalidNumber);
    }
    if (!std::isfinite(d))
        return error(Syntax::NumberOutOfRange);
    // The sign is applied last, since the converted text starts after the minus; a negative number
    // that read as zero thus becomes -0.
    return positive ? d : -d;
}

Result<double> Reader::decimal(std::size_t start, bool positive, bool zero_significand) {
    ++i_; // '.'
    std::size_t digits = 0;
    while (is_digit(peek())) {
        // "0.05" has a zero integer part but is not zero, which matters to exponent() when the
        // power is out of range.
        if (p_[i_] != '0')
            zero_significand = false;
        ++i_;
        ++digits;
    }
    // At least one digit must follow the point: "1." at the end is an unfinished value, "1.x" an
    // invalid number.
    if (digits == 0)
        return peek_error(i_ < n_ ? Syntax::InvalidNumber : Syntax::EofValue);
    if (peek() == 'e' || peek() == 'E')
        return exponent(start, positive, zero_significand);
    return parse_float(start, positive, zero_significand);
}

Result<double> Reader::exponent(std::size_t start, bool positive, bool zero_significand) {
    ++i_; // 'e'
    bool positive_exp = true;
    if (peek() == '+') {
        ++i_;
    } else if (peek() == '-') {
        positive_exp = false;
        ++i_;
    }
    // The text may end after the `e` or after its sign; both count as an unfinished value.
    if (i_ >= n_)
        return error(Syntax::EofValue);
    int c = static_cast<unsigned char>(p_[i_++]);
    if (!is_digit(c))
        return error(Syntax::InvalidNumber);
    std::int64_t exp = c - '0';
    while (is_digit(peek())) {
        exp = exp * 10 + (p_[i_++] - '0');
        // Checked after every digit, so `exp` never exceeds ten times the 32-bit limit plus 9 and
        // cannot overflow its 64 bits.
        if (exp > std::numeric_limits<std::int32_t>::max()) {
            // An exponent beyond 32 bits: infinity is refused, anything else is zero.
            if (convert_ && !zero_significand && positive_exp)
                return error(Syntax::NumberOutOfRange);
            // The remaining exponent digits are taken too, leaving the cursor after the whole
            // number.
            while (is_digit(peek()))
                ++i_;
            return positive ? 0.0 : -0.0;
        }
    }
    if (!convert_)
        return 0.0;
    // The text [start, i_) is now a complete number without its sign.
    double d = 0;
    auto r = std::from_chars(p_ + start, p_ + i_, d, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Zero times any power of ten is zero, and leading_magnitude has no answer for it.
        if (zero_significand)
            return positive ? 0.0 : -0.0;
        // Decide by the magnitude as in parse_float.
        std::int64_t magnitude = leading_magnitude(p_ + start, p_ + i_) + (positive_exp ? exp : -exp);
        if (magnitude > 0)
            return error(Syntax::NumberOutOfRange);
        return positive ? 0.0 : -0.0;
    }
    if (r.ec != std::errc() || r.ptr != p_ + i_)
        return error(Syntax::InvalidNumber);
    if (!std::isfinite(d))
        return error(Syntax::NumberOutOfRange);
    return positive ? d : -d;
}

// Strings

Result<std::uint16_t> Reader::hex_escape() {
    // With fewer than four bytes left the cursor jumps to the end, so the error is placed at the
    // end of the text.
    if (n_ - i_ < 4) {
        i_ = n_;
        return error(Syntax::EofString);
    }
    int v = 0;
    bool ok = true;
    // All four digits are read before a bad one is reported, so the error always stands at the
    // fourth.
    for (int k = 0; k < 4; ++k) {
        int h = hex_digit(p_[i_ + k]);
        ok = ok && h >= 0;
        // The mask turns a -1 into 15, keeping `v` non-negative; `ok` has already noted the
        // failure.
        v = (v << 4) | (h & 0xF);
    }
    i_ += 4;
    if (!ok)
        return error(Syntax::InvalidEscape);
    return static_cast<std::uint16_t>(v);
}

Result<std::string_view> Reader::string(std::string& scratch) {
    scratch.clear();
    // `start` opens the run of bytes not yet copied to scratch. Until the first escape that run is
    // the whole string, which can be returned as a view without copying.
    std::size_t start = i_;
    bool copied = false;
    bool bad_utf8 = false;
    const auto* s = reinterpret_cast<const unsigned char*>(p_);
    for (;;) {
        // Eight bytes at a time while all are plain ASCII.
        while (n_ - i_ >= 8) {
            std::uint64_t w;
            // memcpy reads the word without needing the text to be aligned.
            std::memcpy(&w, s + i_, 8);
            if (!plain8(w))
                break;
            i_ += 8;
        }
        // Finds the exact stopping byte within a rejected block of eight, and covers the last
        // bytes of the text, where no full block remains.
        while (i_ < n_ && STRING_CLASS[s[i_]] == Plain)
            ++i_;
        if (i_ >= n_)
            return error(Syntax::EofString);
        switch (STRING_CLASS[s[i_]]) {
        case Quote: {
            std::string_view text;
            if (!copied) {
                text = std::string_view(p_ + start, i_ - start);
            } else {
                // The run after the last escape is still only in the text and has to be added
                // first. The view returned holds only until scratch changes.
                scratch.append(p_ + start, i_ - start);
                text = scratch;
            }
            // The closing quote is taken before bad UTF-8 is reported, so that error points at the
            // quote.
            ++i_;
            // Invalid UTF-8 is reported once the string is whole, as a bad code point.
            if (bad_utf8)
                return error(Syntax::InvalidUnicodeCodePoint);
            return text;
        }
        case Backslash: {
            // Saves the run before the backslash. For ab\ncd, "ab" is copied here, the newline is
            // appended below, and a new run starts at c.
            scratch.append(p_ + start, i_ - start);
            copied = true;
            ++i_;
            if (i_ >= n_)
                return error(Syntax::EofString);
            char c = p_[i_++];
            switch (c) {
            case '"':
                scratch += '"';
                break;
            case '\\':
                scratch += '\\';
                break;
            case '/':
                scratch += '/';
                break;
            case 'b':
                scratch += '\b';
                break;
            case 'f':
                scratch += '\f';
                break;
            case 'n':
                scratch += '\n';
                break;
            case 'r':
                scratch += '\r';
                break;
            case 't':
                scratch += '\t';
                break;
            case 'u': {
                std::uint32_t cp = TRY(hex_escape());
                // A low surrogate is valid only as the second half of a pair, which is read below,
                // so one met here is refused.
                if (cp >= 0xDC00 && cp <= 0xDFFF)
                    return error(Syntax::LoneLeadingSurrogate);
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    // A high surrogate must be followed at once by an escaped low one.
                    if (i_ >= n_)
                        return error(Syntax::EofString);
                    if (p_[i_++] != '\\')
                        return error(Syntax::UnexpectedEndOfHexEscape);
                    if (i_ >= n_)
                        return error(Syntax::EofString);
                    if (p_[i_++] != 'u')
                        return error(Syntax::UnexpectedEndOfHexEscape);
                    std::uint32_t low = TRY(hex_escape());
                    if (low < 0xDC00 || low > 0xDFFF)
                        return error(Syntax::LoneLeadingSurrogate);
                    // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) +
                    // 0x200 = 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                utf8::append(scratch, cp);
                break;
            }
            default:
                return error(Syntax::InvalidEscape);
            }
            // The next run begins after the escape, so its raw characters are never copied.
            start = i_;
            break;
        }
        case Control:
            // Taken first so that the error points at the control character itself.
            ++i_;
            return error(Syntax::ControlCharacter);
        default: { // high
            std::size_t len = utf8_sequence(std::string_view(p_ + i_, n_ - i_));
            if (len == 0) {
                // Scanning goes on past the bad byte, so a later fault such as a missing closing
                // quote is reported instead of this one.
                bad_utf8 = true;
                ++i_;
            } else {
                // The sequence is stepped over whole and stays part of the current run, so it
                // reaches the result unchanged.
                i_ += len;
            }
            break;
        }
        }
    }
}

} // namespace base::json
