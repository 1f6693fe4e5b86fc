#include <gtest/gtest.h>

#include "quarn/kit/syntax/tests/scan/spans_text.hpp"

namespace quarn_kit::syntax::scan {
namespace {

using testing::scanned;

struct Case {
    Language language;
    std::string_view code;
    std::string_view spans;
};

void check(std::initializer_list<Case> cases) {
    for (const Case& c : cases)
        EXPECT_EQ(scanned(c.language, c.code), c.spans) << language_name(c.language) << ": " << c.code;
}

TEST(CLikeScanner, Rust) {
    check({
        {Language::Rust, "fn main() { println!(\"hi\"); }",
         R"(Keyword "fn" Function "main" Punctuation "() {" Function "println!" Punctuation "(" String ""hi"" Punctuation "); }")"},
    });
}

} // namespace
} // namespace quarn_kit::syntax::scan
