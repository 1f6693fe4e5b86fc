#pragma once
// Decoded pictures as NV12, the form a native surface draws where it lies: NV12 frames pass as
// they are, other 4:2:0 frames are repacked (their two chroma planes interleaved), anything else
// is converted. Odd sizes lose their last column or row, which NV12 can't hold.

#include "base/result.hpp"
#include "quarn/quarn/video/ffmpeg/av.hpp"

namespace quarn::video::ffmpeg {

// `sws` is the conversion kept from the last call for frames that need one.
base::Result<FramePtr> to_nv12(const AVFrame& frame, SwsPtr& sws);

} // namespace quarn::video::ffmpeg
