/*
 * Takes finished frames off the caller's thread along two paths: PNGs go through a bounded queue
 * to a pool of writer threads, and video frames go through a queue to one thread that feeds an
 * ffmpeg process. Either path starts on demand and ends by closing its queue, joining its threads
 * and only then reading their errors. finish() ends both and returns the video's path, and the
 * destructor does the same but prints errors.
 */
#include "quarn/quarn/record/writer.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <pthread.h>
#include <thread>

#include "base/os_error.hpp"
#include "quarn/quarn/record/feeder.hpp"
#include "quarn/quarn/record/video.hpp"
#include "quarn/quarn/render/png.hpp"

namespace quarn::record {

// Zero is what hardware_concurrency returns when it can't tell, hence the fixed 2. Otherwise the
// count is capped: 3 gives 3, 8 gives 4.
unsigned png_threads(unsigned available) { return available == 0 ? 2 : std::min(available, 4u); }

std::string frame_file_name(std::uint64_t number) {
    // The longest 64-bit number has 20 digits, so the name takes at most 30 characters and the
    // terminator.
    char buf[40];
    std::snprintf(buf, sizeof buf, "frame_%04llu.png", static_cast<unsigned long long>(number));
    return buf;
}

namespace {

struct Job {
    std::string path;
    Rows pixels;
};

} // namespace

// A bounded queue shared by the writer threads. Senders block while it is full; once every
// thread has stopped, sends fail instead of blocking for ever.
struct Writer::Pool {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> jobs;
    bool closed = false; // no more jobs will come
    // Threads that have not stopped yet, guarded by the mutex. At zero nobody will take another
    // job.
    std::size_t live = 0;
    std::vector<std::thread> threads;
    std::vector<std::optional<std::string>> errors; // one per thread

    bool send(Job job) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return jobs.size() < QUEUE_JOBS || live == 0; });
        if (live == 0)
            return false;
        jobs.push_back(std::move(job));
        // Senders and workers wait on the same condition, so waking just one could pick a thread
        // that has nothing to do.
        changed.notify_all();
        return true;
    }

    void work(std::size_t me, std::uint32_t w, std::uint32_t h) {
        while (true) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return !jobs.empty() || closed; });
            // An empty queue here means it was also closed. Jobs still queued at closing are
            // written first.
            if (jobs.empty())
                break;
            Job job = std::move(jobs.front());
            jobs.pop_front();
            changed.notify_all();
            // Copying out and encoding run without the lock, which is what lets the threads work
            // in parallel.
            lock.unlock();
            const std::vector<std::uint8_t> pixels = std::move(job.pixels).take();
            auto r = render::write_png(job.path, w, h, pixels);
            if (!r) {
                // errors is shared, so the lock is taken again. Leaving the loop body releases it,
                // which must happen before the lock below takes the same mutex.
                lock.lock();
                errors[me] = job.path + ": " + r.error().message;
                break;
            }
        }
        std::lock_guard lock(mutex);
        // With no thread left, queued frames would hold their read-back buffers for ever.
        if (--live == 0)
            jobs.clear();
        // Wakes senders blocked on a full queue, so they see that live reached zero and give up.
        changed.notify_all();
    }
};

// The video's queue and the thread that feeds the encoder from it.
struct Writer::Video {
    std::string path;
    feeder::Frames frames;
    std::optional<std::string> outcome; // the thread's error, read once it has been joined
    std::thread thread;
};

Writer::Writer(std::uint32_t width, std::uint32_t height)
    : width_(width), height_(height), available_(std::thread::hardware_concurrency()) {}

Writer::~Writer() {
    // Both are closed before anything is printed, so a PNG error doesn't leave the video open.
    auto png = close();
    auto video = close_video();
    for (const auto* r : {&png, &video})
        if (!*r)
            std::fprintf(stderr, "quarn: %s\n", r->error().message.c_str());
}

std::size_t Writer::png_thread_count() const { return png_ ? png_->threads.size() : 0; }

