#pragma once
// Pictures a surface can't show as they are, brought to what it shows: a wide gamut (BT.2020
// primaries and matrix), a high dynamic range (the PQ and HLG curves) or another transfer
// curve become 8-bit BT.709 video-range 4:2:0. zscale takes the picture to linear light and to
// BT.709 primaries; a high dynamic range is then tone mapped (Möbius: values within SDR's
// range, SDR white at 100 cd/m², keep theirs, brighter ones roll off instead of clipping).

#include "base/result.hpp"
#include "quarn/quarn/video/ffmpeg/av.hpp"

namespace quarn::video::ffmpeg {

// Whether a decoded picture shows as it is: the BT.601 or BT.709 matrix, the sRGB or BT.709
// (BT.601) curve, and BT.601 or BT.709 primaries; what a frame leaves unspecified counts as
// one of those.
bool shows_as_is(const AVFrame& frame);

// Whether its curve is a high dynamic range's (PQ or HLG), which is tone mapped.
bool high_dynamic_range(const AVFrame& frame);

// Whether its samples span the full range (JPEG's YUV formats, RGB, or a frame that says so);
// else they are video range.
bool full_range(const AVFrame& frame);

class ToSdr {
  public:
    // The picture as BT.709 SDR: `frame` itself when it shows as it is, else the converted
    // picture, valid until the next call. A picture the filters can't convert (a curve they
    // don't know) gives an error.
    base::Result<const AVFrame*> convert(const AVFrame& frame);

  private:
    // What the filters were set up for; a picture that differs in any of these sets them up
    // again.
    struct Shape {
        int width = 0, height = 0, format = -1;
        int matrix = -1, transfer = -1, primaries = -1, range = -1;
        bool operator==(const Shape&) const = default;
    };
    base::Result<void> set_up(const Shape& shape);

    GraphPtr graph_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    Shape shape_;
    FramePtr out_;
};

} // namespace quarn::video::ffmpeg
