// Frames arrive from peers: their length prefix is a claim that must be checked against the
// channel's limit before anything is buffered, and a stream that ends or fails anywhere must be
// reported the same way however its bytes were split.

#include "core/hub/wire.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace kestrin_core;
using namespace kestrin_core::hub::wire;

namespace {

// Feeds hand-built bytes to `read_frame` and `FrameReader`, and checks what `write_frame` and
// `closed_error` produce. A frame is a four-byte length, highest byte first, then the body, so
// `be32(5)` gives 0, 0, 0, 5 without relying on the code under test. `ScriptedStream` decides how
// the bytes are split and how they end, and its count of bytes handed out shows whether a reader
// took too many. `WatchedStream` adds a measure of the room each read offers, and `RecordingSink`
// keeps every successful write apart.
std::string be32(std::uint32_t n) { return {char(n >> 24), char(n >> 16), char(n >> 8), char(n)}; }

// A stream that hands out its bytes in pieces of at most `piece` bytes, then ends or fails.
class ScriptedStream : public RecvStream {
  public:
    // `piece` must be at least 1, since a read of 0 bytes would look like the end of the stream.
    ScriptedStream(std::string data, std::size_t piece, bool fail_at_end = false)
        : data_(std::move(data)), piece_(piece), fail_at_end_(fail_at_end) {}

    Result<std::size_t> read(std::span<std::uint8_t> buf) override {
        // `at_` no longer moves once the data is used up, so every later read gives the same end
        // or the same error.
        if (at_ == data_.size()) {
            if (fail_at_end_)
                return Error(base::Code::Network, "connection reset");
            return std::size_t{0};
        }
        // The smallest of the room offered, the piece size and what is left. With room to spare,
        // seven bytes in pieces of 3 come as 3, 3 and 1.
        const std::size_t n = std::min({buf.size(), piece_, data_.size() - at_});
        std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(at_), n, buf.begin());
        at_ += n;
        return n;
    }
    // Counts the length bytes as well as the body, so an untouched body leaves it at 4.
    std::size_t consumed() const { return at_; }

  private:
    std::string data_;
    std::size_t piece_;
    bool fail_at_end_;
    std::size_t at_ = 0;
};

class RecordingSink : public SendStream {
  public:
    // One entry for each call, so tests can see where one write ended and the next began. A
    // failing write records nothing.
    Result<void> write(std::span<const std::uint8_t> bytes) override {
        if (fail)
            return Error(base::Code::Network, "stream stopped");
        writes.emplace_back(bytes.begin(), bytes.end());
        return {};
    }
    Result<void> finish() override {
        finished = true;
        return {};
    }
    std::vector<std::string> writes;
    bool fail = false;
    bool finished = false;
};

} // namespace

TEST(Frame, ReadsTheSameWhateverThePieces) {
    struct Case {
        std::string name;
        std::string data;
        std::uint32_t limit;
        bool fail_at_end;
        // expected: a body, nothing (no frame), or an error code and message
        std::optional<std::string> body;
        // Empty when no error is expected. `body` then decides: a value is the frame's content,
        // and nothing means the stream ended before a frame began.
        std::string code;
        std::string message;
    };
    // Where the stream stops decides the result. A clean end before the length is complete counts
    // as no frame, even after two of its bytes, while an end inside the body is a network error. A
    // stream that fails passes its own error on in both places.
    const Case cases[] = {
        {"empty body", be32(0), 10, false, "", "", ""},
        {"small body", be32(2) + "{}", 10, false, "{}", "", ""},
        {"exactly the limit", be32(16384) + std::string(16384, 'x'), PAIR_FRAME_LIMIT, false,
         std::string(16384, 'x'), "", ""},
        {"one over the limit", be32(16385) + std::string(16385, 'x'), PAIR_FRAME_LIMIT, false, std::nullopt,
         "too_large", "a 16385-byte frame is over the 16384-byte limit"},
        {"event over its limit", be32(20000), EVENT_FRAME_LIMIT, false, std::nullopt, "too_large",
         "a 20000-byte frame is over the 16384-byte limit"},
        {"largest claim", be32(0xFFFFFFFF), SYNC_FRAME_LIMIT, false, std::nullopt, "too_large",
         "a 4294967295-byte frame is over the 134217728-byte limit"},
        {"no bytes at all", "", 10, false, std::nullopt, "", ""},
        {"half a length", be32(5).substr(0, 2), 10, false, std::nullopt, "", ""},
        {"ends inside the body", be32(5) + "abc", 10, false, std::nullopt, "network", ""},
        {"fails inside the length", be32(5).substr(0, 3), 10, true, std::nullopt, "network",
         "connection reset"},
        {"fails inside the body", be32(5) + "ab", 10, true, std::nullopt, "network", "connection reset"},
    };
    for (const auto& c : cases) {
        // Pieces of 1 spread the length over four reads, pieces of 3 split it after its third
        // byte, and 1 MiB is larger than any of these inputs.
        for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
            ScriptedStream stream(c.data, piece, c.fail_at_end);
            auto got = read_frame(stream, c.limit);
            const std::string where = c.name + " in pieces of " + std::to_string(piece);
            if (!c.code.empty()) {
                ASSERT_FALSE(got.ok()) << where;
                EXPECT_EQ(got.error().wire_code(), c.code) << where;
                // The body that ends early has no message in the table, so only its code is
                // checked.
                if (!c.message.empty()) {
                    EXPECT_EQ(got.error().message, c.message) << where;
                }
                continue;
            }
            ASSERT_TRUE(got.ok()) << where << ": " << got.error().message;
            EXPECT_EQ(*got, c.body) << where;
        }
    }
}

