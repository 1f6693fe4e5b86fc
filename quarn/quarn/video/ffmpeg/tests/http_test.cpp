// URL sources over HTTP from a small local server: the video's header pairs reach the server
// with every request, and the asset plays like a file.

#include <signal.h>
#include <sys/types.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "quarn/quarn/video/ffmpeg/backend.hpp"
#include "quarn/quarn/video/ffmpeg/tests/live.hpp"

namespace quarn::video::ffmpeg {
namespace {

using base::test_support::TempDir;

// Serves a folder on a free port of 127.0.0.1 and notes the "X-Quarn-Probe" header of every
// request in "headers.txt" beside it.
class LocalServer {
  public:
    // Writes a small Python server into the folder and starts it. The script binds port 0, so the
    // system picks a free port, and hands that number back through "port.txt", which the
    // constructor waits for.
    explicit LocalServer(const std::filesystem::path& dir) : dir_(dir) {
        std::ofstream(dir / "serve.py") << R"(import functools, http.server, os, sys
root = sys.argv[1]
class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        with open(os.path.join(root, "headers.txt"), "a") as f:
            f.write(str(self.headers.get("X-Quarn-Probe")) + "\n")
        super().do_GET()
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=root))
with open(os.path.join(root, "port.txt"), "w") as f:
    f.write(str(server.server_address[1]))
server.serve_forever()
)";
        // The shell puts Python in the background and prints its process id with `$!`. Python's
        // own output is thrown away, so `ran.out` holds just that number.
        const auto ran = base::test_support::run_shell("python3 '" + (dir / "serve.py").string() + "' '" +
                                                       dir.string() + "' >/dev/null 2>&1 & echo $!");
        pid_ = std::atoi(ran.out.c_str());
        // Python starts slowly on a busy machine.
        testing::wait_until(
            [&] {
                // Opening the file for writing creates it before the digits reach it, so existence
                // alone could let an empty file be read.
                return std::filesystem::exists(dir / "port.txt") &&
                       std::filesystem::file_size(dir / "port.txt") > 0;
            },
            60);
        std::ifstream(dir / "port.txt") >> port_;
    }
    ~LocalServer() {
        // `atoi` gives 0 when the shell printed no number, and `kill(0, …)` would signal the
        // test's own process group.
        if (pid_ > 0)
            ::kill(pid_, SIGTERM);
    }
    std::string url(const std::string& name) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
    }
    // One line for each GET so far, in the order they were written; empty when no request has made
    // the file yet.
    std::string headers_seen() const {
        std::stringstream s;
        s << std::ifstream(dir_ / "headers.txt").rdbuf();
        return s.str();
    }

  private:
    std::filesystem::path dir_;
    pid_t pid_ = 0;
    int port_ = 0;
};

TEST(MediaUrl, HeadersGoWithEveryRequest) {
    TempDir dir("quarn-url");
    testing::counting_clip(dir.path);
    LocalServer server(dir.path);
    FfmpegBackend backend;
    const Header headers[] = {{"X-Quarn-Probe", "yes"}, {"X-Other", "1"}};
    auto probe = backend.probe(Source::url(server.url("counting.mp4")), headers, false);
    ASSERT_TRUE(probe.ok()) << probe.error().message;
    EXPECT_EQ(probe->info.size, (Size{64, 36}));
    // Half a frame past 1 s, which at 30 fps falls in the middle of frame 30 rather than on a
    // boundary.
    auto frame = probe->decoder->decode(1.0 + 1.0 / 60, 0);
    ASSERT_TRUE(frame.ok()) << frame.error().message;
    const std::string seen = server.headers_seen();
    EXPECT_FALSE(seen.empty());
    // Python writes "None" for a request without the header, so a single bare request fails this.
    // The check above keeps an empty log from passing.
    EXPECT_EQ(seen.find("None"), std::string::npos) << seen;

    auto missing = backend.probe(Source::url(server.url("missing.mp4")), headers, false);
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().message.starts_with("can't open the media: ")) << missing.error().message;
}

} // namespace
} // namespace quarn::video::ffmpeg
