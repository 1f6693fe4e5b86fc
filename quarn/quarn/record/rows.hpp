#pragma once
// The pixels of one finished frame on their way to its outputs. Rows read back from the GPU
// stay in the read-back buffer they landed in until an output needs them packed: the PNG
// writers and the video thread copy them out on their own threads, so the frame loop only
// hands them on. The buffer goes back to its ring once the last copy of the rows is gone.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace quarn::record {

class Rows {
  public:
    // A touch-up made to the packed rows wherever they are copied out.
    using Touch = std::function<void(std::vector<std::uint8_t>&)>;

    Rows() = default;
    // Packed RGBA rows owned here; a vector converts, so packed frames go wherever rows do.
    Rows(std::vector<std::uint8_t> packed) : owned_(std::move(packed)) {}
    // `height` rows of `width` RGBA pixels every `stride` bytes from `data`, readable while
    // `keep` lives; the rows hold `keep` until their last copy is gone.
    Rows(std::shared_ptr<const void> keep, const std::uint8_t* data, std::uint32_t width,
         std::uint32_t height, std::uint32_t stride);

    // Bytes of the packed rows.
    std::size_t size() const;
    // The packed rows with the touch-up made: moved out when owned here, else copied out of
    // the buffer, which these rows then let go.
    std::vector<std::uint8_t> take() &&;
    // A packed copy with the touch-up made; these rows stay as they are.
    std::vector<std::uint8_t> packed() const;
    // Adds a touch-up after any already added.
    void touch(Touch t);

  private:
    std::vector<std::uint8_t> owned_;
    std::shared_ptr<const void> keep_;
    const std::uint8_t* data_ = nullptr;
    std::uint32_t width_ = 0, height_ = 0, stride_ = 0;
    Touch touch_;
};

} // namespace quarn::record