TEST(Frame, NeverReadsIntoTheNextFrame) {
    // Frames of 7, 4 and 9 bytes, lengths included, then one that claims two bytes and has one.
    // Reading a byte too many or too few anywhere would make the next length come out wrong.
    const std::string data = be32(3) + "one" + be32(0) + be32(5) + "three" + be32(2) + "x";
    for (std::size_t piece : {std::size_t{1}, std::size_t{1} << 20}) {
        ScriptedStream stream(data, piece);
        EXPECT_EQ(*read_frame(stream, 10), std::optional<std::string>("one"));
        EXPECT_EQ(stream.consumed(), 7u);
        EXPECT_EQ(*read_frame(stream, 10), std::optional<std::string>(""));
        EXPECT_EQ(*read_frame(stream, 10), std::optional<std::string>("three"));
        // The first three frames are still read whole; only the cut one fails.
        EXPECT_EQ(read_frame(stream, 10).error().code, base::Code::Network);
    }
}

TEST(Frame, OversizedFrameLeavesItsBodyUnread) {
    ScriptedStream stream(be32(100) + std::string(100, 'x'), 1 << 20);
    EXPECT_EQ(read_frame(stream, 99).error().code, base::Code::TooLarge);
    // Only the length was taken: a claim of 100 against a limit of 99 is refused before any of the
    // body is read.
    EXPECT_EQ(stream.consumed(), 4u);
}

TEST(FrameReader, BuffersOnlyWhatArrived) {
    // A peer that claims 128 MiB and sends ten bytes must not make us hold 128 MiB.
    FrameReader reader(SYNC_FRAME_LIMIT);
    const std::string head = be32(SYNC_FRAME_LIMIT) + "0123456789";
    auto used = reader.feed(std::span(reinterpret_cast<const std::uint8_t*>(head.data()), head.size()));
    ASSERT_TRUE(used.ok());
    // The count covers the length too: 4 + 10 = 14 bytes.
    EXPECT_EQ(*used, head.size());
    EXPECT_FALSE(reader.complete());
    // What is still missing from the claim, 134,217,728 - 10 = 134,217,718 bytes. A claim equal to
    // the limit is allowed, so the reader goes on waiting.
    EXPECT_EQ(reader.wanted(), SYNC_FRAME_LIMIT - 10u);
    EXPECT_LT(reader.body().capacity(), 4096u);
    // Ending the input before the body is complete is an error, as it is for `read_frame`.
    EXPECT_EQ(reader.finish().error().code, base::Code::Network);
}

// read_frame reads straight into the body's block: the room it offers the stream follows the
// bytes that came, whatever the length claimed, and a large body still arrives whole.
namespace {

class WatchedStream : public ScriptedStream {
  public:
    using ScriptedStream::ScriptedStream;
    // Measures before passing the call on, while `consumed()` still counts only earlier bytes.
    // Room for 16,384 bytes after 1,000 of the body have come is 15,384 beyond. The sum is signed
    // because the room may be smaller than what has arrived, which would wrap around in an
    // unsigned type.
    Result<std::size_t> read(std::span<std::uint8_t> buf) override {
        if (consumed() >= 4) // the body: room beyond what arrived is what a liar could claim
            most_beyond = std::max(most_beyond, static_cast<std::ptrdiff_t>(buf.size()) -
                                                    static_cast<std::ptrdiff_t>(consumed() - 4));
        return ScriptedStream::read(buf);
    }
    std::ptrdiff_t most_beyond = 0;
};

} // namespace

