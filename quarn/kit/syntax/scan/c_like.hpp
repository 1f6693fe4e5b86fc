#pragma once
// The scanner of the brace-and-semicolon languages: JavaScript, TypeScript, TSX, JSON, Rust,
// Swift and Go. The language switches its keyword tables and a few features.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quarn/kit/syntax/language.hpp"
#include "quarn/kit/syntax/scan/sink.hpp"

namespace quarn_kit::syntax::scan::c_like {

// Nested template substitutions and JSX expressions stop being scanned at this depth.
inline constexpr std::uint8_t MAX_DEPTH = 3;
// How far a regular expression or a type-parameter list is looked for.
inline constexpr std::size_t LOOK_AHEAD = 512;

void scan(Language language, std::string_view text, std::size_t from, std::size_t to, SpanSink& sink,
          std::uint8_t depth);

// A JSX expression container from the "{" at `open_at`; returns the offset after its "}".
std::size_t scan_brace_expr(std::string_view text, std::size_t open_at, std::size_t to, Language language,
                            SpanSink& sink, std::uint8_t depth);

// Whether the "<" at `lt_at` opens a type-parameter list rather than a JSX element.
bool is_type_params(std::string_view text, std::size_t lt_at, std::size_t to);

// Whether the line starting at `from` begins like program code, so an unterminated JSX element
// hands the following lines back to the normal scanner.
bool line_starts_code(std::string_view text, std::size_t from, std::size_t to);

// `line_starts_code` for the line after each line feed of one pass. A run of blank lines asks
// the same question again and again; the answer is remembered per run so the pass stays linear.
class CodeLineProbe {
  public:
    bool after_line_feed(std::string_view text, std::size_t lf_at, std::size_t to);

  private:
    std::size_t run_end_ = 0; // first non-whitespace offset of the last run looked at
    std::size_t run_start_ = 1;
    bool answer_ = false;
};

} // namespace quarn_kit::syntax::scan::c_like
