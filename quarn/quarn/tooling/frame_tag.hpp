#pragma once
// What a headless run carries with each frame it reads back.

#include <cstdint>

namespace quarn::tooling {

struct FrameTag {
    std::uint64_t index = 0;
    bool dump = false; // an --out file or a strip tile
    bool video = false;
    bool snapshot = false;
    friend bool operator==(const FrameTag&, const FrameTag&) = default;
};

// Whether frame i is dumped: inside [start, start + frames), with --out or --strip asked for,
// and on a multiple of `every` from the start.
inline bool is_dumped(std::uint64_t i, std::uint64_t start, std::uint64_t frames, std::uint64_t every,
                      bool requested) {
    if (!requested || i < start || i - start >= frames)
        return false;
    return (i - start) % (every ? every : 1) == 0;
}

} // namespace quarn::tooling
