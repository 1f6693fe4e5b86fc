#pragma once
// What a headless recording hears instead of a microphone: a voice-like tone that swells and
// fades, silence, a pure tone, or a list of samples repeated. Sample i is heard at i / rate
// seconds.

#include <cstdint>
#include <variant>
#include <vector>

namespace quarn::recorder {

struct HeadlessInput {
    // A 220 Hz tone under a raised-cosine swell from silence to 0.3 and back every 1.6 s.
    struct Voice {};
    struct Silence {};
    struct Tone {
        double frequency = 440; // Hz
        double amplitude = 0.5;
    };
    struct Samples {
        std::vector<float> values; // repeated; none reads as silence
    };

    std::uint32_t rate = 48000; // samples per second
    std::variant<Voice, Silence, Tone, Samples> kind = Voice{};

    // The sample at index i; may be anything a float holds (a list can hold NaN).
    double at(std::uint64_t i) const;
};

} // namespace quarn::recorder
