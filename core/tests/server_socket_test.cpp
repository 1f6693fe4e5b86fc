// The socket layer of the core: line framing, text checks, the home lock and the writer's
// queue with its merged change events.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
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
        if (!got || *got == LineReader::Got::End)
            break;
        out.push_back(*got == LineReader::Got::TooLong ? "<too long>" : line);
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
    std::string big(3 * READ_BUFFER_SIZE + 17, 'x');
    EXPECT_EQ(lines_of(big + "\n" + big + "\r\nend"), (std::vector<std::string>{big, big, "end"}));
}

TEST(LineReader, SkipsALineOverItsLimitAndGoesOn) {
    std::string big(2 * READ_BUFFER_SIZE, 'y');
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
    EXPECT_EQ(written.error().code, base::Code::Io);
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
    EXPECT_EQ(second.error().code, base::Code::AlreadyRunning);
    EXPECT_EQ(second.error().message, "a core is already running for " + home.string());

    first->reset(); // closing the file releases the lock
    EXPECT_TRUE(lock_home(home).ok());
}

TEST(HomeLock, TheHomeAndItsLockAreTheirOwnersAlone) {
    TempDir tmp;
    auto mode = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    };
    mode_t old_mask = ::umask(022);
    for (std::string parent : {"a", "b"}) {
        auto home = tmp.path / parent / (parent == "a" ? "home" : "home/"); // with a slash too
        auto lock = lock_home(home);
        ASSERT_TRUE(lock.ok()) << lock.error().message;
        EXPECT_EQ(mode(home), 0700u) << home;
        EXPECT_EQ(mode(home / "core.lock"), 0600u) << home;
        EXPECT_EQ(mode(tmp.path / parent), 0755u) << home; // parents are ordinary folders
    }
    // A lock file that an older version left open to everyone is closed to them; an existing
    // home keeps the mode its owner gave it.
    auto older = tmp.path / "older";
    fs::create_directories(older);
    ::chmod(older.c_str(), 0750);
    { std::ofstream(older / "core.lock"); }
    ::chmod((older / "core.lock").c_str(), 0644);
    ASSERT_TRUE(lock_home(older).ok());
    EXPECT_EQ(mode(older / "core.lock"), 0600u);
    EXPECT_EQ(mode(older), 0750u);
    ::umask(old_mask);
}

TEST(HomeLock, FindsTheHolderInTheSystemsLockTable) {
    const std::string table = "1: POSIX  ADVISORY  WRITE 9914 fe:00:10969665 120 120\n"
                              "2: FLOCK  ADVISORY  WRITE 4242 08:11:77 0 EOF\n"
                              "2: -> FLOCK  ADVISORY  WRITE 5151 08:11:78 0 EOF\n"
                              "3: FLOCK  ADVISORY  WRITE 31337 103:02:78 0 EOF\n"
                              "4: OFDLCK ADVISORY  WRITE -1 08:11:79 0 EOF\n"
                              "garbage\n";
    struct Case {
        unsigned major, minor;
        unsigned long inode;
        std::optional<pid_t> holder;
    };
    const Case cases[] = {
        {0xfe, 0, 10969665, 9914},   {8, 0x11, 77, 4242},
        {8, 0x11, 78, std::nullopt},                              // only a waiter names it
        {0x103, 2, 78, 31337},       {8, 0x11, 79, std::nullopt}, // a lock without a process
        {8, 0x11, 80, std::nullopt}, {8, 0x12, 77, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lock_holder(table, c.major, c.minor, c.inode), c.holder) << c.inode;
}

// Only root can start a process of another user to hold the lock.
TEST(HomeLock, ALockHeldByAnotherUsersProcessIsNamedSo) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two users";
    constexpr uid_t nobody = 65534;
    TempDir tmp;
    ::chmod(tmp.path.c_str(), 0755);
    auto home = tmp.path / "home";
    fs::create_directories(home);
    ASSERT_EQ(::chown(home.c_str(), nobody, nobody), 0);
    // A stranger (root here) holds the lock of nobody's library.
    Fd held(::open((home / "core.lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_EQ(::fchown(held.get(), nobody, nobody), 0);
    ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(2);
        auto lock = lock_home(home);
        std::string said =
            lock ? "locked" : std::string(lock.error().wire_code()) + ": " + lock.error().message;
        (void)!::write(pipe_fds[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string said;
    char buf[256];
    ssize_t n;
    while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0)
        said.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(said, "io: the library is locked by another process");
    // A holder the core can signal is a core of the same user's: the usual answer.
    auto mine = lock_home(home);
    ASSERT_FALSE(mine.ok());
    EXPECT_EQ(mine.error().code, base::Code::AlreadyRunning);
}

TEST(HomeLock, AFolderThatCantBeMadeIsAnIoError) {
    TempDir tmp;
    auto file = tmp.path / "plain";
    std::FILE* f = std::fopen(file.c_str(), "w");
    std::fclose(f);
    auto lock = lock_home(file / "home");
    ASSERT_FALSE(lock.ok());
    EXPECT_EQ(lock.error().code, base::Code::Io);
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

namespace {

// Waits until `done` holds; the bound only keeps a broken build from hanging. What was seen
// is the answer: asking again could find a state that held only for a moment gone.
template <class F>
bool soon(F done) {
    for (int i = 0; i < 10'000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(ConnectionWriter, UnsentRepliesPastTheBudgetHoldTheReaderUntilTheClientReads) {
    auto [ours, peer] = socket_pair();
    int small = 4096;
    ::setsockopt(ours.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    constexpr std::size_t budget = 64 << 10, size = 4096, count = 256;
    auto conn = std::make_shared<Connection>(budget);
    int reader_fd = ::dup(ours.get());
    std::thread writer([conn, fd = std::move(ours)]() mutable { conn->write_loop(std::move(fd)); });
    std::atomic<std::size_t> answered{0};
    std::thread reader([&] {
        for (std::size_t i = 0; i < count; ++i, ++answered)
            conn->reply(reader_fd, std::string(size - 1, 'r'));
    });
    // The peer reads nothing: the reader stops with the queue just past the budget.
    ASSERT_TRUE(soon([&] { return conn->reader_waiting(); }));
    EXPECT_LE(conn->queued_bytes(), budget + size);
    EXPECT_LT(answered.load(), count);
    // Reading everything lets the reader finish.
    std::size_t got = 0;
    char buf[65536];
    while (got < count * size) {
        ssize_t n = ::read(peer.get(), buf, sizeof buf);
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
    }
    reader.join();
    EXPECT_EQ(answered.load(), count);
    conn->close();
    writer.join();
    ::close(reader_fd);
}

TEST(ConnectionWriter, AClientThatGoesReleasesAReaderWaitingForRoom) {
    auto [ours, peer] = socket_pair();
    auto conn = std::make_shared<Connection>(1024);
    int reader_fd = ::dup(ours.get());
    std::thread writer([conn, fd = std::move(ours)]() mutable { conn->write_loop(std::move(fd)); });
    std::thread reader([&] {
        while (!conn->gone())
            conn->reply(reader_fd, std::string(4096, 'r'));
    });
    ASSERT_TRUE(soon([&] { return conn->reader_waiting(); }));
    peer.reset();
    reader.join(); // the failed write woke it, and the queue was let go
    EXPECT_EQ(conn->queued_bytes(), 0u);
    conn->close();
    writer.join();
    ::close(reader_fd);
}

} // namespace
