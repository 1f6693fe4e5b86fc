#pragma once
// The handler context: what one batch of handlers asks of the runtime. Handlers change the
// state directly and record everything else here (wake-ups, links, pop-up menus, native
// requests, playground requests, focus moves, a clipboard copy, a window request); nothing
// happens while they run. The runtime merges each batch's context into the frame's and
// applies the result after the batch.

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/rc.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"
#include "quarn/quarn/clipboard/content.hpp"
#include "quarn/quarn/el/file_dialog.hpp"
#include "quarn/quarn/el/handler.hpp"
#include "quarn/quarn/open_url/open_url.hpp"
#include "quarn/quarn/playground_controls/controls.hpp"
#include "quarn/quarn/popup_menu/popup_menu.hpp"

namespace quarn::el_tx {

struct Delay {
    std::uint64_t secs = 0;
    std::uint32_t nanos = 0;
    bool operator==(const Delay&) const = default;
};

struct UrlRequest {
    std::string url;
    std::uint8_t target = 0;
    bool operator==(const UrlRequest&) const = default;
};

struct FocusMove {
    std::string key;
    float offset = -0.0f; // −0.0: none
    std::uint32_t flags = 0;
};

struct Tx;

// What builds the window's selection content (a `selectable::SelectionContent`, or none) when
// a handler reads it.
struct SelectionSource {
    virtual ~SelectionSource() = default;
    virtual std::shared_ptr<const void> build() const = 0;
};

// What gets a native request's answer: the state the runtime serves, the answer (a
// `file_dialog::Answer` for a file dialog) and the context of the batch it arrives in.
using NativeCompletion = std::function<void(const el::HandlerState&, std::shared_ptr<const void>, Tx&)>;

// A native request (a file dialog: kind 0 open, 1 save, 2 folder): its payload (a
// `file_dialog::Pending`), and what gets the answer.
struct NativeRequest {
    std::shared_ptr<const void> payload;
    ::quarn::file_dialog::Kind kind = ::quarn::file_dialog::Kind::Open;
    NativeCompletion completion;
};

// What a handler's read of the clipboard hears: the content, or why none could be read.
using ClipboardAnswer = base::Result<clipboard::content::ClipboardContent>;

// A handler's read of the clipboard: what gets the answer (a `ClipboardAnswer`) once it
// arrives. The runtime numbers it when applying; a cell another run emptied is skipped.
struct ClipboardRead {
    NativeCompletion answer;
};

// A request that completes later; the runtime numbers it when applying.
struct AwaitedRequest {
    std::uint64_t number = 0;
    std::function<void()> completion;
};

// Where an element query's answer goes: the first answer takes the callable out, so a cell
// shared by several queries is answered once.
struct QueryReply {
    el::HandlerFn<el::QuerySig> callable;
};

// Which element lies under a window point, optionally only inside the element a key-path
// selector names; answered after the handler's action, before the next one.
struct ElementQuery {
    std::optional<std::string> selector;
    std::shared_ptr<QueryReply> reply;
    float x = 0.0f, y = 0.0f;
    bool any_layer = false; // elements painted invisibly count too
};

struct FlightRequest {
    std::string departure;
    std::string landing;
};

struct ScrollRequest {
    std::string key;
    float amount = 0.0f;
    bool animate = true;
};

struct ClipboardWrite {
    base::SecretString text; // secure fields copy through here too: wiped on release
    std::optional<std::string> html;
    std::optional<clipboard::content::Image> image; // a PNG, offered beside the text
    std::vector<std::string> files;                 // paths copied as files
    std::uint8_t flag = 0;
    std::optional<Delay> delay;
    std::shared_ptr<const void> handle; // released with an atomic count
};

struct FontFamilies {
    std::vector<std::string> sans;
    std::vector<std::string> mono;
};

struct SelectRequest {
    enum class Kind : std::uint8_t { Range, Key, Clear };
    Kind kind = Kind::Clear;
    std::string key;
    std::uint64_t start = 0, end = 0;
    // The byte that travels with the request: a later request replaces both, none keeps both.
    std::uint8_t companion = 0;
};

// What a window frame request asks: to keep the size an earlier request asked for (it may
// still centre the window), a new size, or (in the runtime's pending record) nothing.
enum class FrameKind : std::uint8_t { KeepSize = 0, Resize = 1, None = 2 };
std::ostream& operator<<(std::ostream& out, FrameKind kind);

// A request to resize the window: `Resize` asks for `width` by `height` (logical pixels),
// animated when `animate` is set and motion allows.
struct FrameRequest {
    FrameKind kind = FrameKind::KeepSize;
    std::uint64_t width = 0, height = 0;
    bool animate = false;
    bool center = false;
};

struct TraceLog {
    std::vector<std::string> lines;
    std::vector<std::string> records;
};

// Runtime state copied into a fresh context: whether the runtime is an overlay, whether a file
// dialog may open now, whether links open through the system.
struct Availability {
    bool overlays = false;
    bool file_dialogs = false;
    bool window = false;
};

inline constexpr std::uint8_t WINDOW_NONE = 2;
inline constexpr std::uint8_t WINDOW_CLOSE = 0;
// A request byte that asks for nothing.
inline constexpr std::uint8_t NO_REQUEST = 2;
// The physical key code of a key handled without one (beyond every real code).
inline constexpr std::uint8_t NO_PHYSICAL_KEY = 194;

struct Tx {
    // ---- lists: merged by appending in order ----
    std::vector<std::function<void()>> tasks;
    std::vector<ElementQuery> element_queries;
    std::vector<FlightRequest> flights; // text flights: the departing text travels to the landing
    std::vector<FlightRequest> travels; // travel-ins: the landing element travels in from the departure
    std::vector<AwaitedRequest> awaited;
    std::vector<FocusMove> focus_moves;
    std::vector<ScrollRequest> scroll_to_end;
    std::vector<ScrollRequest> page_scroll;
    std::vector<ScrollRequest> scroll_to;
    std::vector<std::string> reveals; // keys to scroll into view after the batch
    std::vector<Delay> timers;
    std::vector<UrlRequest> urls;
    std::vector<base::Rc<popup_menu::Request>> popup_menus;
    std::vector<base::Rc<NativeRequest>> native_requests;
    std::vector<base::Rc<ClipboardRead>> clipboard_reads;
    std::vector<playground_controls::PlaygroundRequest> playground_requests;
    std::vector<std::pair<std::string, std::string>> keyed_changes;
    std::vector<std::string> kept_texts;
    std::vector<std::string> keep_in_place; // keys whose on-screen place holds across the change
    std::vector<std::pair<std::string, std::string>> text_extents; // (selector, name)
    // Present (possibly empty) when the runtime holds the state it serves.
    std::optional<std::pair<std::vector<std::string>, std::vector<std::string>>> pair_lists;

