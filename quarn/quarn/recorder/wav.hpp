#pragma once
// A recording written as a 16-bit mono PCM WAV file, sample by sample through a small buffer.

#include <cstdint>
#include <string>

#include "base/result.hpp"
#include "quarn/quarn/recorder/input.hpp"

namespace quarn::recorder {

// More samples than a WAV file's 32-bit sizes can describe.
inline constexpr std::uint64_t MAX_WAV_SAMPLES = 2147483629;

// The samples recorded in `seconds` at `rate`: whole samples, a hair of rounding forgiven.
// Saturates: a negative or NaN time gives 0, a time too long for 64 bits the largest count.
std::uint64_t samples_in(double seconds, std::uint32_t rate);

// Sample i of the file: the input clamped to [-1, 1], times 32767, rounded half away from
// zero; NaN gives 0.
std::int16_t pcm16(double sample);

// Writes samples [0, count) of `input` to `path` (its folder must exist). Errors: "the
// recording is too long for a WAV file" (nothing written), "couldn't write {path}: {error}"
// (a partly written file stays).
base::Result<void> write_wav(const std::string& path, const HeadlessInput& input, std::uint64_t count);

} // namespace quarn::recorder
