#pragma once
// The drag types a window's drop target takes, in the order it prefers them: local files as a
// URI list, then as the file managers' copied-files list, then image data by the drop table.

#include <array>
#include <string_view>

#include "quarn/quarn/clipboard/drop_items.hpp"
#include "quarn/quarn/clipboard/targets.hpp"

namespace quarn::clipboard {

inline constexpr std::array<std::string_view, 2 + std::size(drop_items::IMAGE_TYPES)> DROP_TYPES = [] {
    std::array<std::string_view, 2 + std::size(drop_items::IMAGE_TYPES)> types{targets::URI_LIST,
                                                                               targets::GNOME_FILES};
    for (std::size_t i = 0; i < std::size(drop_items::IMAGE_TYPES); ++i)
        types[2 + i] = drop_items::IMAGE_TYPES[i].target;
    return types;
}();

} // namespace quarn::clipboard
