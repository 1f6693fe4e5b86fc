#pragma once
// Root blocks as they were last rendered, kept per thread beside the document they came from.
// A render of a cached document with the same settings and find marks copies one element
// record per block and shares everything below it. Each kept block holds its children in a
// shared body, which the runtime reads like a memo's.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/kit/markdown/document_cache.hpp"
#include "quarn/kit/markdown/render.hpp"

namespace quarn_kit::markdown::cache {

// The root blocks of `doc` as `render::render_blocks` builds them at the top level with `keys`,
// each block's children held in a shared body. Kept blocks are reused only under the same
// find marks.
std::vector<quarn::el::El> render_root_blocks(render::RenderContext& cx, const SharedDocument& doc,
                                              std::vector<std::string> keys);

// Whether two renders' settings give the same elements for the same document and marks: the
// style, the callables (by identity), the highlighter, the flags and the measuring of tables.
bool same_settings(const render::RenderContext& a, const render::RenderContext& b);

// How the calling thread's most recent `render_root_blocks` got its blocks, for tests and
// benchmarks.
struct BlockReport {
    std::size_t built = 0;
    std::size_t reused = 0;
};
BlockReport last_blocks();

inline constexpr std::uint64_t BLOCK_CACHE_BUDGET = 33554432;

// Drops every kept block of the calling thread.
void clear_blocks();

} // namespace quarn_kit::markdown::cache
