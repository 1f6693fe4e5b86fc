// QUIC transport speed on loopback: one 128 MiB sync frame from a device to a hub, written and
// read through the wire's framing over the endpoint layer, and the same bytes streamed into a
// buffer the reader already holds, which leaves out the frame's growing body. The peak resident
// memory of the process is reported next to the throughput. And the framing alone: a 128 MiB
// frame read from memory, with the memory each read faults in.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <array>
#include <string_view>
#include <thread>
#include <vector>

#include "core/hub/endpoint/endpoint.hpp"
#include "core/hub/wire.hpp"

namespace {

using namespace kestrin_core::hub;
namespace net = kestrin_core::net;
using namespace std::chrono_literals;

endpoint::Endpoint bind(const SecretKey& key, std::vector<std::string> alpns) {
    auto ep = endpoint::Endpoint::bind(endpoint::Config{.key = key,
                                                        .bind = net::SocketAddr::v4({127, 0, 0, 1}, 0),
                                                        .alpns = std::move(alpns),
                                                        .max_bidi_streams = 4,
                                                        .max_uni_streams = 4,
                                                        .timings = {},
                                                        .gate = {}});
    return std::move(ep).value();
}

// On Linux ru_maxrss is in KiB, so dividing by 1024 gives MiB. It is the high-water mark of the
// whole process and never falls, so it includes whatever ran earlier in the same process.
double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Hands out a frame that is already in memory, in pieces the size a QUIC stream read gives.
class MemoryStream final : public wire::RecvStream {
  public:
    // Only a reference is kept, so the string must outlive the stream.
    explicit MemoryStream(const std::string& data) : data_(data) {}
    kestrin_core::Result<std::size_t> read(std::span<std::uint8_t> buf) override {
        // Takes the smallest of the caller's buffer, the bytes left and 64 KiB: a 1 MiB buffer
        // gets 65,536 bytes. Once everything is handed out the remainder is 0 and the read returns
        // 0, the end of the stream. at_ never passes the data's size, so the subtraction can't
        // wrap.
        auto n = std::min({buf.size(), data_.size() - at_, std::size_t{64} << 10});
        std::memcpy(buf.data(), data_.data() + at_, n);
        at_ += n;
        return n;
    }

  private:
    const std::string& data_;
    std::size_t at_ = 0;
};

// Minor faults are pages mapped in without disk reads; times the page size they give the memory
// touched for the first time. With 4,096-byte pages, 256 faults make 1 MiB. The count covers the
// whole process, so callers use the difference of two readings.
double faulted_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_minflt) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

