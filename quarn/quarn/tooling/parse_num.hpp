#pragma once
// Numbers typed on the command line or in mark texts: Unicode white space trimmed, then the
// whole text read as a decimal float (exponents, "inf" and "nan" included, a leading '+' too).

#include <optional>
#include <string_view>

namespace quarn::tooling::parse_num {

std::string_view trim(std::string_view text);
// The whole text, untrimmed, as a number; none when any of it is left over.
std::optional<double> f64(std::string_view text);
std::optional<float> f32(std::string_view text);

} // namespace quarn::tooling::parse_num
