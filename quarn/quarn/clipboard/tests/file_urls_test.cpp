// URI lists from the clipboard and drops read as local paths.

#include <gtest/gtest.h>

#include "quarn/quarn/clipboard/file_urls.hpp"

namespace file_urls_test {

using quarn::clipboard::collect_file_urls;
using quarn::clipboard::file_path;

// The sample gives three paths from six lines. The comment line, the web address and the blank
// line add nothing, and "%C3%A9" decodes to the two UTF-8 bytes of "é".
TEST(FileUrls, AUriListGivesItsLocalFilesInOrder) {
    const std::string list = "# dragged from the file manager\r\n"
                             "file:///home/ana/notes.md\r\n"
                             "https://example.com/cat.png\r\n"
                             "file:///home/ana/Deck%20one/caf%C3%A9.png\r\n"
                             "\r\n"
                             "file://localhost/tmp/x\n";
    // The last entry ends in a bare LF where the others end in CRLF, and its "localhost" is
    // dropped from the path.
    EXPECT_EQ(collect_file_urls(list),
              (std::vector<std::string>{"/home/ana/notes.md", "/home/ana/Deck one/café.png", "/tmp/x"}));
    EXPECT_TRUE(collect_file_urls("").empty());
    EXPECT_TRUE(collect_file_urls("# only a comment").empty());
}

TEST(FileUrls, OnlyLocalPathsComeOut) {
    struct Case {
        const char* url;
        std::optional<std::string> path;
    };
    // Scheme and host match in any letter case, but the host must match whole, so "localhostile"
    // is refused. Escapes are decoded without tidying the path: "/%2Fetc" comes out as "//etc". A
    // broken escape or an encoded NUL refuses the whole URL.
    const Case cases[] = {
        {"file:///a/b", "/a/b"},
        {"FILE:///a", "/a"},
        {"file:/a", "/a"},
        {"file://localhost/a", "/a"},
        {"file://LOCALHOST/a", "/a"},
        {"file://server/share/a", std::nullopt},
        {"file://localhostile/a", std::nullopt},
        {"file://", std::nullopt},
        {"file:relative", std::nullopt},
        {"http:///a", std::nullopt},
        {"file:///a%2", std::nullopt},
        {"file:///a%zz", std::nullopt},
        {"file:///a%00b", std::nullopt},
        {"file:///%2Fetc", "//etc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(file_path(c.url), c.path) << c.url;
}

} // namespace file_urls_test
