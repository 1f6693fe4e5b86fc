#pragma once
// A native surface: where a producer of pictures (a video player, a camera, any thread) hands
// frames to the renderer. The producer pushes; the renderer reads only the newest frame, keeps
// it while the GPU may still read it, and reports back its failures and the frames' timing.

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.hpp"

extern "C" {
struct AVFrame;
}

namespace quarn::live {
class Wake;
} // namespace quarn::live

namespace quarn::native_surface {

// Four signed bytes a, b, c, d (a in the low byte): the quarter-turn and flip matrix that maps
// the displayed picture back onto the buffer, rows (a, b) and (c, d).
using Orientation = std::uint32_t;
inline constexpr Orientation IDENTITY = 0x01000001;

inline std::int8_t orientation_entry(Orientation o, int i) { return std::int8_t((o >> (8 * i)) & 0xff); }

// The transform's 2 × 2 part as an orientation when it is a quarter turn or a flip (within
// 0.001 of whole numbers); anything else (a shear, a scale) is drawn upright.
Orientation orientation_from_transform(double a, double b, double c, double d);

enum class FrameKind : std::uint8_t { Bgra = 0, Nv12VideoRange = 1, Nv12FullRange = 2 };

// The curve a frame's colours are encoded with.
enum class Transfer : std::uint8_t { Srgb = 0, Bt709 = 1 };
std::ostream& operator<<(std::ostream& out, Transfer transfer);

struct FreeAvFrame {
    void operator()(AVFrame* frame) const;
};
using AvFramePtr = std::unique_ptr<AVFrame, FreeAvFrame>;

// One picture as pushed; never changed once stored. `Bgra` is one plane of B, G, R, A bytes
// (premultiplied); the NV12 kinds are a luma plane and a half-size plane of Cb, Cr pairs.
struct Frame {
    struct Bytes {
        std::vector<std::uint8_t> plane0, plane1;
    };
    // A decoder's frame, held by reference: its planes are read where they lie.
    struct PixelBuffer {
        AvFramePtr frame;
    };
    std::variant<Bytes, PixelBuffer> planes;
    std::uint64_t seq = 0;
    std::uint32_t width = 0, height = 0; // the buffer, before orientation
    Orientation orientation = IDENTITY;
    bool bt709 = false; // the YCbCr matrix; else BT.601
    Transfer transfer = Transfer::Srgb;
    FrameKind kind = FrameKind::Bgra;

    // Plane `i`'s first row and the bytes from one row to the next.
    struct Plane {
        const std::uint8_t* data = nullptr;
        std::size_t stride = 0;
    };
    Plane plane(int i) const;
};

// What `push_bytes` takes.
struct FrameBytes {
    std::vector<std::uint8_t> plane0, plane1;
    std::uint32_t width = 0, height = 0;
    bool bt709 = false;
    Transfer transfer = Transfer::Srgb;
    bool nv12 = false;
};

using Clock = std::chrono::steady_clock;

// One report about one drawn frame: once when it is submitted, once when the GPU is done.
struct FrameTiming {
    std::optional<double> gpu_start, gpu_end; // seconds on the GPU's timestamp clock
    Clock::time_point submitted;
    std::optional<Clock::time_point> completed;
    std::uint64_t seq = 0;
    bool operator==(const FrameTiming&) const = default;
};

struct Latest {
    std::shared_ptr<const Frame> frame;
    bool mirrored = false;
};

// The time a painted frame is for: in a live window the instant it is expected on screen, in
// headless runs the virtual time in seconds.
struct FrameClock {
    enum class Kind : std::uint8_t { Live, Virtual };
    Kind kind = Kind::Virtual;
    Clock::time_point instant{};
    double seconds = 0.0;

