/*
 * Carries values from writer threads to the windows that show them. A writer stores a value as two
 * atomic words and then calls notify, which walks a list of subscriptions without a lock and marks
 * each live, active wake as pending. The window's next frame reads through Bound, which mixes in a
 * running animation and reports only changes, or through LiveText, whose source holds a version
 * number while a mutex guards the text. Animation start times are kept per window under their own
 * mutex, so two windows can be at different points of one animation.
 */
#include "quarn/quarn/el/live.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/check.hpp"

namespace quarn::live {

namespace {

// Counting starts at 1, so the default source_id of 0 in a new Subscription matches no source.
std::atomic<std::uint64_t> next_source_id{1};

std::array<std::uint64_t, 2> pack(const Value& v) {
    std::array<std::uint64_t, 2> w;
    std::memcpy(w.data(), v.data(), sizeof w);
    return w;
}

Value unpack(const std::array<std::uint64_t, 2>& w) {
    Value v;
    std::memcpy(v.data(), w.data(), sizeof v);
    return v;
}

// Compares the control blocks, so it needs no lock() and works on an expired pointer. The weak
// pointer keeps its block allocated, so a later Wake can't be mistaken for a dead one.
bool same_owner(const std::weak_ptr<Wake>& a, const std::shared_ptr<Wake>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

// (1 − p)·a + p·b in double precision, as f32: NaN as 0, zero as +0, the rest within f32.
float mix(float a, float b, double p) {
    const double v = (1.0 - p) * static_cast<double>(a) + p * static_cast<double>(b);
    // Negative zero compares equal to 0.0 and also leaves as +0, which matters because Bound::read
    // compares bytes.
    if (std::isnan(v) || v == 0.0)
        return 0.0f;
    constexpr double MAX = std::numeric_limits<float>::max();
    return static_cast<float>(v > MAX ? MAX : (v < -MAX ? -MAX : v));
}

} // namespace

// ---- Wake ----

std::shared_ptr<Wake> Wake::make(waker::Waker waker) { return std::make_shared<Wake>(std::move(waker)); }

void Wake::wake() const {
    if (waker_ && *waker_)
        (*waker_)();
}

void Wake::visible(const Wake& w, bool v) {
    // The exchange yields the earlier state, so only a change from hidden to shown can call the
    // waker. The pending flag stays set until the frame step takes it.
    const bool was = w.visible_.exchange(v, std::memory_order_acq_rel);
    if (v && !was && w.pending_.load(std::memory_order_acquire))
        w.wake();
}

// ---- Source ----

Source::Source() : id_(next_source_id.fetch_add(1, std::memory_order_relaxed)) {
    value_[0].store(0, std::memory_order_relaxed);
    value_[1].store(0, std::memory_order_relaxed);
}

Source::~Source() {
    Node* n = head_.load(std::memory_order_acquire);
    while (n) {
        Node* next = n->next;
        delete n;
        n = next;
    }
}

// Nodes are only ever added at the head and are freed with the source, which is what lets notify
// walk the list without a lock.
std::shared_ptr<Subscription> Source::subscribe(const std::shared_ptr<Wake>& wake) {
    Node* head = head_.load(std::memory_order_acquire);
    for (Node* n = head; n; n = n->next) {
        if (same_owner(n->sub->wake, wake)) {
            n->sub->active.store(true, std::memory_order_release);
            return n->sub;
        }
    }
    auto sub = std::make_shared<Subscription>();
    sub->wake = wake;
    sub->source_id = id_;
    auto* node = new Node{sub, head};
    // A failed exchange writes the current head into node->next, so the empty body simply retries.
    // The node is filled in before this step makes it reachable by other threads.
    while (!head_.compare_exchange_weak(node->next, node, std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
    }
    return sub;
}

void Source::notify() const {
    for (Node* n = head_.load(std::memory_order_acquire); n; n = n->next) {
        const Subscription& sub = *n->sub;
        if (!sub.active.load(std::memory_order_acquire))
            continue;
        const std::shared_ptr<Wake> wake = sub.wake.lock();
        if (!wake)
            continue;
        // The flag is set before visibility is tested, so a hidden window keeps its wake for
        // later. Two notifies before the frame step takes the flag call the waker once.
        if (!wake->pending_.exchange(true, std::memory_order_acq_rel) &&
            wake->visible_.load(std::memory_order_acquire))
            wake->wake();
    }
}

std::size_t Source::node_count() const {
    std::size_t count = 0;
    for (Node* n = head_.load(std::memory_order_acquire); n; n = n->next)
        ++count;
    return count;
}

std::array<std::uint64_t, 2> Source::words() const {
    return {value_[0].load(std::memory_order_acquire), value_[1].load(std::memory_order_acquire)};
}

void Source::store_words(std::array<std::uint64_t, 2> w) {
    value_[0].store(w[0], std::memory_order_release);
    value_[1].store(w[1], std::memory_order_release);
}

// Dropping the animation makes readers show the new value directly. Nothing is woken here; the
// writer calls notify afterwards.
void Source::publish(Value v) {
    {
        std::lock_guard lock(anim_mutex_);
        anim_.reset();
    }
    store_words(pack(v));
}

void Source::publish_animated(Value from, Value to, double duration) {
    {
        std::lock_guard lock(anim_mutex_);
        if (!anim_)
            anim_ = std::make_unique<Anim>();
        anim_->previous = from;
        anim_->duration = duration;
        anim_->attached.clear(); // a new animation starts anew for every window
    }
    store_words(pack(to));
}

std::optional<Source::Attached> Source::attach(const std::shared_ptr<WindowToken>& token, double now) const {
    std::lock_guard lock(anim_mutex_);
    if (!anim_)
        return std::nullopt;
    auto& list = anim_->attached;
    // Entries of windows that are gone are dropped here, so the list doesn't grow as windows come
    // and go.
    std::erase_if(list, [](const auto& e) { return e.first.expired(); });
    // The first call of a window records now, and later calls return that time: attached at 10.0
    // and asked again at 10.5, it still gets 10.0.
    double start = now;
    bool found = false;
    for (const auto& [who, at] : list) {
        if (!who.owner_before(token) && !token.owner_before(who)) {
            start = at;
            found = true;
            break;
        }
    }
    if (!found)
        list.emplace_back(token, now);
    return Attached{start, anim_->previous, anim_->duration};
}

// ---- Bound ----

double Bound::attach(const std::shared_ptr<WindowToken>& token, double now) const {
    const auto a = source->attach(token, now);
    return a ? a->start : now;
}

Bound::Read Bound::read(const std::shared_ptr<WindowToken>& token, double now) {
    const Value current = unpack(source->words());
    Value value = current;
    bool animating = false;
    // A zero duration skips the division and shows the current value. With start 10, duration 2
    // and now 10.5, p is 0.25, so a component going from 0 to 1 reads 0.25.
    if (const auto a = source->attach(token, now); a && a->duration != 0.0) {
        // The lower bound covers a now earlier than the recorded start, which would otherwise
        // extrapolate backwards.
        const double p = std::max((now - a->start) / a->duration, 0.0);
        if (p < 1.0) {
            animating = true;
            if (p == 0.0) {
                value = a->previous;
            } else {
                for (std::size_t i = 0; i < 4; ++i)
                    value[i] = mix(a->previous[i], current[i], p);
            }
        }
    }
    Read r;
    r.animating = animating;
    // Comparing bytes rather than floats keeps an unchanged NaN from counting as new on each read.
    // An animation between equal values still reports animating, with no value.
    if (!last || std::memcmp(last->data(), value.data(), sizeof value) != 0) {
        last = value;
        r.value = value;
    }
    return r;
}

// ---- LiveText ----

LiveText::LiveText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {
    source_.store_words({version_, 0});
}

void LiveText::set(std::string text) {
    // The string is allocated before the lock and the wake comes after it, so the mutex is held
    // only for the swap.
    auto fresh = std::make_shared<const std::string>(std::move(text));
    {
        std::lock_guard lock(mutex_);
        text_ = std::move(fresh);
        ++version_;
        // Storing the version under the mutex keeps it in step with the text for a reader that
        // holds the lock.
        source_.store_words({version_, 0});
    }
    source_.notify();
}

std::shared_ptr<const std::string> LiveText::read(std::optional<Version>& cache) const {
    if (cache && *cache == source_.words())
        return nullptr;
    std::lock_guard lock(mutex_);
    // The version is read again under the lock, because a set may have run since the test above.
    // The cached version then belongs to the text returned.
    cache = source_.words();
    return text_;
}

} // namespace quarn::live
