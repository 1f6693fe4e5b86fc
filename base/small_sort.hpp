#pragma once
// Sorting for lists that are usually tiny (a handful of hashes or node indices per call):
// insertion sort up to 20 entries, which beats the general sort there, the general sort
// beyond.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace base {

template <class T>
void sort_small(std::vector<T>& v) {
    if (v.size() > 20) {
        std::sort(v.begin(), v.end());
        return;
    }
    for (std::size_t i = 1; i < v.size(); ++i)
        for (std::size_t j = i; j > 0 && v[j] < v[j - 1]; --j)
            std::swap(v[j - 1], v[j]);
}

} // namespace base
