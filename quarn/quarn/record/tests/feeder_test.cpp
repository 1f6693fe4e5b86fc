// The video feeder against real encoder processes: one that leaves without reading, one that
// reads everything and fails, one that writes what it reads to a file, and a child that was
// already reaped.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "quarn/quarn/record/feeder.hpp"

namespace feeder_test {

using namespace quarn::record::feeder;
namespace fs = std::filesystem;

std::vector<std::uint8_t> frame(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> f(size);
    for (std::size_t i = 0; i < size; ++i)
        f[i] = std::uint8_t(seed + i * 7);
    return f;
}

// Runs the feeder on its own thread while this one sends the frames and closes the queue.
std::optional<std::string> run(const std::string& script,
                               const std::vector<std::vector<std::uint8_t>>& sent) {
    auto encoder = spawn({"sh", "-c", script});
    EXPECT_TRUE(encoder.ok());
    if (!encoder.ok())
        return "no encoder";
    Frames frames;
    std::optional<std::string> outcome;
    std::thread feeder([&] { outcome = feed(frames, std::move(encoder).value(), "out.mp4"); });
    for (const auto& f : sent)
        frames.send(f);
    frames.close();
    feeder.join();
    return outcome;
}

TEST(Feeder, TheEncodersEndIsTheRecordingsMessage) {
    // Frames larger than a pipe holds, so a reader that left makes a write fail.
    const std::vector<std::vector<std::uint8_t>> frames(8, frame(256 * 1024, 3));
    struct Case {
        const char* name;
        std::string script;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"exits without reading", "exit 3",
         "ffmpeg stopped reading frames (Broken pipe (os error 32); exit status 3); see its message above"},
        {"reads everything and fails", "cat >/dev/null; exit 1",
         "ffmpeg failed writing out.mp4 (exit status 1)"},
        {"killed while reading", "kill -9 $$",
         "ffmpeg stopped reading frames (Broken pipe (os error 32); killed by "
         "signal 9); see its message above"},
        {"reads everything", "cat >/dev/null", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.script, frames), c.message) << c.name;
}

TEST(Feeder, EveryFrameReachesTheEncoderInOrder) {
    const fs::path out = fs::temp_directory_path() / ("quarn-feeder-" + std::to_string(::getpid()));
    std::vector<std::vector<std::uint8_t>> sent;
    std::string expected;
    for (std::uint8_t i = 0; i < 20; ++i) {
        sent.push_back(frame(100'000 + i, i));
        expected.append(sent.back().begin(), sent.back().end());
    }
    EXPECT_EQ(run("cat >'" + out.string() + "'", sent), std::nullopt);
    std::ifstream in(out, std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the bytes differ";
    fs::remove(out);
}

TEST(Feeder, AFailedWaitIsReportedAsSuch) {
    auto encoder = spawn({"true"});
    ASSERT_TRUE(encoder.ok());
    // Someone else reaped the encoder: waiting for it fails.
    int status = 0;
    ASSERT_EQ(waitpid(encoder.value().pid, &status, 0), encoder.value().pid);
    Frames frames;
    frames.close();
    EXPECT_EQ(feed(frames, std::move(encoder).value(), "out.mp4"),
              std::optional<std::string>("ffmpeg: No child processes (os error 10)"));
}

TEST(Feeder, SendersStopWaitingOnceTheFeederEnds) {
    auto encoder = spawn({"sh", "-c", "exit 0"});
    ASSERT_TRUE(encoder.ok());
    Frames frames;
    std::thread feeder([&] { feed(frames, std::move(encoder).value(), "out.mp4"); });
    // More frames than the queue holds, each bigger than the pipe: the feeder fails on the first
    // and every later send returns at once instead of waiting on a full queue.
    int refused = 0;
    for (int i = 0; i < 40; ++i)
        refused += !frames.send(frame(256 * 1024, 1));
    frames.close();
    feeder.join();
    EXPECT_GT(refused, 0);
}

} // namespace feeder_test
