/*
 * Writes an input's first `count` samples as 16-bit mono PCM behind a 44-byte header. The header
 * goes out first, with sizes worked out from the count, so nothing has to be patched afterwards.
 * `Out` gathers bytes in a buffer and remembers the first failed write, which lets the calls
 * before `finish` go unchecked.
 */
#include "quarn/quarn/recorder/wav.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <string_view>

#include "base/fd.hpp"
#include "base/os_error.hpp"

namespace quarn::recorder {

namespace {

constexpr std::size_t BUFFER_BYTES = 8192;

class Out {
  public:
    Out(int fd, const std::string& path) : fd_(fd), path_(path) {}

    void bytes(std::string_view b) {
        for (char c : b)
            byte(static_cast<std::uint8_t>(c));
    }
    void u16(std::uint16_t v) {
        byte(std::uint8_t(v));
        byte(std::uint8_t(v >> 8));
    }
    void u32(std::uint32_t v) {
        u16(std::uint16_t(v));
        u16(std::uint16_t(v >> 16));
    }
    void byte(std::uint8_t b) {
        // Drained only when the next byte needs the room, so `finish` must be called to write the
        // rest.
        if (used_ == buf_.size())
            drain();
        buf_[used_++] = b;
    }
    bool failed() const { return error_ != 0; }
    // Writes what is buffered; the first failed write's message, if any.
    base::Result<void> finish() {
        drain();
        if (error_ != 0)
            return base::Error::io("couldn't write " + path_ + ": " + base::os_error_text(error_));
        return {};
    }

  private:
    void drain() {
        for (std::size_t at = 0; at < used_ && error_ == 0;) {
            const ssize_t n = ::write(fd_, buf_.data() + at, used_ - at);
            if (n < 0 && errno == EINTR)
                continue;
            // A write that takes nothing and gives no error could loop for ever, so it counts as
            // an I/O error.
            if (n <= 0)
                error_ = n < 0 ? errno : EIO;
            else
                at += std::size_t(n);
        }
        used_ = 0;
    }

    int fd_;
    // A reference: the path must outlive the writer.
    const std::string& path_;
    std::array<std::uint8_t, BUFFER_BYTES> buf_{};
    std::size_t used_ = 0;
    int error_ = 0; // once a write failed, the rest is dropped and the error kept
};

} // namespace

std::uint64_t samples_in(double seconds, std::uint32_t rate) {
    // The slack keeps a product that rounded just below a whole sample from losing it. The negated
    // test below also sends NaN to 0.
    const double n = std::floor((seconds + 1e-9) * double(rate));
    if (!(n > 0))
        return 0;
    // 2^64 as a double: anything at or above it doesn't fit.
    if (n >= 18446744073709551616.0)
        return UINT64_MAX;
    return std::uint64_t(n);
}

std::int16_t pcm16(double sample) {
    if (std::isnan(sample))
        return 0;
    return std::int16_t(std::round(std::clamp(sample, -1.0, 1.0) * 32767));
}

base::Result<void> write_wav(const std::string& path, const HeadlessInput& input, std::uint64_t count) {
    // Checked before the open, which truncates an existing file, and before the byte count is cast
    // to 32 bits.
    if (count > MAX_WAV_SAMPLES)
        return base::Error::invalid_params("the recording is too long for a WAV file");
    base::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd.valid())
        return base::Error::io("couldn't write " + path + ": " + base::os_error_text(errno));
    const auto data_bytes = std::uint32_t(count * 2);
    Out out(fd.get(), path);
    out.bytes("RIFF");
    out.u32(data_bytes + 36);
    out.bytes("WAVEfmt ");
    out.u32(16);
    out.u16(1); // integer PCM
    out.u16(1); // mono
    out.u32(input.rate);
    out.u32(input.rate * 2);
    out.u16(2);
    out.u16(16);
    out.bytes("data");
    out.u32(data_bytes);
    for (std::uint64_t i = 0; i < count && !out.failed(); ++i)
        out.u16(static_cast<std::uint16_t>(pcm16(input.at(i))));
    TRY(out.finish());
    // `release` gives up ownership, so the descriptor is closed once, and an error that shows only
    // at close is still reported.
    if (::close(fd.release()) != 0)
        return base::Error::io("couldn't write " + path + ": " + base::os_error_text(errno));
    return {};
}

} // namespace quarn::recorder
