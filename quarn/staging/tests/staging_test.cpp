/*
 * Drives the belt against the in-memory device, where chunks come back only when a test completes
 * the encoder that holds them. Most checks read the copies recorded in a fake encoder, the sizes
 * the device was asked to create, or the belt's own stats. Since returned chunks are collected
 * only when a write finds no active chunk with room, the pool tests end with one more write before
 * they look at the counts. The last two tests expect the process to stop with a given message.
 */
#include "quarn/staging/staging.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "fake_device.hpp"

namespace {

using namespace quarn_staging;

// Within this unnamed namespace the fixture's name hides quarn_staging::Belt, which the tests
// reach only through the Staging handle.
struct Belt : ::testing::Test {
    std::shared_ptr<fake::Device> device = std::make_shared<fake::Device>();
    Staging belt{device};
    std::shared_ptr<fake::Buffer> dst = std::make_shared<fake::Buffer>();

    std::vector<std::byte> bytes(size_t n, uint8_t v = 1) { return std::vector<std::byte>(n, std::byte{v}); }
    void write(size_t n, uint64_t at = 0) {
        auto b = bytes(n);
        belt.write_buffer(dst, at, b);
    }
    // Flushes into a fresh encoder, "runs" it and returns it.
    std::unique_ptr<fake::Encoder> flush_and_complete() {
        auto e = std::make_unique<fake::Encoder>();
        belt.flush(*e);
        // Completing sends the chunks to the channel; they are not pooled until a later write
        // reclaims them.
        e->complete();
        return e;
    }
};

TEST_F(Belt, EmptyWritesChangeNothing) {
    belt.write_buffer(dst, 0, {});
    auto tex = std::make_shared<fake::Texture>(25, TexelFormat::Rgba8);
    // A row is 25 * 4 = 100 bytes, so 99 bytes hold no whole row.
    auto short_row = bytes(99);
    belt.write_texture_rows(tex, 0, short_row);
    fake::Encoder e;
    belt.flush(e);
    belt.submit();
    EXPECT_TRUE(e.copies.empty());
    EXPECT_TRUE(device->created.empty());
    EXPECT_TRUE(device->submitted.empty());
}

TEST_F(Belt, BufferWritesAlignToEightAndReserveWholeWords) {
    write(20, 0);
    write(20, 100);
    write(22, 200);
    fake::Encoder e;
    // 22 rounds up to 24, while the offsets step by 8: the second write starts at 20 rounded to
    // 24, the third at 44 rounded to 48.
    EXPECT_EQ(belt.stats().pending_bytes, 20u + 20u + 24u);
    belt.flush(e);
    ASSERT_EQ(e.copies.size(), 3u);
    EXPECT_EQ(e.copies[0].src_offset, 0u);
    EXPECT_EQ(e.copies[1].src_offset, 24u);
    EXPECT_EQ(e.copies[2].src_offset, 48u);
    EXPECT_EQ(e.copies[2].size, 22u) << "the copy is the data's length, not the reservation";
    EXPECT_EQ(e.copies[1].dst_offset_or_y, 100u);
    EXPECT_EQ(belt.stats().pending_bytes, 0u);
}

TEST_F(Belt, TextureRowsAreStagedAtAPitchOf256) {
    struct Case {
        uint32_t width;
        TexelFormat format;
        uint32_t pitch;
    };
    // The rows take 100, 256, 100 and 1600 bytes. The second already equals its pitch and goes
    // through the single memcpy; the others are copied row by row.
    const Case cases[] = {{25, TexelFormat::Rgba8, 256},
                          {64, TexelFormat::Rgba8, 256},
                          {100, TexelFormat::R8, 256},
                          {100, TexelFormat::Rgba32, 1792}};
    for (const auto& c : cases) {
        auto tex = std::make_shared<fake::Texture>(c.width, c.format);
        const uint32_t row = c.width * bytes_per_texel(c.format);
        std::vector<std::byte> data(row * 3 + row / 2); // a partial last row is ignored
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = std::byte(i * 7 + 1);
        belt.write_texture_rows(tex, 5, data);
        fake::Encoder e;
        belt.flush(e);
        ASSERT_EQ(e.copies.size(), 1u) << c.width;
        EXPECT_EQ(e.copies[0].size, c.pitch) << c.width;
        EXPECT_EQ(e.copies[0].rows, 3u) << c.width;
        EXPECT_EQ(e.copies[0].dst_offset_or_y, 5u);
        // The chunk is still alive after the flush because the encoder's map callback owns it, and
        // the fake keeps its bytes when unmapped.
        auto* chunk = static_cast<fake::Chunk*>(e.copies[0].src);
        for (uint32_t r = 0; r < 3; ++r)
            for (uint32_t i = 0; i < row; ++i)
                ASSERT_EQ(chunk->bytes[e.copies[0].src_offset + r * c.pitch + i], data[r * row + i])
                    << c.width;
        // Sends the chunk back so that the next case can reuse it.
        e.complete();
    }
}

TEST_F(Belt, ChunkSizeIsAPowerOfTwoFrom128KiB) {
    write(200000);
    write(10); // fits the first chunk
    EXPECT_EQ(device->created, (std::vector<uint64_t>{262144}));
    auto other = std::make_shared<fake::Device>();
    Staging small(other);
    auto b = bytes(10);
    small.write_buffer(dst, 0, b);
    EXPECT_EQ(other->created, (std::vector<uint64_t>{131072}));
}

TEST_F(Belt, SubmitsEarlyOnlyPast16MiB) {
    write(8 << 20);
    write(8 << 20);
    EXPECT_TRUE(device->submitted.empty()) << "exactly 16 MiB pending does not submit";
    // One byte reserves 4, which takes the total past the limit. The two earlier copies are
    // submitted first, leaving just these 4 bytes pending.
    write(1);
    ASSERT_EQ(device->submitted.size(), 1u);
    EXPECT_EQ(device->submitted[0]->label, "quarn uploads");
    EXPECT_EQ(device->submitted[0]->copies.size(), 2u);
    EXPECT_EQ(belt.stats().pending_bytes, 4u);
}

TEST_F(Belt, WriteThatFitsNoActiveChunkPrefersAPooledOne) {
    write(1 << 20);
    flush_and_complete();
    write(16);
    EXPECT_EQ(device->created.size(), 1u);
    EXPECT_EQ(belt.stats().active_chunks, 1u);
    EXPECT_EQ(belt.stats().pooled_chunks, 0u);
}

TEST_F(Belt, ReturnedChunksArePooledWithinTheCaps) {
    write(1 << 20); // kept: exactly 1 MiB
    write(2 << 20); // released: above 1 MiB
    // 1 MiB plus seven chunks of 131072 is 1966080 bytes, well under the 4 MiB total, so it is the
    // count of 8 that stops the pool here.
    for (int i = 0; i < 9; ++i)
        write(MIN_CHUNK); // each fills a chunk of its own; the eighth and ninth find a full pool
    flush_and_complete();
    write(4 << 20); // nothing pooled is big enough: reclaims, then creates
    const auto s = belt.stats();
    EXPECT_EQ(s.pooled_chunks, 8u);
    EXPECT_EQ(s.pooled_bytes, 1048576u + 7 * MIN_CHUNK);
    EXPECT_EQ(device->created.back(), 4u << 20);
}

TEST_F(Belt, PoolKeepsAtMost4MiB) {
    for (int i = 0; i < 5; ++i)
        write(1 << 20);
    flush_and_complete();
    // The fourth chunk brings the pool to exactly 4 MiB, which is allowed, and the fifth is
    // released. No pooled chunk holds 2 MiB, so this write reclaims without taking one out.
    write(2 << 20);
    EXPECT_EQ(belt.stats().pooled_chunks, 4u);
    EXPECT_EQ(belt.stats().pooled_bytes, 4u << 20);
}

TEST_F(Belt, DroppedEncoderLosesItsChunks) {
    write(1 << 17); // fills a chunk
    write(10);
    EXPECT_EQ(belt.stats().active_chunks, 2u);
    {
        fake::Encoder e;
        belt.flush(e);
    } // never submitted
    // Destroying the encoder destroys its two unrun callbacks, and each counts the chunk it still
    // owns.
    EXPECT_EQ(belt.lost(), 2u);
    // A failed mapping loses its chunk too; a chunk coming back after the belt is gone is not lost.
    write(10);
    auto e = std::make_unique<fake::Encoder>();
    belt.flush(*e);
    e->complete(false);
    EXPECT_EQ(belt.lost(), 3u);
    auto other = std::make_shared<fake::Device>();
    auto e2 = std::make_unique<fake::Encoder>();
    {
        // The only handle to this belt, so the belt ends with the block while e2 still owns its
        // chunk.
        Staging gone(other);
        auto b = bytes(10);
        gone.write_buffer(dst, 0, b);
        gone.flush(*e2);
        EXPECT_EQ(gone.lost(), 0u);
    }
    e2->complete(); // must not touch the vanished belt
    SUCCEED();
}

TEST_F(Belt, SteadyStateCreatesNoChunks) {
    // A frame stages 300 * 128 + 40000 = 78400 bytes, which fits one chunk of 131072.
    for (int frame = 0; frame < 50; ++frame) {
        for (int i = 0; i < 300; ++i)
            write(128);
        write(40000);
        flush_and_complete();
    }
    EXPECT_EQ(device->created.size(), 1u) << "every frame reuses the chunk that came back";
}

TEST_F(Belt, FlushWithNothingWrittenTakesNoLock) {
    std::promise<void> inside, release;
    auto released = release.get_future().share();
    // The hook runs while reserve holds the belt's lock and before the write sets the dirty flag.
    // Were flush or submit to lock, the test would hang, as the writer is released only after both
    // return.
    device->on_create = [&] {
        inside.set_value();
        released.wait();
    };
    std::thread writer([&] { write(10); });
    inside.get_future().wait(); // the writer holds the belt's lock now
    fake::Encoder e;
    belt.flush(e); // returns at once: the dirty flag is still clear
    belt.submit();
    EXPECT_TRUE(e.copies.empty());
    release.set_value();
    writer.join();
    belt.flush(e);
    EXPECT_EQ(e.copies.size(), 1u);
}

TEST(BeltDeath, TextureWithoutOneTexelSize) {
    auto device = std::make_shared<fake::Device>();
    Staging belt(device);
    auto tex = std::make_shared<fake::Texture>(4, TexelFormat::Depth24Stencil8);
    std::vector<std::byte> data(64);
    EXPECT_DEATH(belt.write_texture_rows(tex, 0, data), "a color format");
}

TEST(BeltDeath, ChunkWithoutAMappedView) {
    auto device = std::make_shared<fake::Device>();
    // Makes mapped() return an empty view, so the size check in reserve fails on the first write.
    device->refuse_views = true;
    Staging belt(device);
    auto dst = std::make_shared<fake::Buffer>();
    std::vector<std::byte> data(8);
    EXPECT_DEATH(belt.write_buffer(dst, 0, data), "a mapped staging chunk");
}

} // namespace
