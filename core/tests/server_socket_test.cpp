// The socket layer of the core: line framing, text checks, the home lock and the writer's
// queue with its merged change events.

#include <sys/socket.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/test_support/temp_dir.hpp"
#include "core/base.hpp"
#include "core/ipc/socket.hpp"
#include "core/server/connection.hpp"
#include "core/server/lock.hpp"

namespace fs = std::filesystem;
using base::test_support::TempDir;
using namespace kestrin_core::server;
using namespace kestrin_core::ipc;
using kestrin_core::Fd;

namespace {

std::pair<Fd, Fd> socket_pair() {
    int sv[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    return {Fd(sv[0]), Fd(sv[1])};
}

// Every line `bytes` splits into, read through a LineReader with the given line limit.
std::vector<std::string> lines_of(const std::string& bytes, std::size_t max_line = SIZE_MAX) {
    auto [a, b] = socket_pair();
    std::thread feed([&, w = std::move(a)]() mutable {
        EXPECT_TRUE(write_all(w.get(), bytes).ok());
    }); // closing `w` ends the stream
    LineReader reader(b.get(), max_line);
    std::vector<std::string> out;
    std::string line;
    for (;;) {
        auto got = reader.next(line);
        EXPECT_TRUE(got.ok());
        if (!got || *got == LineReader::Got::end)
            break;
        out.push_back(*got == LineReader::Got::too_long ? "<too long>" : line);
    }
    feed.join();
    return out;
}

TEST(LineReader, SplitsLinesAsTheProtocolFramesThem) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a\n", {"a"}},
        {"a\r\nb\n", {"a", "b"}},
        {"last without feed", {"last without feed"}},
        {"a\n\n\nb", {"a", "", "", "b"}},
        {"x\ry\n", {"x\ry"}}, // only a carriage return right before the feed goes
        {"a\r", {"a"}},
        {"\r\n", {""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lines_of(c.bytes), c.lines) << c.bytes;
}

TEST(LineReader, GathersLinesLongerThanItsBuffer) {
    std::string big(3 * read_buffer_size + 17, 'x');
    EXPECT_EQ(lines_of(big + "\n" + big + "\r\nend"), (std::vector<std::string>{big, big, "end"}));
}

TEST(LineReader, SkipsALineOverItsLimitAndGoesOn) {
    std::string big(2 * read_buffer_size, 'y');
    EXPECT_EQ(lines_of("ok\n" + big + "\nnext\n" + big, 100),
              (std::vector<std::string>{"ok", "<too long>", "next", "<too long>"}));
}

TEST(Text, Utf8AndBlankLines) {
    struct Case {
        std::string text;
        bool utf8;
        bool blank;
    };
    const Case cases[] = {
        {"", true, true},
        {" \t\r\f\v", true, true},
        {"\xC2\xA0\xE2\x80\x83\xE3\x80\x80", true, true}, // no-break, em and ideographic spaces
        {"\xE2\x80\x8B", true, false},                    // zero-width space is not White_Space
        {"{}", true, false},
        {"caf\xC3\xA9", true, false},
        {"\xF0\x9F\x98\x80", true, false},
        {"\xC3", false, false},         // cut short
        {"\xC0\xAF", false, false},     // overlong
        {"\xED\xA0\x80", false, false}, // surrogate
        {"\xF4\x90\x80\x80", false, false},
        {"\xFF", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kestrin_core::utf8::is_valid(c.text), c.utf8) << c.text;
        if (c.utf8) {
            EXPECT_EQ(blank(c.text), c.blank) << c.text;
        }
    }
}

TEST(Socket, WritingToAClosedPeerIsAnErrorNotASignal) {
    auto [a, b] = socket_pair();
    b.reset();
    auto written = write_all(a.get(), std::string(1 << 20, 'z'));
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().code, base::Code::io);
}

TEST(Socket, ConnectingWhereNobodyListensNamesTheSystemError) {
    TempDir home;
    auto fd = connect_unix(home.path / "core.sock");
    ASSERT_FALSE(fd.ok());
    EXPECT_EQ(fd.error().message, "No such file or directory (os error 2)");
    auto long_path = connect_unix(home.path / std::string(120, 'p'));
    ASSERT_FALSE(long_path.ok());
    EXPECT_EQ(long_path.error().message, "path must be shorter than SUN_LEN");
}

TEST(HomeLock, OneHolderPerHomeEvenWithinOneProcess) {
    TempDir tmp;
    auto home = tmp.path / "nested" / "home";
    auto first = lock_home(home);
    ASSERT_TRUE(first.ok()) << first.error().message;
    EXPECT_TRUE(fs::exists(home / "core.lock"));

    auto second = lock_home(home);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().code, base::Code::already_running);
    EXPECT_EQ(second.error().message, "a core is already running for " + home.string());

