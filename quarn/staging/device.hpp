#pragma once
// What the staging belt needs of a GPU: buffers created mapped, a view of a mapped buffer,
// copy commands, and mapping for writing that starts once an encoder's work has run. The
// renderer backs this with Vulkan; the belt's tests back it with a fake.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace quarn_staging {

// Texel formats the belt may be asked to fill, grouped by their texel block copy size.
enum class TexelFormat {
    R8,
    Stencil8,
    R16,
    Rg8,
    Depth16,
    Rgba8,
    Rgba8Srgb,
    Bgra8,
    Bgra8Srgb,
    Rg16,
    R32,
    Rgb10a2,
    Rg11b10,
    Depth32,
    Rg32,
    Rgba16,
    R64,
    Compressed8,
    Rgba32,
    Compressed16,
    Depth24,
    Depth24Stencil8,
    Depth32Stencil8,
    MultiPlanar,
};

// Bytes per texel; stops the program with "a color format" for a format without one size.
uint32_t bytes_per_texel(TexelFormat format);

// A GPU buffer the belt stages through (usage map-for-write plus copy-source).
class ChunkBuffer {
  public:
    virtual ~ChunkBuffer() = default;
    // The whole buffer while it is mapped; empty while it is not.
    virtual std::span<std::byte> mapped() = 0;
    virtual void unmap() = 0;
};

// A destination buffer or texture; only the device that made it knows what it is. Copies
// hold a share of it until the GPU has run them.
class Target {
  public:
    virtual ~Target() = default;
};

class Texture : public Target {
  public:
    virtual uint32_t width() const = 0;
    virtual TexelFormat format() const = 0;
};

// Runs once, when a requested mapping ends (ok = mapped again). Dropping it unrun means the
// mapping will never happen.
class MapDone {
  public:
    virtual ~MapDone() = default;
    virtual void done(bool ok) = 0;
};

class Encoder {
  public:
    virtual ~Encoder() = default;
    virtual void copy_buffer(ChunkBuffer& src, uint64_t src_offset, const std::shared_ptr<Target>& dst,
                             uint64_t dst_offset, uint64_t size) = 0;
    virtual void copy_rows(ChunkBuffer& src, uint64_t src_offset, uint32_t bytes_per_row, uint32_t rows,
                           const std::shared_ptr<Texture>& dst, uint32_t y) = 0;
    // Maps `buffer` for writing once this encoder's work has been submitted and has run.
    virtual void map_on_submit(ChunkBuffer& buffer, std::unique_ptr<MapDone> done) = 0;
};

class Device {
  public:
    virtual ~Device() = default;
    // A buffer labelled "quarn staging", mapped at creation.
    virtual std::unique_ptr<ChunkBuffer> create_chunk(uint64_t size) = 0;
    virtual std::unique_ptr<Encoder> create_encoder(std::string_view label) = 0;
    virtual void submit(std::unique_ptr<Encoder> encoder) = 0;
};

} // namespace quarn_staging
