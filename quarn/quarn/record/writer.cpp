#include "quarn/quarn/record/writer.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "quarn/quarn/render/png.hpp"

namespace quarn::record {

unsigned png_threads(unsigned available) { return available == 0 ? 2 : std::min(available, 4u); }

std::string frame_file_name(std::uint64_t number) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "frame_%04llu.png", static_cast<unsigned long long>(number));
    return buf;
}

namespace {

struct Job {
    std::string path;
    std::vector<std::uint8_t> pixels;
};

} // namespace

// A bounded queue shared by the writer threads. Senders block while it is full; once every
// thread has stopped, sends fail instead of blocking for ever.
struct Writer::Pool {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> jobs;
    bool closed = false; // no more jobs will come
    std::size_t live = 0;
    std::vector<std::thread> threads;
    std::vector<std::optional<std::string>> errors; // one per thread

    bool send(Job job) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return jobs.size() < QUEUE_JOBS || live == 0; });
        if (live == 0)
            return false;
        jobs.push_back(std::move(job));
        changed.notify_all();
        return true;
    }

    void work(std::size_t me, std::uint32_t w, std::uint32_t h) {
        while (true) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return !jobs.empty() || closed; });
            if (jobs.empty())
                break;
            Job job = std::move(jobs.front());
            jobs.pop_front();
            changed.notify_all();
            lock.unlock();
            auto r = render::write_png(job.path, w, h, job.pixels);
            if (!r) {
                lock.lock();
                errors[me] = job.path + ": " + r.error().message;
                break;
            }
        }
        std::lock_guard lock(mutex);
        --live;
        changed.notify_all();
    }
};

Writer::Writer(std::uint32_t width, std::uint32_t height)
    : width_(width), height_(height), available_(std::thread::hardware_concurrency()) {}

Writer::~Writer() {
    if (auto r = close(); !r)
        std::fprintf(stderr, "quarn: %s\n", r.error().message.c_str());
}

std::size_t Writer::png_thread_count() const { return png_ ? png_->threads.size() : 0; }

base::Result<void> Writer::png(std::string path, std::vector<std::uint8_t> pixels) {
    if (!png_) {
        png_ = std::make_unique<Pool>();
        unsigned n = png_threads(available_);
        png_->live = n;
        png_->errors.resize(n);
        for (unsigned i = 0; i < n; ++i)
            png_->threads.emplace_back(
                [pool = png_.get(), i, w = width_, h = height_] { pool->work(i, w, h); });
    }
    if (png_->send({std::move(path), std::move(pixels)}))
        return {};
    auto closed = close();
    if (!closed)
        return closed;
    return base::Error::io("PNG writers disconnected");
}

base::Result<void> Writer::frame(std::vector<std::uint8_t> pixels) {
    // No video yet: the frame is dropped.
    (void)pixels;
    return {};
}

base::Result<std::optional<std::string>> Writer::finish() {
    TRY(close());
    return std::optional<std::string>{};
}

base::Result<void> Writer::close() {
    std::unique_ptr<Pool> pool = std::move(png_);
    if (!pool)
        return {};
    {
        std::lock_guard lock(pool->mutex);
        pool->closed = true;
    }
    pool->changed.notify_all();
    for (auto& t : pool->threads)
        t.join();
    for (auto& e : pool->errors)
        if (e)
            return base::Error::io(*e);
    return {};
}

} // namespace quarn::record
