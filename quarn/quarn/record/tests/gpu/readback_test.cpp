/*
 * Clears a small offscreen target to a shade derived from the frame number, copies it through a
 * Readback ring and checks what comes out. The ring needs a fixed order of calls for each frame:
 * make_room, submit into the encoder, submission of that encoder to the device, then submitted.
 * Finished frames come back from make_room, ready or flush, and each ReadFrame that is still held
 * keeps its buffer out of use. The tests cover order, padding, buffer growth, both ways of
 * waiting, and the stops for calls out of order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "quarn/quarn/gpu/vk.hpp"
#include "quarn/quarn/record/readback.hpp"
#include "quarn/quarn/render/gpu.hpp"
#include "quarn/quarn/render/renderer.hpp"
#include "quarn/quarn/testing/gpu/device.hpp"

using namespace quarn;
using record::Readback;
using record::ReadFrame;

namespace {

std::shared_ptr<gpu::Device> device() { return quarn::testing::gpu::default_gpu().device; }

// Clears the target to a shade that names the frame, and queues its copy.
void frame(Readback& ring, render::Offscreen& target, std::uint64_t n, std::vector<ReadFrame>& out) {
    // A full ring hands back its oldest frame here, so it has to go into out before anything ready
    // returns, or the submission order would be lost.
    if (auto f = ring.make_room(*device()))
        out.push_back(std::move(*f));
    auto encoder = device()->encoder();
    // The shade makes red n and blue 255 - n: frame 9 gives 9 and 246. Green is 0.5, or 127.5 as a
    // byte, which may round either way, so the comparison allows a difference of 1.
    const float shade = float(n % 256) / 255.0f;
    const float clear[4] = {shade, 0.5f, 1.0f - shade, 1.0f};
    encoder->begin_pass(target.texture, clear);
    encoder->end_pass();
    // The copy is recorded after the clearing pass in the same encoder, so it reads this frame's
    // shade. The first tag field is the index the tests read back.
    ring.submit(*encoder, target, {n, true, false, false});
    device()->submit_encoder(std::move(encoder));
    ring.submitted();
    for (auto& f : ring.ready(*device()))
        out.push_back(std::move(f));
}

// Every pixel of every row, the last included, carries the frame's shade.
void expect_shade(const ReadFrame& f, std::uint64_t n) {
    const std::vector<std::uint8_t> px = f.pixels.packed();
    ASSERT_EQ(px.size(), f.pixels.size());
    // The cast to a byte wraps at 256 just as the shade does in frame().
    const std::uint8_t want[4] = {std::uint8_t(n), 128, std::uint8_t(255 - n), 255};
    for (std::size_t i = 0; i < px.size(); i += 4)
        for (int c = 0; c < 4; ++c)
            ASSERT_NEAR(px[i + c], want[c], 1) << "frame " << n << " byte " << i;
}

} // namespace

TEST(Readback, FramesLeaveInSubmissionOrderWithTheirPixels) {
    // 70 pixels wide: rows are padded to 512 bytes in the copy.
    auto target = render::Offscreen::with_format(device(), 70, 5, gpu::Format::Rgba8Unorm);
    // A row is 70 * 4 = 280 bytes. If the target did not pad it, the test would pass without ever
    // skipping padding.
    ASSERT_NE(target.padded_row, 70u * 4);
    Readback ring(*device(), target);
    std::vector<ReadFrame> out;
    for (std::uint64_t n = 0; n < 10; ++n) {
        frame(ring, target, n, out);
        EXPECT_LE(ring.pending(), Readback::SLOTS);
    }
    for (auto& f : ring.flush(*device()))
        out.push_back(std::move(f));
    EXPECT_EQ(ring.pending(), 0u);
    // The flush above handed over all that was pending, so a second one finds nothing.
    EXPECT_TRUE(ring.flush(*device()).empty());
    ASSERT_EQ(out.size(), 10u);
    for (std::uint64_t n = 0; n < 10; ++n) {
        EXPECT_EQ(out[n].tag.index, n);
        expect_shade(out[n], n);
    }
}

TEST(Readback, HeldRowsKeepTheirBufferUntilLetGo) {
    auto target = render::Offscreen::with_format(device(), 70, 5, gpu::Format::Rgba8Unorm);
    Readback ring(*device(), target);
    std::vector<ReadFrame> out;
    // Frames nobody has copied out yet, as in a busy writer queue: later copies must not land
    // in their buffers, so the ring grows past its three slots instead.
    for (std::uint64_t n = 0; n < 7; ++n)
        frame(ring, target, n, out);
    for (auto& f : ring.flush(*device()))
        out.push_back(std::move(f));
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ(ring.buffers(), 7u);
    for (std::uint64_t n = 0; n < 7; ++n)
        expect_shade(out[n], n);

    // Let go (copied out on another thread), the buffers are used again and no more are made.
    std::thread([rows = std::move(out)]() mutable {
        // Only the letting go matters, so the copied bytes are discarded. Once the join returns,
        // the vector moved into the thread is gone too, and with it every hold on the seven
        // buffers.
        for (ReadFrame& f : rows)
            (void)std::move(f.pixels).take();
    }).join();
    // The vector was moved from, so clearing it gives it a known empty state before it is reused.
    out.clear();
    for (std::uint64_t n = 7; n < 20; ++n) {
        frame(ring, target, n, out);
        // Dropping the frames on each turn frees their buffers, which is what lets the count stay
        // at seven.
        out.clear();
    }
    EXPECT_EQ(ring.buffers(), 7u);
}

TEST(Readback, WithEveryBufferHeldTheNextCopyWaitsForOneToBeLetGo) {
    auto target = render::Offscreen::with_format(device(), 8, 8, gpu::Format::Rgba8Unorm);
    Readback ring(*device(), target);
    std::vector<ReadFrame> out;
    for (std::uint64_t n = 0; n < Readback::MAX_BUFFERS; ++n)
        frame(ring, target, n, out);
    for (auto& f : ring.flush(*device()))
        out.push_back(std::move(f));
    ASSERT_EQ(out.size(), Readback::MAX_BUFFERS);
    EXPECT_EQ(ring.buffers(), Readback::MAX_BUFFERS);

    std::atomic<bool> let_go{false};
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Set before the frame is dropped. The other way round, the waiting thread could wake and
        // read false although it had waited.
        let_go = true;
        // This leaves entry 0 of out empty. The main thread doesn't touch out until it has joined
        // the writer.
        ReadFrame oldest = std::move(out.front()); // dropped here
    });
    std::vector<ReadFrame> more;
    frame(ring, target, 100, more); // waits for the writer
    EXPECT_TRUE(let_go);
    writer.join();
    for (auto& f : ring.flush(*device()))
        more.push_back(std::move(f));
    ASSERT_EQ(more.size(), 1u);
    expect_shade(more[0], 100);
    EXPECT_EQ(ring.buffers(), Readback::MAX_BUFFERS);
    // Starts at 1 because the writer took entry 0. The frames still held must not have been
    // overwritten by copy 100.
    for (std::size_t n = 1; n < out.size(); ++n)
        expect_shade(out[n], n);
}

TEST(Readback, AFullRingWaitsForTheOldestCopy) {
    auto target = render::Offscreen::with_format(device(), 8, 8, gpu::Format::Rgba8Unorm);
    Readback ring(*device(), target);
    for (std::uint64_t n = 0; n < 3; ++n) {
        auto encoder = device()->encoder();
        // Nothing clears the target here, as only tags and counts are checked and never the
        // pixels.
        ring.submit(*encoder, target, {n, false, false, true});
        device()->submit_encoder(std::move(encoder));
        ring.submitted();
    }
    EXPECT_EQ(ring.pending(), 3u);
    auto oldest = ring.make_room(*device());
    ASSERT_TRUE(oldest);
    EXPECT_EQ(oldest->tag.index, 0u);
    EXPECT_EQ(ring.pending(), 2u);
    EXPECT_FALSE(ring.make_room(*device())); // room already: returns at once
    auto rest = ring.flush(*device());
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0].tag.index, 1u);
    EXPECT_EQ(rest[1].tag.index, 2u);
}

TEST(ReadbackDeath, MisuseStopsTheProgram) {
    // The threadsafe style runs the test binary afresh for each death test, rather than carrying
    // on in a fork of a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto target = render::Offscreen::with_format(device(), 4, 4, gpu::Format::Rgba8Unorm);
    EXPECT_DEATH(
        {
            Readback ring(*device(), target);
            for (int i = 0; i < 4; ++i) {
                auto encoder = device()->encoder();
                // Three copies fill the slots, and the fourth submit finds no room because
                // make_room was never called.
                ring.submit(*encoder, target, {});
                device()->submit_encoder(std::move(encoder));
                ring.submitted();
            }
        },
        "Readback::make_room first");
    EXPECT_DEATH(
        {
            Readback ring(*device(), target);
            auto encoder = device()->encoder();
            ring.submit(*encoder, target, {});
            device()->submit_encoder(std::move(encoder));
            (void)ring.flush(*device());
        },
        "Readback::submitted after submitting the copy");
}
