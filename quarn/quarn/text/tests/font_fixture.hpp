#pragma once
// The fonts the text tests keep beside them (tests/fixtures), each made for one case.

#include <string>

namespace quarn::text::test {

inline std::string fixture(const std::string& name) { return std::string(QUARN_TEXT_FIXTURES) + "/" + name; }

} // namespace quarn::text::test
