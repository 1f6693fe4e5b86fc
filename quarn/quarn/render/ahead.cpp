// Pipelines built ahead: a worker thread of low priority builds the uber pipelines a program's
// screens will draw with, so that no frame builds one on the thread that draws it.

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <system_error>

#include "quarn/quarn/render/renderer_state.hpp"

namespace quarn::render {

void Renderer::build_ahead(std::span<const std::pair<gpu::Format, int>> pipelines) {
    State& s = *s_;
    KESTRIN_ASSERT(!s.ahead, "pipelines are built ahead once");
    auto ahead = std::make_unique<Ahead>();
    for (const auto& [format, kind] : pipelines) {
        if (kind < 0 || kind >= PROGRAM_KINDS || !uber_fragment(kind).data())
            continue;
        const Programs* p = s.find_programs(format, false);
        if (p && p->by_kind[size_t(kind)])
            continue;
        const bool listed = std::any_of(ahead->jobs.begin(), ahead->jobs.end(), [&](const Ahead::Job& j) {
            return j.format == format && j.kind == kind;
        });
        if (listed)
            continue;
        s.fragment(kind); // the modules are made here: the worker only reads them
        ahead->jobs.push_back({format, kind});
    }
    if (ahead->jobs.empty())
        return;
    s.ahead = std::move(ahead);
    try {
        s.ahead->worker = std::thread([&s] {
            ::pthread_setname_np(::pthread_self(), "quarn-pipelines");
            // Behind the threads that draw: the pipelines are for frames to come.
            (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
            s.build_ahead_jobs();
        });
    } catch (const std::system_error&) {
        s.ahead.reset(); // each is built when a frame first needs it
    }
}

void Renderer::State::build_ahead_jobs() {
    Ahead& a = *ahead;
    for (;;) {
        std::unique_lock lock(a.mutex);
        auto job = std::find_if(a.jobs.begin(), a.jobs.end(),
                                [](const Ahead::Job& j) { return j.state == Ahead::State::Waiting; });
        if (a.stop || job == a.jobs.end())
            break;
        job->state = Ahead::State::Building;
        const gpu::Format format = job->format;
        const int kind = job->kind;
        const size_t at = size_t(job - a.jobs.begin());
        lock.unlock();
        const VkPipeline built = make_pipeline(format, false, kind);
        lock.lock();
        a.jobs[at].pipeline = built;
        a.jobs[at].state = Ahead::State::Built;
        a.built.notify_all();
    }
    dev->save_pipeline_cache();
}

VkPipeline Renderer::State::take_ahead(gpu::Format format, int kind) {
    if (!ahead)
        return VK_NULL_HANDLE;
    Ahead& a = *ahead;
    std::unique_lock lock(a.mutex);
    auto job = std::find_if(a.jobs.begin(), a.jobs.end(),
                            [&](const Ahead::Job& j) { return j.format == format && j.kind == kind; });
    if (job == a.jobs.end() || job->state == Ahead::State::Taken)
        return VK_NULL_HANDLE;
    if (job->state == Ahead::State::Waiting) {
        job->state = Ahead::State::Taken; // built here, now, rather than after the others
        return VK_NULL_HANDLE;
    }
    a.built.wait(lock, [&] { return job->state == Ahead::State::Built; });
    job->state = Ahead::State::Taken;
    ++counters.pipelines_built;
    return job->pipeline;
}

void Renderer::State::stop_ahead() {
    if (!ahead)
        return;
    {
        std::lock_guard lock(ahead->mutex);
        ahead->stop = true;
    }
    if (ahead->worker.joinable())
        ahead->worker.join();
    for (const Ahead::Job& j : ahead->jobs)
        if (j.state == Ahead::State::Built)
            vkDestroyPipeline(dev->handle, j.pipeline, nullptr);
    ahead.reset();
}

std::size_t Renderer::ahead_unused() const {
    if (!s_->ahead)
        return 0;
    std::lock_guard lock(s_->ahead->mutex);
    return size_t(std::count_if(s_->ahead->jobs.begin(), s_->ahead->jobs.end(),
                                [](const Ahead::Job& j) { return j.state != Ahead::State::Taken; }));
}

} // namespace quarn::render
