// Headless recordings on the virtual clock: the WAV they leave, their meter, and how they end.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "base/test_support/files.hpp"
#include "base/test_support/run.hpp"
#include "base/test_support/temp_dir.hpp"
#include "quarn/quarn/recorder/recorder.hpp"
#include "quarn/quarn/recorder/wav.hpp"
#include "quarn/quarn/testing/death.hpp"

namespace recorder_test {

using namespace quarn::recorder;
using base::test_support::read_file;
using base::test_support::TempDir;
namespace fs = std::filesystem;

// The casts through uint8_t keep a byte of 0x80 or more from sign-extending into the higher bytes
// where char is signed.
std::uint32_t u32_at(const std::string& b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}
std::int16_t s16_at(const std::string& b, std::size_t at) {
    return std::int16_t(std::uint16_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8));
}

// Steps this thread's headless frames from the run's start at 60 frames a second.
void run_to(double seconds) {
    // Starts over at frame 0 on each call, so a later call in the same run repeats times already
    // seen. Those frames have no unmetered block, and the meter carries on only once the clock
    // passes the earlier end.
    for (int f = 0; f <= int(std::lround(seconds * 60)); ++f)
        headless_frame(f / 60.0);
}

HeadlessInput voice() { return {48000, HeadlessInput::Voice{}}; }

TEST(Wav, SamplesAndCounts) {
    struct Case {
        double in;
        std::int16_t out;
    };
    // 0.5 scales to 16383.5 and rounds away from zero to 16384. Input is clamped to -1 .. 1 first,
    // so -32768 never comes out, and NaN reads as 0.
    const Case cases[] = {{0.5, 16384}, {-0.5, -16384},    {-2.0, -32767}, {1.0, 32767},
                          {0.0, 0},     {std::nan(""), 0}, {1e30, 32767}};
    for (const auto& c : cases)
        EXPECT_EQ(pcm16(c.in), c.out) << c.in;
    EXPECT_EQ(samples_in(2.5, 48000), 120000u);
    EXPECT_EQ(samples_in(1.0 / 3, 3), 1u) << "a hair of rounding is forgiven";
    EXPECT_EQ(samples_in(-1, 48000), 0u);
    EXPECT_EQ(samples_in(std::nan(""), 48000), 0u);
    // The product is past 64 bits, so the count saturates rather than wrapping to a short
    // recording.
    EXPECT_EQ(samples_in(1e300, 48000), std::numeric_limits<std::uint64_t>::max());
}

TEST(Wav, HeaderAndSamplesAsWritten) {
    TempDir dir;
    const std::string path = (dir.path / "a.wav").string();
    // Three values for four samples, so the last one written wraps round to the first, 0.5.
    const HeadlessInput input{50, HeadlessInput::Samples{{0.5f, -2.0f, std::nanf("")}}};
    ASSERT_TRUE(write_wav(path, input, 4).ok());
    const std::string b = read_file(path);
    ASSERT_EQ(b.size(), 44u + 8);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    // The RIFF size leaves out the file's first 8 bytes: 52 in all, 44 here.
    EXPECT_EQ(u32_at(b, 4), 8u + 36);
    EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32_at(b, 16), 16u);
    // Two 16-bit fields read as one little-endian word: the format in the low half, the channel
    // count in the high.
    EXPECT_EQ(u32_at(b, 20), 1u | 1u << 16) << "integer PCM, mono";
    EXPECT_EQ(u32_at(b, 24), 50u);
    // Bytes a second: 50 samples of 2 bytes.
    EXPECT_EQ(u32_at(b, 28), 100u);
    EXPECT_EQ(u32_at(b, 32), 2u | 16u << 16);
    EXPECT_EQ(b.substr(36, 4), "data");
    EXPECT_EQ(u32_at(b, 40), 8u);
    EXPECT_EQ((std::vector<std::int16_t>{s16_at(b, 44), s16_at(b, 46), s16_at(b, 48), s16_at(b, 50)}),
              (std::vector<std::int16_t>{16384, -32767, 0, 16384}));
}