    static FrameClock live(Clock::time_point at) { return {Kind::Live, at, 0.0}; }
    static FrameClock virtual_time(double t) { return {Kind::Virtual, {}, t}; }
};

// What a pull of the attached video answers: its version (folded into the frame's redraw
// hash) and whether it wants another frame.
struct Pulled {
    std::uint64_t version = 0;
    bool animating = false;
    bool operator==(const Pulled&) const = default;
};

class NativeSurface;

// What feeds a surface: a video, pulled by the paint step every painted frame.
class VideoFeed {
  public:
    virtual ~VideoFeed() = default;
    // Brings the surface up to the frame the clock asks for and registers the window's wake
    // cell, so a new picture arriving later wakes the window.
    virtual Pulled pull(const NativeSurface& surface, const FrameClock& clock,
                        const std::shared_ptr<live::Wake>& wake) = 0;
    // The version alone, for surfaces painted without a pull (outside the visible area).
    virtual std::uint64_t version() const = 0;
};

// A shared handle: copies refer to one surface, which lives as long as its last handle.
class NativeSurface {
  public:
    struct Options {
        std::function<void()> waker;                             // after every stored frame
        std::function<void(const FrameTiming&)> timing_observer; // after every timing report
        bool mirrored = false;            // drawn mirrored about its vertical centre line
        std::shared_ptr<VideoFeed> video; // the video that feeds it
    };
    NativeSurface();
    explicit NativeSurface(Options options);

    // A handle shares its surface: pushing through any handle changes the one surface.
    // Checks and stores a frame of byte planes; on an error the surface is unchanged.
    base::Result<void> push_bytes(FrameBytes bytes, std::uint64_t seq) const;
    // Checks and stores a decoder's frame; the surface takes the reference (freed on an error).
    base::Result<void> push_pixel_buffer(AvFramePtr frame, std::uint64_t seq, Orientation orientation) const;
    // The common tail of the pushes: replaces the stored frame, then runs the waker.
    void store_frame(Frame frame) const;
    // The newest frame (it stays stored) with the mirrored flag.
    std::optional<Latest> latest_frame() const;

    // The attached video, if any.
    std::shared_ptr<VideoFeed> video() const;
    // Pulls the attached video for this frame; none when no video is attached.
    std::optional<Pulled> pull_video(const FrameClock& clock, const std::shared_ptr<live::Wake>& wake) const;

    // A handle shares its surface: reports and errors change the surface, not the handle.
    void report_timing(const FrameTiming& timing) const;
    std::optional<FrameTiming> timing() const;
    std::uint64_t frames_submitted() const;
    std::uint64_t frames_completed() const;

    // The renderer's last failure to prepare this surface's frame.
    std::optional<std::string> error() const;
    void set_error(std::optional<std::string> error) const;

    // Stable for the surface's life; keys the renderer's texture cache and the redraw hash.
    std::uintptr_t identity() const { return reinterpret_cast<std::uintptr_t>(s_.get()); }
    bool operator==(const NativeSurface& other) const { return s_ == other.s_; }

  private:
    struct Shared;
    std::shared_ptr<Shared> s_;
};

// A surface's term of the frame's redraw hash: changes with the video's version, and differs
// between surfaces.
inline std::uint64_t redraw_term(std::uint64_t version, std::uintptr_t identity) {
    const auto rotl = [](std::uint64_t v, int r) { return (v << r) | (v >> (64 - r)); };
    return rotl((version ^ rotl(std::uint64_t(identity), 32)) * 0x9E3779B97F4A7C15ull, 31);
}

// What a decoder's frame holds, as the renderer will read it.
struct Inspected {
    std::uint32_t width = 0, height = 0;
    FrameKind kind = FrameKind::Bgra;
    bool bt709 = false;
    Transfer transfer = Transfer::Srgb;
    bool operator==(const Inspected&) const = default;
};
// The checks of `push_pixel_buffer`: BGRA or NV12 (4:2:0, two planes) at 1 to 16384 pixels,
// BT.601 or BT.709, the sRGB or BT.709 curve.
base::Result<Inspected> inspect_pixel_buffer(const AVFrame& frame);

inline constexpr std::uint32_t MAX_SIDE = 16384;

// One painted native surface of a frame, in window device pixels.
struct SurfaceDraw {
    NativeSurface surface;
    float rect[4] = {};  // x, y, width, height
    float radii[4] = {}; // top-left, top-right, bottom-right, bottom-left
    float clip[4] = {-1e6f, -1e6f, 1e6f, 1e6f};
    std::uint32_t fade[4] = {};    // the instance record's packed soft-clip words
    std::uint32_t at_instance = 0; // drawn after the instances below this index
    float opacity = 1;
    bool fill = false; // cover the rect, cropping; else fit inside it
};

} // namespace quarn::native_surface
