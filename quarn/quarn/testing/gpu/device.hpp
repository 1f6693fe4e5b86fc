#pragma once
// The GPU that picture tests draw on: one device on the default adapter, opened on first use
// and kept for the whole test program. A machine without a usable adapter stops the program
// with the reason.

#include <cstdio>
#include <cstdlib>

#include "quarn/quarn/render/gpu.hpp"

namespace quarn::testing::gpu {

inline render::Gpu& default_gpu() {
    static render::Gpu g = [] {
        auto opened = render::Gpu::try_for(render::Gpu::instance(), nullptr, 0, false);
        if (!opened) {
            std::fprintf(stderr, "%s\n", opened.error().message.c_str());
            std::abort();
        }
        return opened.value();
    }();
    return g;
}

} // namespace quarn::testing::gpu
