#pragma once
// The characters HTML's tokenizer separates with: tab, line feed, form feed, carriage return
// and space (a vertical tab is not among them). CSS declarations split at the same ones.

namespace quarn::html {

constexpr bool is_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

} // namespace quarn::html
