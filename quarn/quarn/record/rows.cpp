/*
 * Packs a frame's rows into a plain byte vector, four bytes a pixel. A non-null data_ means the
 * pixels are still in a buffer that keep_ holds alive; otherwise owned_ has them packed. Touch-ups
 * are only stored until packed or take runs them on the copy.
 */
#include "quarn/quarn/record/rows.hpp"

#include <span>
#include <utility>

#include "quarn/quarn/record/unpad.hpp"

namespace quarn::record {

Rows::Rows(std::shared_ptr<const void> keep, const std::uint8_t* data, std::uint32_t width,
           std::uint32_t height, std::uint32_t stride)
    : keep_(std::move(keep)), data_(data), width_(width), height_(height), stride_(stride) {}

std::size_t Rows::size() const { return data_ ? std::size_t(width_) * height_ * 4 : owned_.size(); }

std::vector<std::uint8_t> Rows::packed() const {
    // The last row needs no padding after it: width 10, height 3 and stride 256 span 2 * 256 + 40
    // = 552 bytes.
    std::vector<std::uint8_t> out =
        data_ ? unpad({data_,
                       height_ == 0 ? 0 : std::size_t(stride_) * (height_ - 1) + std::size_t(width_) * 4},
                      width_, height_, stride_)
              : owned_;
    if (touch_)
        touch_(out);
    return out;
}

std::vector<std::uint8_t> Rows::take() && {
    if (data_) {
        std::vector<std::uint8_t> out = std::as_const(*this).packed();
        // Only after the copy, since the buffer may be reused once let go.
        keep_.reset();
        data_ = nullptr;
        return out;
    }
    std::vector<std::uint8_t> out = std::move(owned_);
    if (touch_)
        touch_(out);
    return out;
}

void Rows::touch(Touch t) {
    if (!touch_) {
        touch_ = std::move(t);
        return;
    }
    // Wraps the earlier touch-ups, so they run in the order added.
    touch_ = [first = std::move(touch_), then = std::move(t)](std::vector<std::uint8_t>& px) {
        first(px);
        then(px);
    };
}

} // namespace quarn::record
