#pragma once
// The address ranges of loaded code: for each given code address, the executable segment of
// the program or library that holds it, so the window layer can tell whether a return address
// lies in a library's code.

#include <cstdint>
#include <span>
#include <vector>

namespace quarn::window {

struct CodeRange {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0; // one past the last byte
    bool contains(std::uintptr_t a) const { return start <= a && a < end; }
    friend bool operator==(const CodeRange&, const CodeRange&) = default;
};

// One range per address, in order: the executable loaded segment of the object that holds it.
// Addresses in no loaded object (the stack, the heap) are skipped.
std::vector<CodeRange> text_segment_ranges(std::span<const void* const> addresses);

} // namespace quarn::window