    // ---- optional values: the merged context's value replaces this one's ----
    std::optional<ClipboardWrite> clipboard;
    std::optional<std::string> title;
    std::optional<TraceLog> trace;
    std::optional<FontFamilies> font_families;
    std::optional<SelectRequest> select_request;
    std::optional<FrameRequest> frame_request;
    std::optional<std::pair<float, float>> layout_spring; // duration, bounce: overrides layout motion
    // The colour encoding asked for (1: colours are encoded to sRGB as they are painted) and
    // the text system's glyph mode (0 or 1); `NO_REQUEST` keeps the current one.
    std::uint8_t srgb_request = NO_REQUEST;
    std::uint8_t glyph_mode_request = NO_REQUEST;

    // ---- flags: ORed ----
    bool changed = false;
    bool paste = false; // paste the clipboard into the focused field, else the window
    bool skip_animation = false;
    bool reset = false;
    // Set for a rebuild caused only by images whose aspect ratio became known: the changes it
    // brings run without layout animation, or move only the frame tracks.
    bool no_layout_motion = false;
    bool frame_tracks_only = false;
    bool refresh_focus_text = false;
    bool clear_copy = false;
    bool redraw = false;
    bool blur = false;
    bool state_changed = false;
    bool select_silent = false;
    bool menu_window_command = false;

    // ---- window request: 2 none (lowest), 0 close, 1 stronger ----
    std::uint8_t window_request = WINDOW_NONE;

    // ---- context values: set for the batch, never merged ----
    Delay event_time;
    Availability available;
    // Builds the window's selection content for `selection_content`; none outside a window's
    // runtime.
    std::shared_ptr<const SelectionSource> selection_source;
    std::shared_ptr<const void> selection_read; // what the first read built
    bool selection_built = false;
    std::optional<char32_t> character;
    std::uint32_t button = 0;
    bool repeat = false;
    bool repeat_update = false;
    std::uint8_t physical_key = NO_PHYSICAL_KEY;
    char32_t base_character = 0x110000; // none
    std::optional<std::string> focus_target;
    std::optional<std::string> shortcut_text;       // the text of a global-shortcut press
    std::optional<std::array<float, 4>> drop_point; // element-local x, y, then window x, y
    bool press_flag = false;                        // set by the key path for this press

    // A fresh context for a batch: the event time, what the runtime offers, and the pair of
    // lists when the runtime serves that state.
    static Tx fresh(Delay event_time, Availability available, bool with_pair_lists);

    void wake_after(std::uint64_t secs, std::uint32_t nanos) { timers.push_back({secs, nanos}); }
    // The window's selection content, built at the first read and the same record after it:
    // few handlers read it, and a selection across a long virtual list costs a pass over the
    // rows between its ends.
    const std::shared_ptr<const void>& selection_content();
    void close_window();
    // Checks the link and queues it; a link that fails the check queues nothing and its error
    // comes back (none: queued).
    std::optional<open_url::OpenUrlError> open_url(std::string_view link);
    void copy_rich(ClipboardWrite write);
    // A plain-text copy, replacing any copy queued before.
    void copy(std::string_view text);
    void copy_text(std::string_view text) { copy(text); }
    // Queues a pop-up menu below the element keyed `anchor`; nothing hears its outcome.
    void popup_menu(popup_menu::PopupMenu menu, std::string_view anchor);
    // Queues a pop-up menu; `on_pick` runs once it ends, with the picked item's id or none.
    void popup_menu(popup_menu::PopupMenu menu, popup_menu::PopupAnchor anchor, popup_menu::Pick on_pick);
    // The same for a program handler: `on_pick(S&, std::optional<std::string_view> id, Tx&)`.
    template <class S, class F>
    void popup_menu_for(popup_menu::PopupMenu menu, popup_menu::PopupAnchor anchor, F on_pick) {
        popup_menu(
            std::move(menu), std::move(anchor),
            [on_pick = std::move(on_pick)](const el::HandlerState& st, std::optional<std::string_view> id,
                                           Tx& tx) mutable { on_pick(el::choose_state<S>(st), id, tx); });
    }
    void native_request(std::shared_ptr<const void> payload, ::quarn::file_dialog::Kind kind,
                        NativeCompletion completion = {});
    // Reads everything the clipboard holds (text, HTML, RTF, an image, files); `answer` (S&,
    // const ClipboardAnswer&, Tx&) runs once it arrives, with empty content when the
    // clipboard is empty, or with an error when no clipboard could be reached or its owner
    // didn't answer in time.
    template <class S, class F>
    void read_clipboard(F answer) {
        clipboard_reads.push_back(base::make_rc<ClipboardRead>(
            ClipboardRead{[answer = std::move(answer)](const el::HandlerState& st,
                                                       std::shared_ptr<const void> result, Tx& tx) {
                const auto* a = static_cast<const ClipboardAnswer*>(result.get());
                const ClipboardAnswer empty{clipboard::content::ClipboardContent{}};
                answer(el::choose_state<S>(st), a ? *a : empty, tx);
            }}));
    }
    // Asks for a file dialog; `answer` (S&, const file_dialog::Answer&, Tx&) runs once the user
    // has answered or the dialog failed.
    template <class S, class F>
    void file_dialog(::quarn::file_dialog::Pending dialog, F answer) {
        const ::quarn::file_dialog::Kind kind = dialog.kind;
        native_request(std::make_shared<const ::quarn::file_dialog::Pending>(std::move(dialog)), kind,
                       [answer = std::move(answer)](const el::HandlerState& st,
                                                    std::shared_ptr<const void> result, Tx& tx) {
                           const auto* a = static_cast<const ::quarn::file_dialog::Answer*>(result.get());
                           const ::quarn::file_dialog::Answer none{
                               ::quarn::file_dialog::Outcome::Failed, "the file dialog gave no answer", {}};
                           answer(el::choose_state<S>(st), a ? *a : none, tx);
                       });
    }
    void open_playground() { playground_requests.push_back(playground_controls::PlaygroundRequest::open()); }
    void close_playground() {
        playground_requests.push_back(playground_controls::PlaygroundRequest::close());
    }
    void toggle_playground() {
        playground_requests.push_back(playground_controls::PlaygroundRequest::toggle());
    }
    // Opens the playground at a named story.
    void open_playground_at(std::string_view story) {
        playground_requests.push_back(playground_controls::PlaygroundRequest::open(std::string(story)));
    }
    void push_request(playground_controls::PlaygroundRequest r) {
        playground_requests.push_back(std::move(r));
    }
    void push_keyed_change(std::string_view key, std::string_view value) {
        keyed_changes.emplace_back(std::string(key), std::string(value));
    }
    // Carries the text of the element `departure` selects, as drawn now, to the element
    // `landing` selects once the change this handler makes is on screen.
    void fly_text(std::string_view departure, std::string_view landing) {
        flights.push_back({std::string(departure), std::string(landing)});
    }
    // Makes the element `landing` selects travel in from where `departure`'s text stands now.
    void travel_in(std::string_view departure, std::string_view landing) {
        travels.push_back({std::string(departure), std::string(landing)});
    }
    // Scrolls the element with this key into view after the batch, inside virtual lists too.
    void reveal(std::string_view key) { reveals.emplace_back(key); }
    // Asks which element lies under the window point (inside the selected element when a
    // selector is given); `reply` runs with the answer after this handler's action.
    void query_element(std::optional<std::string> selector, float x, float y, bool any_layer,
                       el::HandlerFn<el::QuerySig> reply) {
        element_queries.push_back({std::move(selector),
                                   std::make_shared<QueryReply>(QueryReply{std::move(reply)}), x, y,
                                   any_layer});
    }
    void push_focus(std::string_view key, float offset = -0.0f, std::uint32_t flags = 0) {
        focus_moves.push_back({std::string(key), offset, flags});
    }
};

// The link as it would be queued (white space trimmed, scheme in lower case), or why it can't
// be opened. Only web links (http, https) and mail links pass.
struct LinkCheck {
    std::string link;
    std::optional<open_url::OpenUrlError> error;
};
LinkCheck check_link(std::string_view text);

} // namespace quarn::el_tx

namespace quarn::action {

// Merges `from` into `into` and consumes it.
void merge(el_tx::Tx& into, el_tx::Tx&& from);

} // namespace quarn::action
