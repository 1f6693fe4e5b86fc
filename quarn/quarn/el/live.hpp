#pragma once
// Live data sources: values that change without the state changing or a view being rebuilt
// (a replaced pixel buffer, a text or a number another thread produces). A `Source` is a
// cell any thread may write; each window subscribes its `Wake` to the sources its mounted
// elements use, and `Source::notify` wakes every subscribed window that is visible. The
// window's next frame re-reads the bound values.
//
// Threads: `Source::notify` and `Wake::visible` run on any thread at the same time as the
// main thread's subscribe and read steps and take no lock. Writers publish a value before
// they notify. Everything else is main-thread only.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quarn/quarn/waker/waker.hpp"

namespace quarn::live {

// One per window runtime at a time.
class Wake {
  public:
    static std::shared_ptr<Wake> make(waker::Waker waker);
    explicit Wake(waker::Waker waker) : waker_(std::move(waker)) {}

    // The window layer reports whether the window is shown; becoming visible with a wake
    // pending calls the waker once.
    static void visible(const Wake& wake, bool v);
    // The frame step consumes the pending wake.
    bool take_pending() { return pending_.exchange(false, std::memory_order_acq_rel); }
    bool pending() const { return pending_.load(std::memory_order_acquire); }

  private:
    friend class Source;
    void wake() const;

    waker::Waker waker_;
    mutable std::atomic<bool> pending_{false};
    mutable std::atomic<bool> visible_{true};
};

struct Subscription {
    std::weak_ptr<Wake> wake;
    std::uint64_t source_id = 0;
    std::atomic<bool> active{true};
};

// What a runtime passes to identify itself to attach registries: it carries only its counts.
struct WindowToken {};

using Value = std::array<float, 4>;

class Source {
  public:
    Source();
    ~Source();
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    std::uint64_t id() const { return id_; }

    // Main thread. The same wake subscribing again gets its subscription back, active.
    std::shared_ptr<Subscription> subscribe(const std::shared_ptr<Wake>& wake);
    // Any thread; allocates nothing.
    void notify() const;
    // How many windows ever subscribed (nodes are kept while the source lives).
    std::size_t node_count() const;

    // ---- writer side: publish, then notify ----
    // A bound value, shown at once.
    void publish(Value v);
    // A bound value that every window animates from `from` over `duration` seconds, counted
    // from the moment that window first reads it.
    void publish_animated(Value from, Value to, double duration);
    // The two 64-bit words of the value (a bound value's four f32, a live text's version).
    std::array<std::uint64_t, 2> words() const;
    void store_words(std::array<std::uint64_t, 2> w);

    // The animation as a window sees it: the time it first attached, and what it animates.
    struct Attached {
        double start = 0.0;
        Value previous{};
        double duration = 0.0;
    };
    // None when the source has no animation.
    std::optional<Attached> attach(const std::shared_ptr<WindowToken>& token, double now) const;

  private:
    struct Node {
        std::shared_ptr<Subscription> sub;
        Node* next = nullptr;
    };
    struct Anim {
        Value previous{};
        double duration = 0.0;
        std::vector<std::pair<std::weak_ptr<WindowToken>, double>> attached;
    };

    mutable std::mutex anim_mutex_;
    std::unique_ptr<Anim> anim_; // guarded by anim_mutex_
    std::atomic<std::uint64_t> value_[2];
    std::uint64_t id_;
    std::atomic<Node*> head_{nullptr};
};

// One animatable property of an element bound to a source.
struct Bound {
    enum Target : std::uint8_t { Opacity = 0, Offset = 1, Scale = 2, Fill = 3, Frame = 4, Blur = 5 };
    struct Spring {
        float duration = 0.0f;
        float bounce = 0.0f;
    };
    struct Read {
        std::optional<Value> value; // none: unchanged since the last read
        bool animating = false;
    };

    std::optional<Value> last;
    std::shared_ptr<Source> source;
    std::optional<Spring> spring;
    std::uint8_t target = Opacity;

    // When this window first attached to the source's animation (now when it has none).
    double attach(const std::shared_ptr<WindowToken>& token, double now) const;
    Read read(const std::shared_ptr<WindowToken>& token, double now);
};

using Version = std::array<std::uint64_t, 2>;

// An element's live text: the current text shared by count, and a source whose value is
// the text's version.
class LiveText {
  public:
    explicit LiveText(std::string text);
    // Writer side, any thread: replaces the text, raises the version, notifies.
    void set(std::string text);
    // The current text when its version differs from the cached one (which it updates);
    // none without locking when the version is unchanged.
    std::shared_ptr<const std::string> read(std::optional<Version>& cache) const;
    Source& source() const { return source_; }

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<const std::string> text_; // guarded by mutex_
    std::uint64_t version_ = 1;               // guarded by mutex_
    mutable Source source_;
};

} // namespace quarn::live
