/*
 * Serves clipboard writes and reads from one stored content, under one mutex, with no thread or
 * timer of its own. Each change of that content raises a generation number; the records of an
 * expiring copy and of the program's own rich copy hold the number they were made at, so a later
 * mismatch shows they were replaced. Writes, reads and clears settle those records through check()
 * before doing their work. Primary selection text stays outside this scheme.
 */
#include "quarn/quarn/clipboard/memory.hpp"

#include <utility>

namespace quarn::clipboard {

namespace {

// The program's own copies of rich text carry their pills as spans marked so.
constexpr std::string_view PILL_MARK = "<span data-pill=";

} // namespace

void MemoryClipboard::store(std::optional<content::ClipboardContent> c) {
    stored_ = std::move(c);
    ++generation_;
}

void MemoryClipboard::check() {
    if (own_rich_copy_ && *own_rich_copy_ != generation_)
        own_rich_copy_.reset();
    if (!watched_)
        return;
    // The deadline is tested first because expire() itself tells a copy still held from one
    // already replaced.
    if (watched_->deadline && *watched_->deadline <= Clock::now())
        expire();
    else if (!still_ours(watched_->generation)) {
        if (watched_->status)
            watched_->status->set(service::WriteState::Gone);
        watched_.reset();
    }
}

// Callers hold the lock. `ours` is taken before store(), which raises the generation and would
// make the copy look replaced. Without a watched copy this does nothing, so clear() leaves
// ordinary content in place.
void MemoryClipboard::expire() {
    if (!watched_)
        return;
    const bool ours = still_ours(watched_->generation);
    if (ours) {
        store(std::nullopt);
        own_rich_copy_.reset();
    }
    if (watched_->status)
        watched_->status->set(ours ? service::WriteState::Cleared : service::WriteState::Gone);
    watched_.reset();
}

void MemoryClipboard::write(service::Write w) {
    std::lock_guard lock(mutex_);
    check();
    if (w.selection == service::Selection::Primary) {
        primary_ = std::move(w.content.text); // the latest selected text, nothing watched
        return;
    }
    if (w.status && w.status->cancelled.load(std::memory_order_acquire)) {
        w.status->set(service::WriteState::Cleared);
        return;
    }
    // A failing write returns before anything is replaced, so the old content and its watch stay.
    if (failure_) {
        if (w.status)
            w.status->set(service::WriteState::Failed, *failure_);
        return;
    }
    if (watched_) {
        if (watched_->status)
            watched_->status->set(service::WriteState::Gone); // replaced by this newer copy
        watched_.reset();
    }
    const bool rich =
        !w.expiry && w.content.html && w.content.html->view().find(PILL_MARK) != std::string_view::npos;
    w.content.own_copy = false;
    store(std::move(w.content));
    // Must follow store(), to record the generation just raised.
    own_rich_copy_ = rich ? std::optional(generation_) : std::nullopt;
    if (!w.expiry)
        return;
    Watched watched{generation_, std::nullopt, w.status};
    const auto now = Clock::now();
    // Comparing with the time left avoids overflow in the addition. An expiry too long for the
    // clock gets no deadline and lasts until it is cleared or replaced.
    if (*w.expiry < Clock::time_point::max() - now)
        watched.deadline = now + std::chrono::duration_cast<Clock::duration>(*w.expiry);
    watched_ = std::move(watched);
    if (w.status) {
        w.status->set(service::WriteState::OnClipboard);
        // Cancelling may come after the test at the top; this second look takes the copy back at
        // once.
        if (w.status->cancelled.load(std::memory_order_acquire))
            expire();
    }
}

void MemoryClipboard::clear() {
    std::lock_guard lock(mutex_);
    check();
    expire();
}

std::optional<service::Answer> MemoryClipboard::answer(service::ReadTarget target) {
    std::lock_guard lock(mutex_);
    check();
    if (target.selection == service::Selection::Primary) {
        if (primary_.empty())
            return std::nullopt;
        return service::Answer{std::move(target), content::ClipboardContent::from(primary_), std::nullopt};
    }
    if (!stored_) {
        if (target.request)
            return service::Answer{std::move(target), {}, std::nullopt};
        return std::nullopt;
    }
    content::ClipboardContent c;
    if (target.copy_class == 0) {
        // Plain text alone, and none when the copy was something else with no text.
        if (stored_->text.empty())
            return std::nullopt;
        c.text = stored_->text;
    } else {
        c = *stored_;
        // Class 1 keeps text, HTML and RTF; from class 2 on, the image and files stay too.
        if (target.copy_class < 2) {
            c.image.reset();
            c.files.clear();
        }
        if (c.text.empty() && !c.html && !c.rtf && !c.image && c.files.empty() && !target.request)
            return std::nullopt;
        c.own_copy = own_rich_copy_ == generation_ && c.html.has_value();
    }
    const bool own = c.own_copy;
    c = std::move(c).untrusted();
    c.own_copy = own;
    return service::Answer{std::move(target), std::move(c), std::nullopt};
}

void MemoryClipboard::read(service::ReadTarget target, std::weak_ptr<service::Inbox> to) {
    std::shared_ptr<service::Inbox> inbox = to.lock();
    if (!inbox)
        return;
    // answer() has released the lock by the time deliver() runs, so the inbox is not called with
    // the mutex held.
    if (std::optional<service::Answer> a = answer(std::move(target)))
        inbox->deliver(std::move(*a));
}

void MemoryClipboard::set_failure(std::optional<std::string> failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
}

void MemoryClipboard::replace(content::ClipboardContent c) {
    std::lock_guard lock(mutex_);
    // The watch is left alone: the next check() sees the raised generation and ends it as Gone.
    store(std::move(c));
}

std::optional<content::ClipboardContent> MemoryClipboard::stored() {
    std::lock_guard lock(mutex_);
    check();
    return stored_;
}

MemoryClipboard& memory_clipboard() {
    static MemoryClipboard clipboard;
    return clipboard;
}

} // namespace quarn::clipboard
