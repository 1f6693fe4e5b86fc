#pragma once
// A device in memory: chunks are byte vectors, encoders list what was recorded into them,
// and a "GPU" completes the map requests of submitted encoders when the test says so.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "quarn/staging/device.hpp"

namespace fake {

using namespace quarn_staging;

struct Chunk final : ChunkBuffer {
    std::vector<std::byte> bytes;
    bool is_mapped = true;
    bool refuse_view = false;
    std::span<std::byte> mapped() override {
        if (!is_mapped || refuse_view)
            return {};
        return bytes;
    }
    void unmap() override { is_mapped = false; }
};

struct Buffer final : Target {};

struct Texture final : quarn_staging::Texture {
    uint32_t w;
    TexelFormat f;
    Texture(uint32_t w, TexelFormat f) : w(w), f(f) {}
    uint32_t width() const override { return w; }
    TexelFormat format() const override { return f; }
};

struct Copy {
    ChunkBuffer* src;
    uint64_t src_offset;
    uint64_t size; // bytes (buffer) or bytes per row (rows)
    uint32_t rows; // 0 for a buffer copy
    uint64_t dst_offset_or_y;
};

struct Encoder final : quarn_staging::Encoder {
    std::string label;
    std::vector<Copy> copies;
    std::vector<std::pair<Chunk*, std::unique_ptr<MapDone>>> maps;
    void copy_buffer(ChunkBuffer& src, uint64_t src_offset, const std::shared_ptr<Target>&,
                     uint64_t dst_offset, uint64_t size) override {
        copies.push_back({&src, src_offset, size, 0, dst_offset});
    }
    void copy_rows(ChunkBuffer& src, uint64_t src_offset, uint32_t bytes_per_row, uint32_t rows,
                   const std::shared_ptr<quarn_staging::Texture>&, uint32_t y) override {
        copies.push_back({&src, src_offset, bytes_per_row, rows, y});
    }
    void map_on_submit(ChunkBuffer& buffer, std::unique_ptr<MapDone> done) override {
        maps.emplace_back(static_cast<Chunk*>(&buffer), std::move(done));
    }
    // The GPU ran this encoder's work: every requested mapping ends.
    void complete(bool ok = true) {
        for (auto& [chunk, done] : maps) {
            chunk->is_mapped = ok;
            done->done(ok);
        }
        maps.clear();
    }
};

struct Device final : quarn_staging::Device {
    std::vector<uint64_t> created;
    std::vector<std::unique_ptr<Encoder>> submitted;
    bool refuse_views = false;
    std::function<void()> on_create; // runs inside create_chunk, under the belt's lock

    std::unique_ptr<ChunkBuffer> create_chunk(uint64_t size) override {
        if (on_create)
            on_create();
        created.push_back(size);
        auto c = std::make_unique<Chunk>();
        c->bytes.resize(size);
        c->refuse_view = refuse_views;
        return c;
    }
    std::unique_ptr<quarn_staging::Encoder> create_encoder(std::string_view label) override {
        auto e = std::make_unique<Encoder>();
        e->label = label;
        return e;
    }
    void submit(std::unique_ptr<quarn_staging::Encoder> e) override {
        submitted.emplace_back(static_cast<Encoder*>(e.release()));
    }
};

} // namespace fake
