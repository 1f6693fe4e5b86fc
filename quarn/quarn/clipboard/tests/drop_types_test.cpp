// What a drop target takes, in its order of preference.

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "quarn/quarn/clipboard/drop_types.hpp"

namespace drop_types_test {

// Compares the whole list in order, so adding, removing or moving a type fails here. The URI list
// stands before the GNOME form and PNG before TIFF, the same preferences a paste follows when it
// picks its targets.
TEST(DropTypes, FilesFirstThenTheImageTable) {
    const std::vector<std::string_view> want = {"text/uri-list", "x-special/gnome-copied-files",
                                                "image/png",     "image/jpeg",
                                                "image/gif",     "image/webp",
                                                "image/heic",    "image/tiff"};
    EXPECT_EQ(std::vector<std::string_view>(quarn::clipboard::DROP_TYPES.begin(),
                                            quarn::clipboard::DROP_TYPES.end()),
              want);
}

} // namespace drop_types_test
