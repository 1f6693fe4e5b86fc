// The core service over its real socket: a core bound on a temporary home and serving on its
// own thread, reached by plain socket clients writing request lines.
//
// - BM_RoundTrip: one connection, one small request (settings.get) at a time; p50 and p99 of
//   the round trip in microseconds as counters. Aims: p50 < 200 us, p99 < 1 ms.
// - BM_CardsGet/threads:8: eight connections issuing cards.get at once; requests per second
//   across all of them. Aim: at least 5,000. threads:1 is the same with one connection, for
//   comparison: the store lock serialises the eight, so they gain little over one.
// - BM_FanOut: one change with 100 idle connections open; the time until every one of them
//   has read its event line. Aim: under 10 ms.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/test_support/temp_dir.hpp"
#include "core/ipc/socket.hpp"
#include "core/json/read.hpp"
#include "core/server/server.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "bench core_socket: %s\n", what);
    std::abort();
}

// A plain client of core.sock.
class Conn {
  public:
    explicit Conn(const fs::path& home) {
        auto fd = kestrin_core::ipc::connect_unix(home / "core.sock");
        if (!fd)
            die("can't connect");
        fd_ = std::move(*fd);
    }

    int fd() const { return fd_.get(); }

    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                die("lost the core");
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // Reads what the socket holds, without waiting when `wait` is false; false at the end.
    bool fill(bool wait = true) {
        char chunk[16384];
        ssize_t n = ::recv(fd_.get(), chunk, sizeof chunk, wait ? 0 : MSG_DONTWAIT);
        if (n > 0)
            buf_.append(chunk, static_cast<std::size_t>(n));
        return n != 0;
    }
    // The next complete line already read, if any.
    std::optional<std::string_view> take() {
        buf_.erase(0, pos_);
        pos_ = 0;
        auto lf = buf_.find('\n');
        if (lf == std::string::npos)
            return std::nullopt;
        pos_ = lf + 1;
        return std::string_view(buf_).substr(0, lf);
    }
    std::string_view line() {
        for (;;) {
            if (auto l = take())
                return *l;
            if (!fill())
                die("the core closed the connection");
        }
    }
    // The next line that isn't a change event.
    std::string_view reply() {
        for (;;)
            if (auto l = line(); !l.starts_with(R"({"event")"))
                return l;
    }
    std::string_view call(std::string_view request) {
        send(request);
        return reply();
    }

  private:
    kestrin_core::Fd fd_;
    std::string buf_;
    std::size_t pos_ = 0;
};

// One core for the whole program, with a deck of 200 cards for cards.get to read.
class Served {
  public:
    static Served& get() {
        static Served served;
        return served;
    }
    const fs::path& home() const { return home_; }
    const std::vector<std::string>& cards() const { return cards_; }

    ~Served() {
        if (hosted_ && !std::move(*hosted_).stop())
            std::fprintf(stderr, "bench core_socket: the core didn't stop cleanly\n");
        hosted_.reset();
    }

  private:
    Served() {
        auto server = kestrin_core::server::Server::bind(home_);
        if (!server)
            die(server.error().message.c_str());
        hosted_.emplace(std::move(*server).spawn({}));

        Conn c(home_);
        auto deck =
            kestrin_core::json::parse(c.call(R"({"id":1,"method":"decks.create","params":{"name":"Bench"}})"
                                             "\n"));
        auto deck_id = deck->find("result")->find("id")->as_string();
        std::string batch = R"({"id":2,"method":"cards.create","params":{"cards":[)";
        for (int i = 0; i < 200; ++i)
            batch += std::string(i ? "," : "") + R"({"deck_id":")" + *deck_id + R"(","content":"question )" +
                     std::to_string(i) + R"(\n---\nanswer","tags":["bench"]})";
        auto created = kestrin_core::json::parse(c.call(batch + "]}}\n"));
        for (const auto& card : *created->find("result")->find("cards")->as_array())
            cards_.push_back(*card.find("id")->as_string());
        if (cards_.size() != 200)
            die("the cards weren't made");
    }

    base::test_support::TempDir dir_{"kestrin-bench"};
    const fs::path& home_ = dir_.path;
    std::optional<kestrin_core::server::Hosted> hosted_;
    std::vector<std::string> cards_;
};

double percentile(std::vector<double>& v, double p) {
    if (v.empty())
        return 0;
    auto at = v.begin() + static_cast<std::ptrdiff_t>(p * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), at, v.end());
    return *at;
}

void BM_RoundTrip(benchmark::State& state) {
    Conn c(Served::get().home());
    const std::string request = R"({"id":1,"method":"settings.get"})"
                                "\n";
    std::vector<double> micros;
    micros.reserve(1 << 20);
    for (auto _ : state) {
        auto t0 = Clock::now();
        auto reply = c.call(request);
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(reply.data());
        micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    state.counters["p50_us"] = percentile(micros, 0.50);
    state.counters["p99_us"] = percentile(micros, 0.99);
}
BENCHMARK(BM_RoundTrip)->UseRealTime()->MinTime(2.0);

void BM_CardsGet(benchmark::State& state) {
    const auto& cards = Served::get().cards();
    Conn c(Served::get().home());
    std::vector<std::string> requests;
    for (std::size_t i = 0; i < cards.size(); ++i)
        requests.push_back(R"({"id":)" + std::to_string(i) + R"(,"method":"cards.get","params":{"id":")" +
                           cards[i] + "\"}}\n");
    std::size_t next = static_cast<std::size_t>(state.thread_index()) * 25;
    for (auto _ : state) {
        auto reply = c.call(requests[next++ % requests.size()]);
        if (!reply.starts_with(R"({"id":)") || reply.find(R"("result":)") == std::string_view::npos)
            die("cards.get failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CardsGet)->Threads(1)->Threads(8)->UseRealTime()->MinTime(2.0);

void BM_FanOut(benchmark::State& state) {
    const auto& home = Served::get().home();
    std::vector<std::unique_ptr<Conn>> idle;
    std::vector<pollfd> fds;
    for (int i = 0; i < 100; ++i) {
        idle.push_back(std::make_unique<Conn>(home));
        // A reply proves the connection's reader has registered it for events.
        idle.back()->call(R"({"id":0,"method":"settings.get"})"
                          "\n");
        fds.push_back({idle.back()->fd(), POLLIN, 0});
    }
    Conn changer(home);
    const std::string change = R"({"id":1,"method":"settings.update","params":{}})"
                               "\n";
    std::vector<char> heard(idle.size());
    for (auto _ : state) {
        std::fill(heard.begin(), heard.end(), 0);
        std::size_t left = idle.size();
        auto t0 = Clock::now();
        changer.send(change);
        while (left > 0) {
            if (::poll(fds.data(), fds.size(), 10'000) <= 0)
                die("an event line never came");
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN) || heard[i])
                    continue;
                idle[i]->fill(false);
                if (auto l = idle[i]->take()) {
                    if (*l != R"({"event":"changed"})")
                        die("an idle connection got something else");
                    heard[i] = 1;
                    fds[i].events = 0; // done with this one for now
                    --left;
                }
            }
        }
        auto t1 = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        changer.reply();
        for (auto& f : fds)
            f.events = POLLIN;
    }
}
BENCHMARK(BM_FanOut)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace
