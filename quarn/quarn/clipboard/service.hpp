#pragma once
// The clipboard as a service the windows post to and never wait on: copies and pastes go to
// whatever the platform installed (on X11, a worker thread with its own connection), and a
// paste's answer comes back later into the asking window's inbox, which wakes the window.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "quarn/quarn/clipboard/content.hpp"

namespace quarn::clipboard::service {

// X11 has two selections a user copies through: the clipboard proper, and the primary one
// that follows the latest selected text and is pasted with the middle button.
enum class Selection : std::uint8_t { Clipboard, Primary };

// How much a read takes: 0 the plain text only; 1 text, HTML and RTF; 2 also an image and files.
// A protected field reads class 0, so HTML, images and files never reach it.
struct ReadTarget {
    Selection selection = Selection::Clipboard;
    std::uint8_t copy_class = 0;
    std::optional<std::string> field; // the field the paste was asked for; none: the window
    // A handler's read, by the id the runtime gave it: it reads everything, and an empty
    // clipboard answers it with empty content (a paste of nothing is no paste).
    std::optional<std::uint64_t> request;

    static ReadTarget for_request(std::uint64_t id) { return {Selection::Clipboard, 2, std::nullopt, id}; }
};

struct Answer {
    ReadTarget target;
    content::ClipboardContent content;
    // Why a handler's read got nothing: no clipboard could be reached, or its owner didn't
    // answer in time. A paste that got nothing is simply not answered.
    std::optional<base::Error> failure;
};

enum class WriteState : std::uint8_t { Pending, OnClipboard, Cleared, Gone, Failed };

// The outcome of one write, shared by its requester and the service.
class WriteStatus {
  public:
    WriteState state() const;
    std::string failure() const;
    void set(WriteState s, std::string failure = {});
    std::atomic<bool> cancelled{false};

  private:
    mutable std::mutex mutex_;
    WriteState state_ = WriteState::Pending;
    std::string failure_;
};

// A handler's copy (`el_tx::ClipboardWrite`) carries its status in its handle: made with
// `status_handle`, read back by the window with `status_of` (none without one).
inline std::shared_ptr<const void> status_handle(std::shared_ptr<WriteStatus> status) { return status; }
inline std::shared_ptr<WriteStatus> status_of(const std::shared_ptr<const void>& handle) {
    return std::const_pointer_cast<WriteStatus>(std::static_pointer_cast<const WriteStatus>(handle));
}

struct Write {
    Selection selection = Selection::Clipboard;
    content::ClipboardContent content;
    // Marked for clipboard history tools to skip, and never handed to a clipboard manager.
    bool concealed = false;
    // A copy of a secret: cleared when this passes, if the clipboard still holds it.
    std::optional<std::chrono::nanoseconds> expiry;
    std::shared_ptr<WriteStatus> status;
};

// One step of a drag from another program over a window: its files arrive with the enter, the
// point is in the window's pixels.
struct DropEvent {
    enum class Kind : std::uint8_t { Enter, Move, Drop, Exit };
    Kind kind = Kind::Move;
    std::vector<std::string> paths;
    float x = 0, y = 0;
};

// A drag out of one of the program's windows into another program, as the window hands it to
// the platform: what goes on offer, the operations the receiver may choose (bit 0 copy, 1 move,
// 2 link), and the picture under the pointer (opaque RGBA, its top left `offset` pixels from
// the pointer; empty: none).
struct DragOut {
    std::uint64_t window = 0; // the native window the press was in
    std::vector<std::string> paths;
    std::optional<std::vector<std::uint8_t>> png;
    std::optional<std::string> text;
    std::uint8_t operations = 1;
    std::uint32_t picture_width = 0, picture_height = 0;
    std::vector<std::uint8_t> picture;
    std::int32_t offset_x = 0, offset_y = 0;
};

// How a drag out ended: 0 copied, 1 moved, 2 linked, 3 not dropped. Called once, on any thread.
using DragOutDone = std::function<void(std::uint8_t outcome)>;

// A window's mailbox for answers, drops and finished drags out: filled from the service's
// thread, drained on the window's.
class Inbox {
  public:
    // The window's wake, called after each delivery outside the lock.
    void connect(std::function<void()> wake);
    void deliver(Answer answer);
    // Moves not yet taken are coalesced: only the latest point matters.
    void deliver(DropEvent drop);
    // A drag out of the window that ended, for the element with this key.
    void deliver_drag_end(std::string key, std::uint8_t outcome);
    std::vector<Answer> take();
    std::vector<DropEvent> take_drops();
    std::vector<std::pair<std::string, std::uint8_t>> take_drag_ends();

  private:
    void wake();

    std::mutex mutex_;
    std::vector<Answer> answers_;
    std::vector<DropEvent> drops_;
    std::vector<std::pair<std::string, std::uint8_t>> drag_ends_;
    std::shared_ptr<const std::function<void()>> wake_;
};

class Service {
  public:
    virtual ~Service() = default;
    virtual void write(Write write) = 0;
    // The answer goes to `to` if it still exists; a read with nothing to give is not answered.
    virtual void read(ReadTarget target, std::weak_ptr<Inbox> to) = 0;
    // Clears a watched secret now, if the clipboard still holds it.
    virtual void clear() = 0;
    // Takes drops of files onto the native window with this number; its steps go to `to`.
    virtual void accept_drops(std::uint64_t, std::weak_ptr<Inbox>) {}
    // Runs a drag out of a window while the primary button is held; without a way to drag,
    // it ends at once, not dropped.
    virtual void drag_out(DragOut, DragOutDone done) { done(3); }
};

// The process's service: set by the platform's event loop while it runs; none without one.
Service* installed();
void install(Service* service);

} // namespace quarn::clipboard::service