void BM_ReadFrameFromMemory128MiB(benchmark::State& state) {
    const std::uint32_t size = wire::SYNC_FRAME_LIMIT;
    std::string data(4 + std::size_t{size}, 'x');
    // The length goes in front of the body as four bytes, highest first: 128 MiB is 0x08000000, so
    // the bytes are 08 00 00 00.
    data[0] = static_cast<char>(size >> 24);
    data[1] = static_cast<char>(size >> 16);
    data[2] = static_cast<char>(size >> 8);
    data[3] = static_cast<char>(size);
    double faulted = 0;
    for (auto _ : state) {
        // A new stream for each round, since the read position only moves forward and a used
        // stream would be at its end.
        MemoryStream stream(data);
        auto before = faulted_mib();
        auto frame = wire::read_frame(stream, wire::SYNC_FRAME_LIMIT);
        // Only the faults during read_frame are added; freeing the frame comes after this reading.
        faulted += faulted_mib() - before;
        if (!frame.ok() || !*frame || (*frame)->size() != size)
            state.SkipWithError("the frame did not arrive whole");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
    state.counters["faulted_MiB"] = faulted / static_cast<double>(state.iterations());
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_ReadFrameFromMemory128MiB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// A hub on loopback that answers every stream it accepts with `answer`, and a device connected
// to it.
class LoopbackHub {
  public:
    template <class Answer>
    explicit LoopbackHub(Answer answer) : hub_(bind(hub_key_, {std::string(wire::SYNC_ALPN)})) {
        // The thread captures this, so the object must stay where it is. It starts in the
        // constructor's body, when every member is already initialised, and takes a single
        // connection.
        server_ = std::thread([this, answer] {
            auto incoming = hub_.accept();
            if (!incoming)
                return;
            auto conn = incoming->accept();
            if (!conn.ok())
                return;
            for (;;) {
                auto stream = conn->accept_bi();
                if (!stream.ok())
                    return;
                // Streams are answered one at a time: the next is accepted only after this one is
                // answered, finished and waited on for up to ten seconds.
                answer(*stream);
                (void)stream->finish();
                (void)stream->stopped(endpoint::after(10s));
            }
        });
        conn_ =
            device_.connect(hub_.local_addr(), hub_key_.public_key(), wire::SYNC_ALPN, endpoint::after(5s));
    }
    ~LoopbackHub() {
        // The thread leaves its loop only when an accept fails, so the connection and the endpoint
        // are closed before the join. The join must happen here, because destroying a thread that
        // is still joinable ends the program.
        if (conn_.ok())
            conn_->close(0, "");
        hub_.close();
        server_.join();
    }

    // The device's connection, or why it couldn't connect.
    kestrin_core::Result<endpoint::QuicConnection>& conn() { return conn_; }

  private:
    // Declared before hub_, whose initialiser reads this key; members are initialised in the order
    // of their declaration.
    SecretKey hub_key_ = SecretKey::generate();
    endpoint::Endpoint hub_;
    endpoint::Endpoint device_ = bind(SecretKey::generate(), {});
    // Holds an error until the constructor's connect replaces it, so conn() always has a result to
    // give.
    kestrin_core::Result<endpoint::QuicConnection> conn_ =
        kestrin_core::Error(base::Code::Network, "not connected");
    std::thread server_;
};

void BM_SyncFrame128MiB(benchmark::State& state) {
    // The hub answers with the length it received in decimal, or "0" if no frame came, so the
    // device can check the size without the body travelling back.
    LoopbackHub hub([](endpoint::Stream& stream) {
        auto frame = wire::read_frame(stream, wire::SYNC_FRAME_LIMIT);
        std::string ok = frame.ok() && *frame ? std::to_string((*frame)->size()) : "0";
        (void)wire::write_frame(stream, ok);
    });
    auto& conn = hub.conn();
    if (!conn.ok()) {
        state.SkipWithError(conn.error().message.c_str());
        return;
    }
    const std::string body(wire::SYNC_FRAME_LIMIT, 'x');
    for (auto _ : state) {
        auto stream = conn->open_bi();
        // The connection is reused and each round opens a new stream, so the handshake stays out
        // of the timing. The answer is nine digits, well under its limit of 64 bytes.
        auto answer = wire::exchange(*stream, *stream, body, 64);
        if (!answer.ok() || !*answer || **answer != std::to_string(body.size()))
            state.SkipWithError("the frame did not arrive whole");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(body.size()));
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_SyncFrame128MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_StreamBytes128MiB(benchmark::State& state) {
    constexpr std::size_t size = wire::SYNC_FRAME_LIMIT;
    // Filling with zeros touches the memory before the timing starts. The buffer is declared
    // before the hub so that it is destroyed after it: the hub's destructor joins the thread that
    // writes here.
    std::vector<std::uint8_t> sink(size, 0);
    LoopbackHub hub([&sink](endpoint::Stream& stream) {
        std::size_t got = 0;
        for (;;) {
            // Each read goes behind the bytes already received, and the span shrinks to match, so
            // nothing is written past the end of the buffer.
            auto n = stream.read(std::span(sink.data() + got, size - got));
            if (!n.ok() || *n == 0)
                break;
            got += *n;
        }
        auto answer = std::to_string(got);
        (void)stream.write(std::span(reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size()));
    });
    auto& conn = hub.conn();
    if (!conn.ok()) {
        state.SkipWithError(conn.error().message.c_str());
        return;
    }
    const std::vector<std::uint8_t> body(size, 'x');
    for (auto _ : state) {
        auto stream = conn->open_bi();
        std::array<std::uint8_t, 32> answer{};
        std::size_t n = 0;
        // These bytes carry no length, so finish is what tells the hub's loop that they are over.
        // If a step fails, n stays 0 and the comparison below fails too.
        if (stream.ok() && stream->write(body).ok() && stream->finish().ok())
            if (auto read = stream->read(answer); read.ok())
                n = *read;
        if (std::string_view(reinterpret_cast<char*>(answer.data()), n) != std::to_string(size))
            state.SkipWithError("the bytes did not arrive whole");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_StreamBytes128MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
