#pragma once
// Every keyword table of the scanners, as constant text slices searched linearly.

#include <span>
#include <string_view>

namespace quarn_kit::syntax::scan::keywords {

using Table = std::span<const std::string_view>;

extern const Table JAVASCRIPT;
extern const Table JAVASCRIPT_LITERALS;
extern const Table TYPESCRIPT; // searched after the JavaScript keywords
extern const Table TYPESCRIPT_TYPES;
extern const Table JSON_LITERALS;
extern const Table RUST;
extern const Table RUST_TYPES;
extern const Table RUST_LITERALS;
extern const Table SWIFT;
extern const Table SWIFT_LITERALS;
extern const Table GO;
extern const Table GO_TYPES;
extern const Table GO_LITERALS;
extern const Table SQL;       // lower case, compared ignoring ASCII case
extern const Table SQL_TYPES; // lower case, compared ignoring ASCII case
extern const Table SHELL;
extern const Table PYTHON;
extern const Table PYTHON_TYPES;

} // namespace quarn_kit::syntax::scan::keywords
