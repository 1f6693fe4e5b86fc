// The code ranges of the objects that hold given addresses.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "quarn/quarn/window/code_ranges.hpp"

namespace code_ranges_test {

using quarn::window::CodeRange;
using quarn::window::text_segment_ranges;

int in_this_program(int x) { return x + 1; }

TEST(CodeRanges, OnePerCodeAddressAndNoneForTheStack) {
    // Asked of libc itself: a sanitizer's own qsort would answer a global lookup.
    void* libc = ::dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(libc, nullptr);
    void* in_libc = ::dlsym(libc, "qsort");
    ASSERT_NE(in_libc, nullptr);
    Dl_info where{};
    ASSERT_NE(::dladdr(in_libc, &where), 0);
    ASSERT_NE(std::strstr(where.dli_fname, "libc"), nullptr) << where.dli_fname;
    int on_the_stack = 0;
    const void* const addresses[] = {reinterpret_cast<const void*>(&in_this_program), &on_the_stack, in_libc};

    const std::vector<CodeRange> ranges = text_segment_ranges(addresses);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_TRUE(ranges[0].contains(reinterpret_cast<std::uintptr_t>(&in_this_program)));
    EXPECT_TRUE(ranges[1].contains(reinterpret_cast<std::uintptr_t>(in_libc)));
    EXPECT_FALSE(ranges[0].contains(reinterpret_cast<std::uintptr_t>(in_libc)));
    EXPECT_FALSE(ranges[1].contains(reinterpret_cast<std::uintptr_t>(&on_the_stack)));
    // A whole segment, not a page around the address.
    EXPECT_GT(ranges[1].end - ranges[1].start, 4096u);
    ::dlclose(libc);
}

} // namespace code_ranges_test
