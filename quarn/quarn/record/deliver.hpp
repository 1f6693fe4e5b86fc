#pragma once
// What happens to a frame a headless run read back: traffic lights, strip tile, frame file,
// snapshot and video frame, in that order. A single window's run and a composed desktop's
// deliver their frames alike.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quarn/quarn/record/rows.hpp"
#include "quarn/quarn/tooling/args.hpp"
#include "quarn/quarn/tooling/chrome.hpp"
#include "quarn/quarn/tooling/crop.hpp"
#include "quarn/quarn/tooling/frame_tag.hpp"
#include "quarn/quarn/tooling/strip.hpp"

namespace quarn::record {

class Writer;

struct Delivery {
    const tooling::args::Args* args = nullptr;
    tooling::Chrome chrome;
    std::uint32_t width = 0, height = 0; // pixels
    float scale = 1;
    std::vector<tooling::strip::Image> tiles;
    std::vector<tooling::strip::Region> regions; // the strip's crops, pixels
    std::uint32_t gap = 0;
    Writer* writer = nullptr;
    std::uint64_t start = 0;                      // the first dumped frame
    std::optional<tooling::crop::Rect> snap_crop; // resolved at the snapshot frame
    std::uint64_t video_frames = 0;
};

// Hands the frame's rows to its outputs. Frame files and video frames are copied out of the
// read-back buffer by the writer threads, so the frame loop only queues them; the strip and a
// cropped snapshot copy them here. Writer and file errors end the run.
void deliver_frame(Delivery& d, tooling::FrameTag tag, Rows pixels);

// "quarn: wrote {} ({} frames at {} fps)", the report of a written video.
std::string video_line(const std::string& path, std::uint64_t frames, double fps);

} // namespace quarn::record
