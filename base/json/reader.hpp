#pragma once
// The text cursor under json::parse and json::Decoder: tokens, strings and numbers, and the
// reader's messages with the position where reading stopped. Most code wants read.hpp or
// decode.hpp instead.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace base::json {

// Nesting allowed in a text, counting every array and object, the outermost included.
inline constexpr int MAX_DEPTH = 127;

// What the reader met where it stopped.
enum class Syntax : std::uint8_t {
    EofList,
    EofObject,
    EofString,
    EofValue,
    ExpectedColon,
    ExpectedListCommaOrEnd,
    ExpectedObjectCommaOrEnd,
    ExpectedIdent,
    ExpectedValue,
    KeyMustBeString,
    InvalidEscape,
    InvalidNumber,
    NumberOutOfRange,
    InvalidUnicodeCodePoint,
    ControlCharacter,
    LoneLeadingSurrogate,
    UnexpectedEndOfHexEscape,
    TrailingComma,
    TrailingCharacters,
    RecursionLimit,
};

std::string_view message(Syntax s);

// A number as the text spells it: an integer without fraction or exponent is u64 when
// non-negative, i64 when negative; anything else (-0, a fraction, an exponent, an integer
// beyond 64 bits) is f64.
struct Number {
    enum class Kind : std::uint8_t { U64, I64, F64 };
    Kind kind = Kind::U64;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double d = 0;
};

class Reader {
  public:
    explicit Reader(std::string_view text) : p_(text.data()), n_(text.size()) {}

    // Skips white space; the next byte, not taken, or -1 at the end.
    int peek_token() {
        while (i_ < n_) {
            unsigned char c = static_cast<unsigned char>(p_[i_]);
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r')
                return c;
            ++i_;
        }
        return -1;
    }
    int peek() const { return i_ < n_ ? static_cast<unsigned char>(p_[i_]) : -1; }
    void eat() { ++i_; }
    std::size_t offset() const { return i_; }

    // An error at the last byte taken, or at the next byte (the one peeked).
    Error error(Syntax s);
    Error peek_error(Syntax s);
    // `message` followed by the position of the last byte taken.
    Error at_position(std::string message);
    // Appends the position of the last byte taken to a message that has none yet.
    Error place(Error e);
    // Whether `e` is the failure this reader made last, which carries its position. A
    // failure made here and dropped by the caller does not count for a later one.
    bool placed(const Error& e) const { return !last_placed_.empty() && e.message == last_placed_; }

    // The rest of `true`, `false` or `null` after its first letter.
    Result<void> ident(std::string_view rest);
    // A number; for a negative one the minus sign has been taken. Without `convert` only its
    // syntax is checked (a skipped value may hold any magnitude) and the value is left 0.
    Result<Number> number(bool positive, bool convert = true);
    // A string after its opening quote: a view of the text, or of `scratch` when escapes
    // had to be decoded.
    Result<std::string_view> string(std::string& scratch);

    // Opening an array or object (not yet taken); fails past the nesting limit.
    Result<void> enter() {
        if (--depth_left_ == 0)
            return peek_error(Syntax::RecursionLimit);
        return {};
    }
    void leave() { ++depth_left_; }

    // Expects only white space before the end of the text.
    Result<void> end();

  private:
    Error error_at(Syntax s, std::size_t index);
    std::string position_suffix(std::size_t index) const;
    Result<std::uint16_t> hex_escape();
    Result<double> parse_float(std::size_t start, bool positive, bool zero_significand);
    bool convert_ = true;
    Result<double> exponent(std::size_t start, bool positive, bool zero_significand);
    Result<double> decimal(std::size_t start, bool positive, bool zero_significand);

    const char* p_;
    std::size_t n_;
    std::size_t i_ = 0;
    int depth_left_ = MAX_DEPTH + 1;
    std::string last_placed_;
};

} // namespace base::json
