#include "quarn/quarn/render/gpu.hpp"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "base/check.hpp"
#include "base/timeline.hpp"
#include "quarn/quarn/gpu/pick.hpp"
#include "quarn/quarn/gpu/translucency.hpp"
#include "quarn/quarn/gpu/vk.hpp"
#include "quarn/quarn/render/renderer.hpp"

namespace quarn::render {

namespace {

// Serialises creating instances and opening devices across the process.
std::mutex& gpu_lock() {
    static std::mutex m;
    return m;
}

bool validation_wanted() {
    const char* v = std::getenv("QUARN_GPU_VALIDATION");
    return v && std::strcmp(v, "1") == 0;
}

struct NotStarted {};
struct Running {
    std::thread thread;
    std::shared_ptr<std::optional<Warm>> result;
    std::shared_ptr<std::atomic<bool>> stop; // a discard asks the thread to end early
};
struct Finished {};

struct Slot {
    std::mutex mutex;
    std::variant<NotStarted, Running, Finished> state;
    int started = 0;
};

Slot& slot() {
    static Slot s;
    return s;
}

std::atomic<int> live{0};

} // namespace

std::shared_ptr<gpu::Instance> Gpu::instance() {
    std::lock_guard lock(gpu_lock());
    return gpu::Instance::create(validation_wanted());
}

base::Result<Gpu> Gpu::try_for(std::shared_ptr<gpu::Instance> api, void* surface, uint64_t,
                               bool translucency) {
    std::lock_guard lock(gpu_lock());
    if (!api)
        return base::Error::new_with(base::Code::NoGpu, "no GPU adapter: no Vulkan instance");
    auto pick = TRY(gpu::pick(*api, surface));
    void* adapter = pick.adapter;
    if (translucency && surface && pick.reason == gpu::Reason::LowestPower &&
        !gpu::translucency::serves(adapter, surface)) {
        auto all = gpu::adapters(*api);
        std::erase_if(all, [surface](VkPhysicalDevice a) { return !gpu::translucency::serves(a, surface); });
        auto rank = [](VkPhysicalDevice a) {
            switch (gpu::adapter_info(a).type) {
            case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
                return 0;
            case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
                return 1;
            case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
                return 2;
            case VK_PHYSICAL_DEVICE_TYPE_CPU:
                return 4;
            default:
                return 3;
            }
        };
        std::stable_sort(all.begin(), all.end(),
                         [&](VkPhysicalDevice a, VkPhysicalDevice b) { return rank(a) < rank(b); });
        if (!all.empty())
            adapter = all.front();
    }
    std::string why;
    auto device = gpu::open_device(api, static_cast<VkPhysicalDevice>(adapter), &why);
    if (!device)
        return base::Error::new_with(base::Code::NoGpu, "no GPU device: " + why);
    return Gpu{std::move(api), std::move(device)};
}

void prewarm_gpu() {
    Slot& s = slot();
    std::lock_guard lock(s.mutex);
    if (!std::holds_alternative<NotStarted>(s.state))
        return;
    auto result = std::make_shared<std::optional<Warm>>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    try {
        live.fetch_add(1);
        std::thread t([result, stop]() mutable {
            struct Done {
                ~Done() { live.fetch_sub(1); }
            } done;
            // Released before `done`: a discarded result is dropped while still counted live.
            auto out = std::move(result);
            pthread_setname_np(pthread_self(), "quarn-gpu-warm");
            // A discard waits for the thread: it ends at the next step instead of warming on.
            auto api = Gpu::instance();
            base::timeline::mark("gpu: warm instance");
            if (stop->load())
                return;
            auto gpu = Gpu::try_for(std::move(api), nullptr, 0, false);
            base::timeline::mark("gpu: warm device");
            if (!gpu || stop->load())
                return;
            // The format X11 windows draw to, with the programs that nearly every first frame draws:
            // on a software rasteriser each takes tens of milliseconds to build.
            constexpr gpu::Format SURFACE = gpu::Format::Bgra8Srgb, LAYERS = gpu::Format::Rgba16Float;
            auto renderer = std::make_shared<Renderer>(gpu.value().device, SURFACE);
            renderer->prepare_programs(
                std::array{int(RoundedRect), int(SHADOW), int(GLYPH), int(GRADIENT), int(STROKE)});
            gpu.value().device->save_pipeline_cache();
            // What screens drawn through layers draw (a dialog, a first run's welcome) goes on being
            // built beside the start. Each pipeline holds about 2 MB on a software rasteriser:
            // kinds few screens draw (images, dashed rings, gradient stops) wait for their first use.
            std::vector<std::pair<gpu::Format, int>> ahead;
            for (int kind : {SHADOW, RoundedRect, LAYER, GLYPH, GRADIENT, InsetShadow})
                ahead.emplace_back(LAYERS, kind);
            for (int kind : {LAYER, InsetShadow})
                ahead.emplace_back(SURFACE, kind);
            renderer->build_ahead(ahead);
            *out = Warm{std::move(gpu.value()), std::move(renderer)};
            base::timeline::mark("gpu: prewarmed");
        });
        s.state = Running{std::move(t), result, stop};
        ++s.started;
    } catch (const std::system_error&) {
        live.fetch_sub(1);
        s.state = Finished{};
    }
}

void discard_prewarm() {
    Slot& s = slot();
    std::variant<NotStarted, Running, Finished> state;
    {
        std::lock_guard lock(s.mutex);
        state = std::exchange(s.state, Finished{});
    }
    // Joined, never left running: a thread still opening the GPU while the process exits
    // takes the driver down with it.
    if (auto* running = std::get_if<Running>(&state)) {
        running->stop->store(true);
        running->thread.join();
    }
}

namespace prewarm {

std::optional<Warm> take() {
    Slot& s = slot();
    std::variant<NotStarted, Running, Finished> state;
    {
        std::lock_guard lock(s.mutex);
        state = std::exchange(s.state, Finished{});
    }
    auto* running = std::get_if<Running>(&state);
    if (!running)
        return std::nullopt;
    running->thread.join();
    return std::move(*running->result);
}

int live_threads() { return live.load(); }

namespace {

struct KeptRenderer {
    std::mutex mutex;
    std::shared_ptr<gpu::Device> device;
    std::shared_ptr<Renderer> renderer;
};

KeptRenderer& kept_renderer() {
    static KeptRenderer k;
    return k;
}

} // namespace

void keep_renderer(std::shared_ptr<gpu::Device> device, std::shared_ptr<Renderer> renderer) {
    KeptRenderer& k = kept_renderer();
    std::lock_guard lock(k.mutex);
    k.device = std::move(device);
    k.renderer = std::move(renderer);
}

std::shared_ptr<Renderer> take_renderer(const std::shared_ptr<gpu::Device>& device) {
    KeptRenderer& k = kept_renderer();
    std::lock_guard lock(k.mutex);
    if (!k.renderer || k.device != device)
        return nullptr;
    k.device.reset();
    return std::exchange(k.renderer, nullptr);
}

int threads_started() {
    Slot& s = slot();
    std::lock_guard lock(s.mutex);
    return s.started;
}

} // namespace prewarm

} // namespace quarn::render