    first->reset(); // closing the file releases the lock
    EXPECT_TRUE(lock_home(home).ok());
}

TEST(HomeLock, AFolderThatCantBeMadeIsAnIoError) {
    TempDir tmp;
    auto file = tmp.path / "plain";
    std::FILE* f = std::fopen(file.c_str(), "w");
    std::fclose(f);
    auto lock = lock_home(file / "home");
    ASSERT_FALSE(lock.ok());
    EXPECT_EQ(lock.error().code, base::Code::io);
}

// Everything the writer sends until it ends.
std::string drain(Fd& peer) {
    std::string all;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(peer.get(), buf, sizeof buf)) > 0)
        all.append(buf, static_cast<std::size_t>(n));
    return all;
}

TEST(ConnectionWriter, RepliesGoFirstAndChangesMergeIntoOneEvent) {
    auto [ours, peer] = socket_pair();
    Connection conn;
    for (int i = 0; i < 5; ++i)
        conn.mark_changed();
    conn.queue(R"({"id":1,"result":1})");
    conn.queue(R"({"id":2,"result":2})");
    conn.close();
    conn.write_loop(std::move(ours)); // writes what is due, then ends and closes
    EXPECT_EQ(drain(peer), "{\"id\":1,\"result\":1}\n{\"id\":2,\"result\":2}\n{\"event\":\"changed\"}\n");
}

TEST(ConnectionWriter, AnEventAfterTheLastWriteIsSentAgain) {
    auto [ours, peer] = socket_pair();
    auto conn = std::make_shared<Connection>();
    std::thread writer([conn, fd = std::move(ours)]() mutable { conn->write_loop(std::move(fd)); });
    conn->queue("r1");
    conn->wait_drained();
    conn->mark_changed();
    char buf[64];
    std::string got;
    while (got.size() < std::string("r1\n{\"event\":\"changed\"}\n").size()) {
        ssize_t n = ::read(peer.get(), buf, sizeof buf);
        ASSERT_GT(n, 0);
        got.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, "r1\n{\"event\":\"changed\"}\n");
    conn->close();
    writer.join();
}

TEST(ConnectionWriter, AFailedWriteClosesAndReleasesAWaitingReader) {
    auto [ours, peer] = socket_pair();
    peer.reset();
    auto conn = std::make_shared<Connection>();
    conn->queue("lost");
    std::thread writer([conn, fd = std::move(ours)]() mutable { conn->write_loop(std::move(fd)); });
    conn->wait_drained(); // returns: closed by the failed write
    writer.join();
}

} // namespace

namespace {

TEST(ConnectionWriter, TheReaderAnswersAtOnceAndNeverWaitsOnAClientThatDoesntRead) {
    auto [ours, peer] = socket_pair();
    auto reader_fd = ::dup(ours.get());
    auto conn = std::make_shared<Connection>();
    // With nothing queued the reader writes its answer itself: no writer runs yet.
    conn->reply(reader_fd, "r1");
    char buf[16];
    ASSERT_EQ(::read(peer.get(), buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf, 3), "r1\n");

    // An answer larger than the socket holds returns at once; the writer sends the rest, then
    // what came after it, then the merged event.
    std::string big(8 << 20, 'x');
    conn->reply(reader_fd, big);
    conn->reply(reader_fd, "r3");
    conn->mark_changed();
    conn->mark_changed();
    conn->close();
    std::thread writer([conn, fd = std::move(ours)]() mutable { conn->write_loop(std::move(fd)); });
    ::close(reader_fd);
    EXPECT_EQ(drain(peer), big + "\nr3\n{\"event\":\"changed\"}\n");
    writer.join();
}

} // namespace