base::Result<void> Writer::png(std::string path, Rows pixels) {
    if (!png_) {
        png_ = std::make_unique<Pool>();
        unsigned n = png_threads(available_);
        // Set before any thread starts, because a thread that fails at once already counts live
        // down.
        png_->live = n;
        png_->errors.resize(n);
        for (unsigned i = 0; i < n; ++i)
            png_->threads.emplace_back(
                [pool = png_.get(), i, w = width_, h = height_] { pool->work(i, w, h); });
    }
    if (png_->send({std::move(path), std::move(pixels)}))
        return {};
    // A refused send means that every thread has stopped, so closing joins them and brings out the
    // error that stopped them.
    auto closed = close();
    if (!closed)
        return closed;
    return base::Error::io("PNG writers disconnected");
}

base::Result<void> Writer::video(const std::string& path, double fps) {
    // An earlier video ends first: one encoder per writer at a time.
    TRY(close_video());
    // Comes before the folders are made, so an unusable extension leaves nothing behind on disk.
    auto argv = TRY(encoder_args(path, width_, height_, fps));
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec)
            return base::Error::io(parent.string() + ": " + base::os_error_text(ec.value()));
    }
    auto encoder = feeder::spawn(argv);
    if (!encoder) {
        if (encoder.error().code == base::Code::NotFound)
            return base::Error::io("--video needs ffmpeg on PATH (Debian/Ubuntu: apt install ffmpeg)");
        return base::Error::io(encoder.error().message); // "ffmpeg: " and the start's error
    }
    // Lives on the heap so that the thread's pointer stays valid when ownership moves to video_.
    auto v = std::make_unique<Video>();
    v->path = path;
    try {
        v->thread = std::thread([v = v.get(), enc = std::move(encoder).value()]() mutable {
            pthread_setname_np(pthread_self(), "quarn-video");
            try {
                v->outcome = feeder::feed(v->frames, std::move(enc), v->path);
            } catch (...) {
                v->frames.stop();
                // An exception leaving a thread function would end the program, so it is turned
                // into an outcome that close_video reports.
                v->outcome = "video writer panicked";
            }
        });
    } catch (const std::system_error& e) {
        return base::Error::io(base::os_error_text(e.code().value()));
    }
    video_ = std::move(v);
    return {};
}

base::Result<void> Writer::frame(Rows pixels) {
    if (!video_)
        return {};
    if (video_->frames.send(std::move(pixels)))
        return {};
    // The encoder stopped taking frames: its outcome is the message.
    TRY(close_video());
    return base::Error::io("video writer disconnected");
}

base::Result<std::optional<std::string>> Writer::finish() {
    // Both halves are ended before either error is returned. If both failed, the PNG error is the
    // one the caller gets.
    auto png = close();
    auto video = close_video();
    TRY(std::move(png));
    TRY(std::move(video));
    // Clears the stored path, so a second finish() doesn't name the same video again.
    return std::exchange(written_, std::nullopt);
}

base::Result<void> Writer::close_video() {
    // Taking the pointer first leaves video_ empty on every return, so a further call does nothing
    // and succeeds.
    std::unique_ptr<Video> v = std::move(video_);
    if (!v)
        return {};
    // The queue must be closed before the join, since the thread would otherwise go on waiting for
    // frames.
    v->frames.close();
    v->thread.join();
    if (v->outcome)
        return base::Error::io(*v->outcome);
    written_ = v->path;
    return {};
}

base::Result<void> Writer::close() {
    std::unique_ptr<Pool> pool = std::move(png_);
    if (!pool)
        return {};
    {
        std::lock_guard lock(pool->mutex);
        // Changed under the mutex, so a worker can't check the flag, miss the notification and
        // then sleep for good.
        pool->closed = true;
    }
    pool->changed.notify_all();
    for (auto& t : pool->threads)
        t.join();
    // The first error in thread order is returned, not the earliest in time, and any others are
    // dropped.
    for (auto& e : pool->errors)
        if (e)
            return base::Error::io(*e);
    return {};
}

} // namespace quarn::record
