/*
 * Keeps one slot with the newest picture and passes it between threads. Both pushes check their
 * input, build a Frame and end in store_frame, which swaps it in under the mutex and then calls
 * the waker. Readers copy shared pointers out under the same mutex, so a picture being drawn
 * outlives its replacement. Callbacks and the video's pull run after the mutex is released,
 * because they may call back into the surface.
 */
#include "quarn/quarn/native_surface/native_surface.hpp"

#include <cmath>
#include <mutex>
#include <ostream>
#include <utility>

namespace quarn::native_surface {

std::ostream& operator<<(std::ostream& out, Transfer transfer) {
    switch (transfer) {
    case Transfer::Srgb:
        return out << "sRGB";
    case Transfer::Bt709:
        return out << "BT.709";
    }
    return out << "transfer " << int(transfer);
}

// The callbacks sit behind shared pointers so that a method can copy one under the lock and call
// it afterwards, even if the last surface handle goes away during the call.
struct NativeSurface::Shared {
    mutable std::mutex mutex;
    std::optional<FrameTiming> timing;
    std::optional<std::string> error;
    std::shared_ptr<const Frame> frame;
    std::shared_ptr<const std::function<void()>> waker;
    std::shared_ptr<const std::function<void(const FrameTiming&)>> timing_observer;
    std::uint64_t frames_submitted = 0, frames_completed = 0;
    std::shared_ptr<VideoFeed> video;
    bool mirrored = false;
};

NativeSurface::NativeSurface() : NativeSurface(Options{}) {}

NativeSurface::NativeSurface(Options options) : s_(std::make_shared<Shared>()) {
    // An empty function leaves the pointer null, so the null checks before the calls are enough;
    // calling an empty std::function would throw.
    if (options.waker)
        s_->waker = std::make_shared<const std::function<void()>>(std::move(options.waker));
    if (options.timing_observer)
        s_->timing_observer = std::make_shared<const std::function<void(const FrameTiming&)>>(
            std::move(options.timing_observer));
    s_->mirrored = options.mirrored;
    s_->video = std::move(options.video);
}

base::Result<void> NativeSurface::push_bytes(FrameBytes bytes, std::uint64_t seq) const {
    const auto bad = [](const char* what) { return base::Error::invalid_params(what); };
    if (bytes.width < 1 || bytes.width > MAX_SIDE || bytes.height < 1 || bytes.height > MAX_SIDE)
        return bad("video size must be 1..16384");
    const std::size_t pixels = std::size_t(bytes.width) * bytes.height;
    // BGRA keeps want1 at 0, so a second plane with any bytes in it is refused below.
    std::size_t want0 = pixels * 4, want1 = 0;
    if (bytes.nv12) {
        if (bytes.width % 2 != 0 || bytes.height % 2 != 0)
            return bad("NV12 requires even dimensions");
        // A 4 × 2 NV12 picture needs 8 luma bytes and 4 chroma bytes, one row of two Cb, Cr pairs;
        // as BGRA it would need 32 bytes in one plane.
        want0 = pixels;
        want1 = pixels / 2;
    }
    if (bytes.plane0.size() != want0 || bytes.plane1.size() != want1)
        return bad("video plane length does not match dimensions");
    Frame frame;
    frame.planes = Frame::Bytes{std::move(bytes.plane0), std::move(bytes.plane1)};
    frame.seq = seq;
    frame.width = bytes.width;
    frame.height = bytes.height;
    frame.bt709 = bytes.bt709;
    frame.transfer = bytes.transfer;
    // FrameBytes carries no range, so NV12 bytes are stored as video range; full range comes in
    // through push_pixel_buffer.
    frame.kind = bytes.nv12 ? FrameKind::Nv12VideoRange : FrameKind::Bgra;
    store_frame(std::move(frame));
    return base::ok();
}

base::Result<void> NativeSurface::push_pixel_buffer(AvFramePtr buffer, std::uint64_t seq,
                                                    Orientation orientation) const {
    if (!buffer)
        return base::Error::invalid_params("no frame");
    // Inspected before the move below: the results are plain values, and on an error `buffer`
    // still owns the frame and frees it on return.
    const Inspected seen = TRY(inspect_pixel_buffer(*buffer));
    Frame frame;
    frame.planes = Frame::PixelBuffer{std::move(buffer)};
    frame.seq = seq;
    frame.width = seen.width;
    frame.height = seen.height;
    frame.orientation = orientation;
    frame.bt709 = seen.bt709;
    frame.transfer = seen.transfer;
    frame.kind = seen.kind;
    store_frame(std::move(frame));
    return base::ok();
}

void NativeSurface::store_frame(Frame frame) const {
    auto fresh = std::make_shared<const Frame>(std::move(frame));
    std::shared_ptr<const std::function<void()>> waker;
    {
        std::lock_guard lock(s_->mutex);
        // After the swap `fresh` holds the replaced frame, whose planes may be large; they are
        // freed on this thread unless a reader still shares them.
        std::swap(s_->frame, fresh);
        waker = s_->waker;
    }
    // The replaced frame is let go and the waker runs outside the lock: a waker may push again.
    fresh.reset();
    if (waker)
        (*waker)();
}

std::optional<Latest> NativeSurface::latest_frame() const {
    std::lock_guard lock(s_->mutex);
    if (!s_->frame)
        return std::nullopt;
    return Latest{s_->frame, s_->mirrored};
}

std::shared_ptr<VideoFeed> NativeSurface::video() const {
    std::lock_guard lock(s_->mutex);
    return s_->video;
}

std::optional<Pulled> NativeSurface::pull_video(const FrameClock& clock,
                                                const std::shared_ptr<live::Wake>& wake) const {
    // The pull pushes frames into this surface: it runs with the surface's lock released.
    const std::shared_ptr<VideoFeed> video = this->video();
    if (!video)
        return std::nullopt;
    return video->pull(*this, clock, wake);
}

void NativeSurface::report_timing(const FrameTiming& timing) const {
    std::shared_ptr<const std::function<void(const FrameTiming&)>> observer;
    {
        std::lock_guard lock(s_->mutex);
        // Counts each report, even one too old to be stored. If A is submitted at 1 and B at 2,
        // the reports A, B, A completed leave B stored, with 2 submitted and 1 completed. An equal
        // submit time does replace the stored report, so a frame's completion can follow its own
        // submission.
        ++(timing.completed ? s_->frames_completed : s_->frames_submitted);
        // Reports may arrive out of order (completions on another thread): the stored one
        // never moves back in time.
        if (!s_->timing || timing.submitted >= s_->timing->submitted)
            s_->timing = timing;
        observer = s_->timing_observer;
    }
    if (observer)
        (*observer)(timing);
}

std::optional<FrameTiming> NativeSurface::timing() const {
    std::lock_guard lock(s_->mutex);
    return s_->timing;
}

std::uint64_t NativeSurface::frames_submitted() const {
    std::lock_guard lock(s_->mutex);
    return s_->frames_submitted;
}

std::uint64_t NativeSurface::frames_completed() const {
    std::lock_guard lock(s_->mutex);
    return s_->frames_completed;
}

std::optional<std::string> NativeSurface::error() const {
    std::lock_guard lock(s_->mutex);
    return s_->error;
}

void NativeSurface::set_error(std::optional<std::string> error) const {
    std::lock_guard lock(s_->mutex);
    s_->error = std::move(error);
}

Orientation orientation_from_transform(double a, double b, double c, double d) {
    const double v[4] = {a, b, c, d};
    int n[4];
    for (int i = 0; i < 4; ++i) {
        const double r = std::round(v[i]); // halves away from zero
        // Written as a negated test so that NaN fails it too, and the conversion to int sees just
        // -1, 0 or 1. 0.9995 passes as 1; 0.998 is 0.002 away and gives the identity.
        if (!(std::fabs(r) <= 1 && std::fabs(v[i] - r) <= 0.001))
            return IDENTITY;
        n[i] = int(r);
    }
    // Just one diagonal may be filled, which leaves the eight quarter turns and flips; (1, 1, 0,
    // 1) is a shear and fits neither test.
    const bool diagonal = n[1] == 0 && n[2] == 0 && n[0] != 0 && n[3] != 0;
    const bool anti = n[0] == 0 && n[3] == 0 && n[1] != 0 && n[2] != 0;
    if (!diagonal && !anti)
        return IDENTITY;
    // Each entry goes through an unsigned byte, or the sign bits of -1 would spill into the
    // entries above it. (0, 1, -1, 0) packs to 0x00FF0100.
    Orientation packed = 0;
    for (int i = 0; i < 4; ++i)
        packed |= Orientation(std::uint8_t(std::int8_t(n[i]))) << (8 * i);
    return packed;
}

} // namespace quarn::native_surface
