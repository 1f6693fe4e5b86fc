// The highlighter's scanners over arbitrary bytes: the first byte picks the language, the rest
// is the code. Any broken span rule stops the run.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quarn/kit/syntax/tests/scan/invariants.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    using quarn_kit::syntax::Language;
    auto language = static_cast<Language>(data[0] % 14);
    std::string_view code(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string broken = quarn_kit::syntax::scan::testing::check_invariants(language, code);
    if (!broken.empty()) {
        std::fprintf(stderr, "highlight_scan: %s (language %d)\n", broken.c_str(), data[0] % 14);
        std::abort();
    }
    return 0;
}