TEST(Wav, WhatCantBeWritten) {
    TempDir dir;
    const std::string too_long = (dir.path / "long.wav").string();
    // The length is checked before the file is opened, so a refused recording leaves no empty file
    // behind.
    auto r = write_wav(too_long, voice(), MAX_WAV_SAMPLES + 1);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "the recording is too long for a WAV file");
    EXPECT_FALSE(fs::exists(too_long));
    const std::string nowhere = (dir.path / "missing" / "a.wav").string();
    r = write_wav(nowhere, voice(), 10);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "couldn't write " + nowhere + ": No such file or directory (os error 2)");
    // On Linux this device opens but refuses writes. 100000 samples overflow the 8192-byte buffer
    // many times, so the error arises in the middle of the sample loop and `finish` has to report
    // it later.
    r = write_wav("/dev/full", voice(), 100000);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "couldn't write /dev/full: No space left on device (os error 28)");
}

TEST(Meter, BlocksSwellAndPeakFall) {
    // A hundredth of the rate: 50 / 100 is 0 in integers, raised to 1 so that metering can
    // advance.
    EXPECT_EQ(meter_block(48000), 480u);
    EXPECT_EQ(meter_block(50), 1u);
    EXPECT_EQ(meter_block(0), 1u);
    // A full-scale tone, then a second of silence: the peak falls 20 dB.
    const HeadlessInput tone{1000, HeadlessInput::Tone{250, 1.0}};
    const HeadlessInput silence{1000, HeadlessInput::Silence{}};
    Meter m;
    // 0.2 s is over six attack times, enough to bring the mean square within about 0.13% of 0.5.
    // At 1000 Hz the tone lands on 0, 1, 0, -1, so each block of 10 holds five full-scale samples.
    for (std::uint64_t i = 0; i < 200; i += 10)
        m.feed(tone, i, i + 10);
    EXPECT_NEAR(m.peak, 0.0, 0.01);
    EXPECT_NEAR(m.average_db(), -3.0, 0.2) << "a sine's mean square is a half";
    for (std::uint64_t i = 0; i < 1000; i += 10)
        m.feed(silence, i, i + 10);
    EXPECT_NEAR(m.peak, -20.0, 0.01);
    // The mean square lets go over 0.3 s: a second of silence takes off 14.5 dB.
    EXPECT_NEAR(m.average_db(), -3.01 - 14.48, 0.05);
    // Samples that aren't numbers count as silence.
    const HeadlessInput broken{100, HeadlessInput::Samples{{std::nanf(""), INFINITY}}};
    // Both values count as 0, so the block's peak and mean square stay 0 and are reported as the
    // floor, not as the logarithm of 0.
    Meter b;
    b.feed(broken, 0, 10);
    EXPECT_EQ(b.peak, SILENT_DB);
    EXPECT_EQ(b.average_db(), SILENT_DB);
}

TEST(Recorder, TheMicrophoneGoesAwayAtItsCutoff) {
    TempDir dir;
    const std::string path = (dir.path / "voice.wav").string();
    headless_reset();
    auto rec = Shared::record_headless({voice(), path, 2.5});
    std::vector<std::uint64_t> told;
    rec->on_change([&](std::uint64_t n) { told.push_back(n); });
    // The voice swells to its loudest at 0.8 s and is silent again at 1.6 s; once it fades,
    // the peak falls 20 dB a second.
    run_to(0.8);
    const float loud = rec->levels().average;
    // 0.3 squared over 2 is 0.045, or -13.5 dB, which the drawn level maps to (60 - 13.5) / 60 =
    // 0.775.
    EXPECT_NEAR(loud, -13.5, 0.5) << "a 0.3 sine's mean square";
    EXPECT_GT(rec->level(), 0.7f);
    run_to(1.5);
    const float peak = rec->levels().peak;
    run_to(1.6);
    // Ten 10 ms blocks, each lowering the peak by 0.2 dB.
    EXPECT_NEAR(rec->levels().peak, peak - 2, 0.01);
    EXPECT_LT(rec->levels().average, loud - 6);
    EXPECT_EQ(rec->status().kind, Status::Kind::Recording);
    EXPECT_FALSE(fs::exists(path));

    run_to(3.0);
    EXPECT_EQ(rec->status(), (Status{Status::Kind::Interrupted, "the microphone went away"}));
    EXPECT_EQ(rec->elapsed(), 2.5);
    // Frames after the cutoff find the status no longer Recording and return, so one change is
    // told although the clock goes on to 3.0.
    EXPECT_EQ(told, std::vector<std::uint64_t>{1});
    ASSERT_TRUE(rec->last_clip());
    EXPECT_EQ(rec->last_clip()->seconds, 2.5);
    EXPECT_EQ(rec->level(), 0.0f);
    EXPECT_EQ(rec->levels().average, -160.0f);
    EXPECT_EQ(rec->levels().peak, -160.0f);
    // A 44-byte header and 120000 samples of 2 bytes.
    EXPECT_EQ(fs::file_size(path), 240044u);

    // What sox makes of the file.
    auto info = base::test_support::run_shell("soxi '" + path + "' 2>&1");
    ASSERT_EQ(info.status, 0) << info.out;
    for (const char* line : {"Channels       : 1", "Sample Rate    : 48000", "Precision      : 16-bit",
                             "= 120000 samples", "Sample Encoding: 16-bit Signed Integer PCM"})
        EXPECT_NE(info.out.find(line), std::string::npos) << line << " in\n" << info.out;
    auto stat = base::test_support::run_shell("sox '" + path + "' -n stat 2>&1");
    ASSERT_EQ(stat.status, 0) << stat.out;
    const auto at = stat.out.find("Maximum amplitude:");
    ASSERT_NE(at, std::string::npos) << stat.out;
    // 18 is the length of the label searched for; `stod` skips the spaces before the number.
    EXPECT_NEAR(std::stod(stat.out.substr(at + 18)), 0.3, 0.005);

    // The capture is used up: dropping the recording writes nothing more.
    fs::remove(path);
    rec.reset();
    EXPECT_FALSE(fs::exists(path));
}

