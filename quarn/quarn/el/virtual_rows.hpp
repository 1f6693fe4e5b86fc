#pragma once
// The row source of a virtual list: how many rows, each row's key, and each row's element.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quarn::el {

struct El;

struct VirtualRows {
    std::size_t count = 0;
    std::function<std::string(std::size_t)> key;
    std::function<El(std::size_t)> build;
    // Stands for the keys: while it stays the same, the keys are taken as unchanged without
    // asking for them.
    std::optional<std::uint64_t> version;
};

} // namespace quarn::el
