// Native surfaces in the paint pass: an element showing one pulls its video on the frame's
// clock and adds a draw where its box lies among the instances; off screen it is neither
// pulled nor drawn; layers and rounded clips carry the draw as they carry instances; the
// frame's surface hash follows what the surfaces show.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "quarn/quarn/native_surface/native_surface.hpp"
#include "quarn/quarn/runtime/frame/step/tests/finish/clocked_window.hpp"

namespace surface_paint_test {
namespace {

using namespace quarn;
using namespace quarn::runtime;
using el::Color;
using el::El;
using native_surface::FrameBytes;
using native_surface::NativeSurface;
using render::F4;

// What feeds a surface: a video that counts its pulls and answers with its version.
struct Feed final : native_surface::VideoFeed {
    std::vector<native_surface::FrameClock> pulls;
    std::vector<std::shared_ptr<live::Wake>> wakes;
    std::uint64_t version_ = 1;
    bool playing = false;

    native_surface::Pulled pull(const NativeSurface&, const native_surface::FrameClock& clock,
                                const std::shared_ptr<live::Wake>& wake) override {
        pulls.push_back(clock);
        wakes.push_back(wake);
        return {version_, playing};
    }
    std::uint64_t version() const override { return version_; }
};

struct Video {
    std::shared_ptr<Feed> feed = std::make_shared<Feed>();
    NativeSurface surface{NativeSurface::Options{{}, {}, false, feed}};
};

FrameBytes grey(std::uint8_t level) {
    FrameBytes b;
    b.width = 4;
    b.height = 2;
    b.plane0.assign(4 * 2 * 4, level);
    return b;
}

El box(float w, float h) { return el::el().width(w).height(h); }

const Color RED{1, 0, 0, 1}, BLUE{0, 0, 1, 1};

std::size_t count(const std::vector<int>& kinds, int kind) {
    return std::size_t(std::count(kinds.begin(), kinds.end(), kind));
}

TEST(SurfacePaint, AVideoElementDrawsItsSurfaceOverItsBoxAndUnderItsChildren) {
    finish::test::ClockedWindow w;
    w.rt.live.wake = live::Wake::make({});
    Video v;
    w.build([&] {
        return el::col().padding(10).child(box(200, 100)
                                               .key("video")
                                               .radius(8)
                                               .fill(RED)
                                               .video_surface(v.surface, true)
                                               .child(box(20, 20).fill(BLUE)));
    });
    w.frame(0.5);
    const PaintOutputs& out = w.rt.paint;
    ASSERT_EQ(out.surfaces.size(), 1u);
    const native_surface::SurfaceDraw& d = out.surfaces[0];
    EXPECT_EQ(d.surface, v.surface);
    EXPECT_EQ((F4{d.rect[0], d.rect[1], d.rect[2], d.rect[3]}), (F4{10, 10, 200, 100}));
    EXPECT_EQ((F4{d.radii[0], d.radii[1], d.radii[2], d.radii[3]}), (F4{8, 8, 8, 8}));
    EXPECT_TRUE(d.fill) << "shown covering the box";
    EXPECT_EQ(d.opacity, 1.0f);
    // Drawn after the red box and before the blue child.
    ASSERT_EQ(d.at_instance, 1u);
    EXPECT_EQ(out.instances[0].fill, (F4{1, 0, 0, 1}));
    EXPECT_EQ(out.instances[1].fill, (F4{0, 0, 1, 1}));
    EXPECT_TRUE(out.drew_surfaces);

    // Pulled once, on the window's virtual clock, with the window's wake cell.
    ASSERT_EQ(v.feed->pulls.size(), 1u);
    EXPECT_EQ(v.feed->pulls[0].kind, native_surface::FrameClock::Kind::Virtual);
    EXPECT_EQ(v.feed->pulls[0].seconds, 0.5);
    EXPECT_EQ(v.feed->wakes[0], w.rt.live.wake);
    EXPECT_FALSE(out.video_playing);
    v.feed->playing = true;
    w.frame(0.1);
    EXPECT_TRUE(w.rt.paint.video_playing) << "a playing video asks for the next frame";
}

TEST(SurfacePaint, AnElementOffScreenIsNeitherPulledNorDrawnButItsVersionCounts) {
    finish::test::ClockedWindow w;
    Video v;
    w.build([&] {
        return el::col().child(box(100, 400)).child(box(100, 50).key("video").video_surface(v.surface));
    });
    w.frame(0);
    EXPECT_TRUE(w.rt.paint.surfaces.empty());
    EXPECT_TRUE(v.feed->pulls.empty());
    EXPECT_FALSE(w.rt.paint.drew_surfaces);
    const std::uint64_t before = w.rt.paint.surface_hash;
    w.frame(0);
    EXPECT_EQ(w.rt.paint.surface_hash, before) << "nothing changed";
    v.feed->version_ = 2;
    w.frame(0);
    EXPECT_NE(w.rt.paint.surface_hash, before);
}

// What a surface shows changes the hash, and nothing else does: a key that compares hashes
// redraws exactly the frames whose pictures moved on.
TEST(SurfacePaint, TheHashFollowsThePictureThePlaceAndTheVersion) {
    finish::test::ClockedWindow w;
    Video v;
    float x = 0;
    const auto view = [&] {
        return el::col().child(box(100, 50).margin(x, 0, 0, 0).video_surface(v.surface));
    };
    w.build(view);
    w.frame(0);
    std::uint64_t last = w.rt.paint.surface_hash;
    const auto changed = [&] {
        w.frame(0);
        const bool moved = w.rt.paint.surface_hash != last;
        last = w.rt.paint.surface_hash;
        return moved;
    };
    EXPECT_FALSE(changed()) << "the same frame again";
    ASSERT_TRUE(v.surface.push_bytes(grey(10), 1));
    EXPECT_TRUE(changed()) << "a picture pushed";
    EXPECT_FALSE(changed());
    ASSERT_TRUE(v.surface.push_bytes(grey(20), 2));
    EXPECT_TRUE(changed()) << "the next picture, the version unchanged";
    v.feed->version_ = 5;
    EXPECT_TRUE(changed()) << "a new version";
    x = 30;
    w.build(view);
    w.run(1.0);
    ASSERT_EQ(w.rt.paint.surfaces.size(), 1u);
    ASSERT_EQ(w.rt.paint.surfaces[0].rect[0], 30.0f);
    EXPECT_NE(w.rt.paint.surface_hash, last) << "moved";
}

TEST(SurfacePaint, LayersHoldTheSurfacesDrawnInThem) {
    struct Case {
        const char* name;
        bool fill, child; // the half-shown video element's own box, and a child drawn after it
        bool layer;       // its group stays
        float opacity;    // of the surface's draw
    };
    const Case cases[] = {
        // The picture is one of what the group holds: overlapping things can't each take the
        // opacity themselves.
        {"box, picture and child", true, true, true, 1.0f},
        {"box and picture", true, false, true, 1.0f},
        // Nothing but the picture: the group is folded and the picture takes its opacity.
        {"picture alone", false, false, false, 0.5f},
    };
    for (const Case& c : cases) {
        finish::test::ClockedWindow w;
        Video v;
        w.build([&] {
            El video = box(200, 100).opacity(0.5f).video_surface(v.surface);
            if (c.fill)
                video = std::move(video).fill(RED);
            // An empty child still makes the element open a group for its subtree.
            video = std::move(video).child(c.child ? box(20, 20).fill(BLUE) : box(0, 0));
            return el::col().padding(10).child(std::move(video));
        });
        w.frame(0);
        const PaintOutputs& out = w.rt.paint;
        const std::vector<int> kinds = w.kinds();
        ASSERT_EQ(out.surfaces.size(), 1u) << c.name;
        const native_surface::SurfaceDraw& d = out.surfaces[0];
        EXPECT_NEAR(d.opacity, c.opacity, 1e-6f) << c.name;
        ASSERT_LE(d.at_instance, out.instances.size()) << c.name;
        ASSERT_EQ(count(kinds, render::LAYER), c.layer ? 1u : 0u) << c.name;
        ASSERT_EQ(count(kinds, render::ScopeEnd), c.layer ? 1u : 0u) << c.name;
        if (c.layer) {
            const auto begin =
                std::size_t(std::find(kinds.begin(), kinds.end(), render::LAYER) - kinds.begin());
            const auto end =
                std::size_t(std::find(kinds.begin(), kinds.end(), render::ScopeEnd) - kinds.begin());
            EXPECT_GT(d.at_instance, begin) << c.name << ": inside the group";
            EXPECT_LE(d.at_instance, end) << c.name << ": inside the group";
            // Over the element's own box, at full strength inside the group.
            EXPECT_EQ(out.instances[d.at_instance - 1].fill, (F4{1, 0, 0, 1})) << c.name;
        }
    }
}

TEST(SurfacePaint, AParentsRoundedClipReachesTheSurfaceNotTheParentsOwn) {
    finish::test::ClockedWindow w;
    Video outer, inner;
    w.build([&] {
        return el::col().child(box(200, 200)
                                   .clip_rounded(12)
                                   .video_surface(outer.surface)
                                   .child(box(150, 150).video_surface(inner.surface)));
    });
    w.frame(0);
    const PaintOutputs& out = w.rt.paint;
    ASSERT_EQ(out.surfaces.size(), 2u);
    EXPECT_EQ(out.surfaces[0].surface, outer.surface);
    EXPECT_EQ(out.surfaces[0].fade[3], 0u) << "the clip is its children's";
    EXPECT_EQ(out.surfaces[1].surface, inner.surface);
    EXPECT_EQ((F4{out.surfaces[1].clip[0], out.surfaces[1].clip[1], out.surfaces[1].clip[2],
                  out.surfaces[1].clip[3]}),
              (F4{0, 0, 200, 200}));
    EXPECT_NE(out.surfaces[1].fade[3], 0u) << "cut to the parent's rounded corners";
}

} // namespace
} // namespace surface_paint_test