TEST(Recorder, ACutoffItCantWriteFails) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string path;
        double cutoff;
        std::string message;
    };
    const std::string nowhere = (dir.path / "missing" / "a.wav").string();
    // The second cutoff gives a sample count that saturates and is refused by `write_wav` before
    // it touches the disk.
    const Case cases[] = {
        {"a folder that isn't there", nowhere, 0.5,
         "couldn't write " + nowhere + ": No such file or directory (os error 2)"},
        {"longer than a WAV file holds", (dir.path / "long.wav").string(), 1e30,
         "the recording is too long for a WAV file"},
    };
    for (const auto& c : cases) {
        headless_reset();
        auto rec = Shared::record_headless({voice(), c.path, c.cutoff});
        headless_frame(0);
        headless_frame(c.cutoff == 0.5 ? 0.5 : 2e30);
        EXPECT_EQ(rec->status(), (Status{Status::Kind::Failed, c.message})) << c.name;
        EXPECT_FALSE(rec->last_clip()) << c.name;
        EXPECT_EQ(rec->changes(), 1u) << c.name;
    }
}

TEST(Recorder, ADroppedRecordingWritesWhatItRecorded) {
    TempDir dir;
    const std::string path = (dir.path / "paused.wav").string();
    headless_reset();
    auto rec = Shared::record_headless({voice(), path, std::nullopt});
    run_to(1.0);
    rec->pause();
    EXPECT_EQ(rec->status().kind, Status::Kind::Paused);
    // These frames arrive while paused and return before applying the clock, so the file holds 1
    // s, not 2.
    for (int f = 61; f <= 120; ++f)
        headless_frame(f / 60.0);
    EXPECT_EQ(rec->elapsed(), 1.0) << "a paused clock stands";
    EXPECT_EQ(headless_count(), 1u);
    rec.reset();
    EXPECT_EQ(headless_count(), 0u);
    EXPECT_EQ(fs::file_size(path), 44u + 2 * 48000);
}

TEST(Recorder, ARecordingCarriesOnIntoTheNextRun) {
    TempDir dir;
    headless_reset();
    auto rec = Shared::record_headless({voice(), (dir.path / "two.wav").string(), std::nullopt});
    run_to(1.0);
    headless_reset(); // a new runtime on this thread: its clock starts at 0
    run_to(0.5);
    // The reset keeps the 1 s recorded and restarts the anchor at 0, so 0.5 s of the new run makes
    // 1.5.
    EXPECT_DOUBLE_EQ(rec->elapsed(), 1.5);
}

TEST(Recorder, AFailedWriteAtTheDropIsPrinted) {
    // Run in a child so that its error stream can be read on its own. The recording is dropped as
    // the lambda returns, and the failed write leaves the exit status at 0.
    const Death d = run_child([] {
        headless_reset();
        auto rec = Shared::record_headless({voice(), "/nonexistent-folder/drop.wav", std::nullopt});
        run_to(0.5);
    });
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.err,
              "quarn: couldn't write /nonexistent-folder/drop.wav: No such file or directory (os error 2)\n");
}

} // namespace recorder_test
