#pragma once
// A Document read back into block records through its views, for tests, the JSON dump and the
// invariant checker: what a reader sees, in a form that compares and prints whole.

#include <cstdint>
#include <memory_resource>

#include "quarn/kit/markdown/document.hpp"

namespace quarn_kit::markdown::dump {

struct Records {
    Blocks blocks;
    SourceTrees trees; // one per root block
    std::pmr::vector<CodeInfo> code;
    std::pmr::vector<TaskMark> tasks;
    std::pmr::vector<Checkpoint> checkpoints;
    std::pmr::vector<std::uint64_t> block_starts; // line start of each root block
};

Records records(const Document& doc);

} // namespace quarn_kit::markdown::dump