TEST(Frame, ReadsTheBodyInPlaceGrowingOnlyWithWhatArrived) {
    // 3 MiB whose pattern shifts every 512 bytes, so a block copied to the wrong place while the
    // body's storage grows would not compare equal.
    std::string body(3 << 20, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 131 + (i >> 9));
    struct Case {
        std::string name;
        std::uint32_t claim;
        std::size_t sent;
        std::size_t piece;
    };
    const Case cases[] = {
        {"whole, in odd pieces", 3 << 20, 3 << 20, 4093},
        {"whole, in large pieces", 3 << 20, 3 << 20, 1 << 20},
        {"a 128 MiB claim with 1 MiB sent", SYNC_FRAME_LIMIT, 1 << 20, 1000},
        {"a 128 MiB claim with ten bytes sent", SYNC_FRAME_LIMIT, 10, 1 << 20},
    };
    for (const auto& c : cases) {
        WatchedStream stream(be32(c.claim) + body.substr(0, c.sent), c.piece);
        auto got = read_frame(stream, SYNC_FRAME_LIMIT);
        // A claim larger than what was sent means the stream ends inside the body, so these cases
        // must fail while the limit on room below still holds.
        if (c.sent == c.claim) {
            ASSERT_TRUE(got.ok() && *got) << c.name;
            EXPECT_TRUE((*got)->view() == std::string_view(body).substr(0, c.sent)) << c.name;
        } else {
            ASSERT_FALSE(got.ok()) << c.name;
            EXPECT_EQ(got.error().code, base::Code::Network) << c.name;
        }
        // At most a first 16 KiB, then never more room than the bytes already held.
        EXPECT_LE(stream.most_beyond, 16 << 10) << c.name;
    }
}

TEST(FrameReader, StopsAtTheEndOfItsFrame) {
    FrameReader reader(100);
    const std::string two = be32(2) + "ab" + be32(1) + "c";
    auto used = reader.feed(std::span(reinterpret_cast<const std::uint8_t*>(two.data()), two.size()));
    ASSERT_TRUE(used.ok());
    // 4 + 2 bytes. The five bytes of the second frame are left for the caller to feed to another
    // reader.
    EXPECT_EQ(*used, 6u);
    EXPECT_TRUE(reader.complete());
    EXPECT_EQ(reader.body(), "ab");
}

TEST(Frame, WritesLengthThenBody) {
    RecordingSink sink;
    ASSERT_TRUE(write_frame(sink, R"({"cursor":null,"changes":[]})").ok());
    // The length and the body go out as two separate writes.
    ASSERT_EQ(sink.writes.size(), 2u);
    EXPECT_EQ(sink.writes[0], be32(28));
    EXPECT_EQ(sink.writes[1], R"({"cursor":null,"changes":[]})");

    RecordingSink broken;
    broken.fail = true;
    EXPECT_EQ(write_frame(broken, "{}").error().message, "stream stopped");
}

TEST(Frame, RefusesABodyTheLengthCannotHold) {
    // Address space without memory behind it: the writer must refuse before touching it.
    const std::size_t size = std::size_t{1} << 32;
    // 4,294,967,296 bytes is one more than a four-byte length can express. The pages allow no
    // access, so reading even one of them would crash the test.
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    RecordingSink sink;
    auto r = write_frame(sink, std::string_view(static_cast<const char*>(p), size));
    // Unmapped before the assertions, since a failed `ASSERT` returns from the test straight away.
    munmap(p, size);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), Error(base::Code::InvalidParams, "frame too large"));
    // Not even a length was sent, so the stream holds no half frame after the refusal.
    EXPECT_TRUE(sink.writes.empty());
}

TEST(Frame, ClosedConnectionsMapToTheDevicesErrors) {
    using K = CloseReason::Kind;
    struct Case {
        CloseReason reason;
        std::string code;
        std::string message;
    };
    // Codes 403 and 503 have fixed messages whatever reason the peer gave, while any other code
    // shown here carries the reason and the number along. The kind is looked at first: a 403 on a
    // connection closed locally doesn't mean that the hub refused the device.
    const Case cases[] = {
        {{K::ApplicationClosed, 403, "not a paired device", ""},
         "unauthorized",
         "the hub doesn't know this device (never paired, or removed); pair it again with a new ticket"},
        {{K::ApplicationClosed, 403, "anything", ""},
         "unauthorized",
         "the hub doesn't know this device (never paired, or removed); pair it again with a new ticket"},
        {{K::ApplicationClosed, 503, "too many connections", ""},
         "busy",
         "the hub has too many connections; try again soon"},
        {{K::ApplicationClosed, 400, "unknown protocol", ""},
         "network",
         "lost the hub: closed by peer: unknown protocol (code 400)"},
        {{K::LocallyClosed, 403, "", ""}, "network", "lost the hub: closed"},
        {{K::Lost, 0, "", "timed out"}, "network", "lost the hub: timed out"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(closed_error(c.reason), Error::from_wire(c.code, c.message)) << c.message;
}
