#pragma once
// The check the Mochi reader targets share: an export read the ordinary way, which hands each
// card over as soon as it is read, must be the export converted from the whole value tree,
// and an error must be the same error.

#include <cstdlib>
#include <string_view>

#include "base/utf8.hpp"
#include "core/import/mochi/read.hpp"

namespace fuzz_mochi {

template <class Parse>
void check_against_whole_tree(std::string_view bytes, std::string_view path, Parse parse) {
    namespace mochi = kestrin_core::import::mochi;
    const auto read = mochi::read_bytes(bytes, path);
    // Archives and text that isn't UTF-8 never reach the readers.
    if (bytes.starts_with("PK") || !base::utf8::is_valid(bytes))
        return;
    auto root = parse(bytes);
    if (!root.ok()) {
        if (read.ok() || !(read.error() == root.error()))
            std::abort();
        return;
    }
    const auto whole = mochi::convert(*root, 0);
    if (read.ok() != whole.ok())
        std::abort();
    if (read.ok() ? !(*read == *whole) : !(read.error() == whole.error()))
        std::abort();
}

} // namespace fuzz_mochi
