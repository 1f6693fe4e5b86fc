#pragma once
// Running the update service in a test: a clock that moves only when the test says, a thread
// the test joins, and the release manifest a case serves.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/updater/service.hpp"

namespace service_fixture {

using namespace std::chrono_literals;

// Virtual time: sleeps wait until the test moves the clock past their end (or a wake).
class FakeClock final : public kestrin_desktop::updater::Clock {
  public:
    TimePoint now() override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint) override {
        cv.wait_for(lock, 1ms);
    }
    void sleeping(std::chrono::seconds s) override {
        std::lock_guard lock(mutex_);
        sleeps_.push_back(s);
        changed_.notify_all();
    }
    void advance(std::chrono::seconds s) {
        std::lock_guard lock(mutex_);
        now_ += s;
    }
    // The length of the service's `n`-th sleep (from 0), waiting for it to begin; -1 s when it
    // doesn't within 20 s.
    std::chrono::seconds sleep(std::size_t n) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, 20s, [&] { return sleeps_.size() > n; }))
            return std::chrono::seconds(-1);
        return sleeps_[n];
    }
    std::size_t sleeps() {
        std::lock_guard lock(mutex_);
        return sleeps_.size();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    TimePoint now_{};
    std::vector<std::chrono::seconds> sleeps_;
};

// A thread the test joins at its end, in place of the detached one.
struct Threads {
    std::vector<std::thread> started;
    bool fail = false;
    kestrin_desktop::updater::ServiceConfig& into(kestrin_desktop::updater::ServiceConfig& c) {
        c.spawn = [this](std::function<void()> body) -> base::Result<void> {
            if (fail)
                return base::Error::io("Resource temporarily unavailable");
            started.emplace_back(std::move(body));
            return base::ok();
        };
        return c;
    }
    void join() {
        for (auto& t : started)
            t.join();
        started.clear();
    }
};

// A release manifest of this build's app, artifact and channel offering one target.
inline std::string manifest(const std::string& version, const std::string& url, const std::string& sha256,
                            std::uint64_t size, bool required = false) {
    return "{\"schema\":1,\"app\":\"kestrin\",\"artifact\":\"desktop\",\"channel\":\"dev\",\"sequence\":7,"
           "\"published_at\":\"today\",\"release\":{\"version\":\"" +
           version + "\",\"targets\":{\"linux-x86_64\":{\"url\":\"" + url +
           "\",\"size\":" + std::to_string(size) + ",\"sha256\":\"" + sha256 +
           "\"}},\"rollout_percent\":100,\"required\":" + (required ? "true" : "false") +
           ",\"distributions\":[]}}";
}

} // namespace service_fixture
