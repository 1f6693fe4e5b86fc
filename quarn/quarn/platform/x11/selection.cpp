// The clipboard worker's thread and its X side. XCB rather than Xlib: a request that fails
// (a requestor window that closed mid-transfer) comes back as an error event on this
// connection, where Xlib would call the process-wide error handler that SDL also installs, and
// whose default ends the program.

#include "quarn/quarn/platform/x11/selection.hpp"
#include "quarn/quarn/platform/x11/selection_session.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "base/check.hpp"
#include "base/fd.hpp"
#include "base/secret.hpp"
#include "quarn/quarn/clipboard/file_urls.hpp"
#include "quarn/quarn/clipboard/targets.hpp"

namespace quarn::platform::x11 {

namespace targets = clipboard::targets;

namespace {

// The program's own copies of rich text carry their pills as spans marked so.
constexpr std::string_view PILL_MARK = "<span data-pill=";

// What a read of `copy_class` may take of a content.
bool reduce(clipboard::content::ClipboardContent& c, std::uint8_t copy_class) {
    // The classes nest: 2 and up keeps everything, 1 keeps text, HTML and RTF, and 0 leaves the
    // plain text alone. A copy of text, HTML and an image read at class 1 comes out as text and
    // HTML.
    if (copy_class < 2) {
        c.image.reset();
        c.files.clear();
    }
    if (copy_class < 1) {
        c.html.reset();
        c.rtf.reset();
    }
    // False means nothing is left at this class, which serve_read takes as a paste with nothing to
    // deliver.
    return !c.text.empty() || c.html || c.rtf || c.image || !c.files.empty();
}

} // namespace

namespace selection_detail {

// Makes sure there is a live connection. It returns at once when there is one, so the request loop
// can call it before each job; a connection that has failed is torn down and made anew.
bool Session::connect() {
    if (conn_ && !xcb_connection_has_error(conn_))
        return true;
    disconnect();
    int screen_number = 0;
    // xcb_connect returns an object even when it fails, so the test is xcb_connection_has_error
    // rather than null, and the failed object still has to be freed through disconnect.
    conn_ = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(conn_)) {
        disconnect();
        return false;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    // The display string may name a screen other than the first. The walk stops early if the
    // server has fewer screens than that number, and then there is no root to put a window on.
    for (int i = 0; i < screen_number && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        disconnect();
        return false;
    }
    root_ = it.data->root;
    win_ = xcb_generate_id(conn_);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // This window owns the selections and receives converted data. It is never mapped, hence
    // input-only and one pixel in size. Its property events are what convert and server_time wait
    // for, so without this mask both would run into their timeouts.
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, win_, it.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    // The server counts request length in 4-byte units. 65535 units make 262140 bytes, and 512 are
    // held back for the request around the data, which leaves 261628; the step is the smaller of
    // that and STEP_BYTES. It sizes property reads as well as writes.
    const std::size_t max_bytes = std::size_t(xcb_get_maximum_request_length(conn_)) * 4;
    step_bytes_ = std::min(STEP_BYTES, max_bytes > 1024 ? max_bytes - 512 : 512);
    // Drags over the windows are sent here, so no source waits on the UI thread.
    mark_aware(win_);
    xcb_flush(conn_);
    return true;
}

// Drops everything tied to the connection and frees it. It does no harm when nothing is connected,
// so connect uses it both before trying and after a failed attempt.
void Session::disconnect() {
    // Copies owned on a connection that ended are no longer on the clipboard.
    for (auto& slot : owned_)
        finish(slot, service::WriteState::Gone);
    outgoing_.clear();
    drop_windows_.clear();
    drag_.reset();
    // Atom numbers belong to the server that handed them out; kept over a reconnect, they could
    // name something else.
    atoms_.clear();
    names_.clear();
    if (conn_)
        xcb_disconnect(conn_);
    conn_ = nullptr;
    win_ = 0;
}

// Gives the atom for a name, creating it on the server if needed. The first use of a name costs a
// round trip and later ones come from the map. A failed lookup gives XCB_NONE and isn't
// remembered, so the next call asks again.
xcb_atom_t Session::atom(std::string_view name) {
    std::string key(name);
    if (auto it = atoms_.find(key); it != atoms_.end())
        return it->second;
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, std::uint16_t(name.size()), name.data()), nullptr);
    const xcb_atom_t a = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    if (a != XCB_NONE) {
        atoms_.emplace(key, a);
        names_.emplace(a, std::move(key));
    }
    return a;
}

// Fills both name maps for a list of atoms. An atom whose name can't be fetched stays out of them,
// which is why callers look names up with find rather than assume an entry.
void Session::names_of(const std::vector<xcb_atom_t>& list) {
    // One round trip for all names not yet known.
    std::vector<std::pair<xcb_atom_t, xcb_get_atom_name_cookie_t>> asked;
    for (xcb_atom_t a : list)
        if (a != XCB_NONE && !names_.contains(a))
            asked.emplace_back(a, xcb_get_atom_name(conn_, a));
    // The requests have all gone out before the first reply is awaited, so twenty unknown atoms
    // cost about one wait instead of twenty.
    for (auto [a, cookie] : asked) {
        xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(conn_, cookie, nullptr);
        if (!reply)
            continue;
        // The name in the reply has no terminating zero, so its length must be passed along.
        std::string name(xcb_get_atom_name_name(reply), std::size_t(xcb_get_atom_name_name_length(reply)));
        std::free(reply);
        // The copy into the first map must come before the move into the second, which empties the
        // string.
        atoms_.emplace(name, a);
        names_.emplace(a, std::move(name));
    }
}

// Empty when the atom has no known name; put refuses such a target.
std::string Session::name_of(xcb_atom_t a) {
    names_of({a});
    auto it = names_.find(a);
    return it == names_.end() ? std::string() : it->second;
}

// Slot 0 holds the clipboard, slot 1 the primary selection and slot 2 the drag and drop selection.
// The pointer leads into the slot itself, so it is good only until that slot is finished or
// replaced. Null means we don't own the selection.
Session::Owned* Session::owned_for(xcb_atom_t selection) {
    if (selection == XCB_ATOM_PRIMARY)
        return owned_[1] ? &*owned_[1] : nullptr;
    if (selection == atom("CLIPBOARD"))
        return owned_[0] ? &*owned_[0] : nullptr;
    if (selection == atom("XdndSelection"))
        return owned_[2] ? &*owned_[2] : nullptr;
    return nullptr;
}

// Gives the next event, or null once the deadline passes or the connection fails. Callers see the
// same null for both.
Event Session::next_event(Clock::time_point deadline) {
    for (;;) {
        // The queue is tried before sleeping, because XCB may have read an event from the socket
        // while it fetched a reply; poll on the descriptor wouldn't report that one.
        if (Event e{xcb_poll_for_event(conn_)})
            return e;
        if (xcb_connection_has_error(conn_))
            return nullptr;
        // Rounded up, so 0.3 ms left counts as 1 ms. Rounding down would give 0 and end the wait
        // before its deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return nullptr;
        // Requests may still sit in XCB's buffer, and waiting for the answer to one that was never
        // sent would use up the whole deadline.
        xcb_flush(conn_);
        pollfd fd{xcb_get_file_descriptor(conn_), POLLIN, 0};
        // One sleep lasts at most a second and the loop then works out the rest, so the cast to
        // int can't overflow. An interrupted poll just goes round again.
        if (::poll(&fd, 1, int(std::min<long long>(left, 1000))) < 0 && errno != EINTR)
            return nullptr;
    }
}

// Waits for one event and passes the others to handle. Since handle can serve requests, drop owned
// slots and start or end a drag, a caller must check such state again afterwards. Requests queued
// by other threads are not taken up during the wait.
Event Session::wait_for(const std::function<bool(const Event&)>& wanted, Clock::time_point deadline) {
    while (Event e = next_event(deadline)) {
        if (wanted(e))
            return e;
        handle(e); // our own copies stay served while we wait on another owner
    }
    return nullptr;
}

void Session::handle(const Event& e) {
    switch (kind(e)) {
    case XCB_SELECTION_REQUEST:
        serve(*reinterpret_cast<const xcb_selection_request_event_t*>(e.get()));
        break;
    case XCB_SELECTION_CLEAR:
        lost(*reinterpret_cast<const xcb_selection_clear_event_t*>(e.get()));
        break;
    case XCB_PROPERTY_NOTIFY:
        step(*reinterpret_cast<const xcb_property_notify_event_t*>(e.get()));
        break;
    case XCB_CLIENT_MESSAGE:
        client_message(*reinterpret_cast<const xcb_client_message_event_t*>(e.get()));
        break;
    default:
        break; // errors of requests to windows that went away, and events of no interest
    }
}

// Answers a request for one of our selections with a notify in either case. A refusal names no
// property, so the requestor learns of it at once instead of waiting for its own timeout.
void Session::serve(const xcb_selection_request_event_t& r) {
    // Clients from before ICCCM name no property: the target's name is used.
    const xcb_atom_t property = r.property == XCB_NONE ? r.target : r.property;
    bool ok = false;
    // A request stamped before we took the selection was meant for the previous owner and is
    // refused. With ownership taken at time 500, a request at 499 fails and one at 500 is served;
    // one without a time is served too.
    if (Owned* o = owned_for(r.selection); o && (r.time == XCB_CURRENT_TIME || r.time >= o->time))
        ok = r.target == atom(targets::MULTIPLE) ? put_multiple(r.requestor, property, *o)
                                                 : put(r.requestor, property, r.target, *o);
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = r.time;
    n.requestor = r.requestor;
    n.selection = r.selection;
    n.target = r.target;
    n.property = ok ? property : XCB_NONE;
    char event[32] = {}; // xcb_send_event copies 32 bytes, more than the struct holds
    std::memcpy(event, &n, sizeof n);
    xcb_send_event(conn_, 0, r.requestor, XCB_EVENT_MASK_NO_EVENT, event);
    xcb_flush(conn_);
}

// Writes one target into the requestor's property and leaves the notify to the caller. True means
// that the data is there, or that a stepwise transfer has begun; false means that the target is
// refused and the property wasn't touched.
bool Session::put(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t target, Owned& o) {
    const std::string name = name_of(target);
    if (name.empty())
        return false;
    const auto& content = o.write.content;
    if (name == targets::TARGETS) {
        // The list is worked out on the first request and kept with the copy, whose content stays
        // the same while it is owned.
        if (o.targets.empty())
            for (std::string_view t : targets::offered(content, o.write.concealed))
                o.targets.push_back(atom(t));
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                            std::uint32_t(o.targets.size()), o.targets.data());
        return true;
    }
    // The time at which we took the selection, the same one that serve compares requests with.
    if (name == targets::TIMESTAMP) {
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1,
                            &o.time);
        return true;
    }
    // Each target is encoded once, when first asked for. The bytes are shared with any stepwise
    // transfer, so a transfer under way can finish even after the copy has been replaced. The
    // reference leads into the map, so it must not be used after the erase below.
    std::shared_ptr<const base::SecretString>& bytes = o.encoded[name];
    if (!bytes) {
        std::optional<base::SecretString> made = targets::encode(content, o.write.concealed, name);
        if (!made) {
            o.encoded.erase(name);
            return false;
        }
        bytes = std::make_shared<const base::SecretString>(std::move(*made));
    }
    // TEXT lets the owner pick the encoding, so the reply has to name a concrete type. For other
    // targets the type is the target itself.
    const xcb_atom_t type = name == targets::TEXT ? xcb_atom_t(XCB_ATOM_STRING) : target;
    if (bytes->size() <= step_bytes_) {
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                            std::uint32_t(bytes->size()), bytes->data());
        return true;
    }
    // Too large for one request: the size goes first, then a step each time the requestor
    // deletes the property.
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The deletes that drive the transfer happen on someone else's window, so we must ask to see
    // its property events, and do so before writing the size, or the first delete could be missed.
    // Event masks are kept per client, so the requestor's own is not affected.
    xcb_change_window_attributes(conn_, requestor, XCB_CW_EVENT_MASK, &events);
    const std::uint32_t size = std::uint32_t(std::min<std::size_t>(bytes->size(), UINT32_MAX));
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, requestor, property, atom("INCR"), 32, 1, &size);
    // Nothing has been sent yet. Each step moves the count on and renews the deadline, and
    // check_deadlines drops the entry if the requestor goes quiet.
    outgoing_.push_back({requestor, property, type, bytes, 0, Clock::now() + REPLY_WAIT});
    return true;
}

// Serves several targets in one request. The property holds pairs of target and destination
// property, so the list is rewritten in place with the failures marked, and the request as a whole
// succeeds even if some pairs were refused.
bool Session::put_multiple(xcb_window_t requestor, xcb_atom_t property, Owned& o) {
    std::optional<Property> pairs = read_property(requestor, property, 64 * 1024);
    // A pair is two 32-bit atoms, 8 bytes: 24 bytes are 6 atoms or 3 pairs, and 20 bytes are
    // refused. A property that doesn't exist reads as format 0 and is refused here too.
    if (!pairs || pairs->format != 32 || pairs->bytes.size() % 8 != 0)
        return false;
    std::vector<xcb_atom_t> list(pairs->bytes.size() / 4);
    std::memcpy(list.data(), pairs->bytes.data(), pairs->bytes.size());
    // Fetches the names together, so that put doesn't make a round trip for each target.
    names_of(list);
    // A MULTIPLE inside a MULTIPLE is refused, which keeps this from recursing.
    for (std::size_t i = 0; i + 1 < list.size(); i += 2)
        if (list[i] == atom(targets::MULTIPLE) || list[i + 1] == XCB_NONE ||
            !put(requestor, list[i + 1], list[i], o))
            list[i + 1] = XCB_NONE; // the requestor reads a refused target as None
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, requestor, property, pairs->type, 32,
                        std::uint32_t(list.size()), list.data());
    return true;
}

// Sends the next piece of a large transfer when the requestor deletes the property to ask for it.
// Our own writes raise events on the same property, but as new values, and are skipped by the
// first test.
void Session::step(const xcb_property_notify_event_t& p) {
    if (p.state != XCB_PROPERTY_DELETE)
        return;
    auto it = std::find_if(outgoing_.begin(), outgoing_.end(), [&](const Outgoing& o) {
        return o.requestor == p.window && o.property == p.atom;
    });
    if (it == outgoing_.end())
        return;
    // With steps of 100 bytes, 250 bytes go out as 100, 100, 50 and then 0. The empty write is
    // needed even when the data fits the steps exactly, because it alone tells the requestor that
    // the transfer is over.
    const std::size_t n = std::min(step_bytes_, it->data->size() - it->sent);
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, it->requestor, it->property, it->type, 8,
                        std::uint32_t(n), it->data->data() + it->sent);
    it->sent += n;
    it->deadline = Clock::now() + REPLY_WAIT;
    if (n == 0) {
        // The empty step ends the transfer; the requestor's window is left as we found it.
        const xcb_window_t w = it->requestor;
        outgoing_.erase(it);
        // The same window may be taking another target at the same time, as MULTIPLE allows;
        // stopping its events now would stall that transfer.
        if (std::none_of(outgoing_.begin(), outgoing_.end(),
                         [&](const Outgoing& o) { return o.requestor == w; })) {
            const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(conn_, w, XCB_CW_EVENT_MASK, &none);
        }
    }
    xcb_flush(conn_);
}

// Another owner took a selection from us. This looks at the clipboard and primary slots; slot 2,
// the drag's, is not touched here.
void Session::lost(const xcb_selection_clear_event_t& c) {
    if (c.owner != win_)
        return;
    for (int i = 0; i < 2; ++i)
        if (owned_[i] &&
            c.selection == selection_atom(i ? service::Selection::Primary : service::Selection::Clipboard))
            finish(owned_[i], service::WriteState::Gone); // someone else copied
}

// Reads a whole property in pieces and leaves it in place unless it goes over the limit. A
// property that doesn't exist gives an empty result with format 0, while no value at all means
// that the request failed or the limit was passed. It handles no events, so the caller's state
// can't change meanwhile.
std::optional<Session::Property> Session::read_property(xcb_window_t w, xcb_atom_t property,
                                                        std::size_t limit) {
    Property out;
    std::uint32_t offset = 0; // in 32-bit units, as the request counts
    for (;;) {
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(conn_,
                                   xcb_get_property(conn_, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, offset,
                                                    std::uint32_t(step_bytes_ / 4)),
                                   nullptr);
        if (!reply)
            return std::nullopt;
        const int n = std::max(xcb_get_property_value_length(reply), 0);
        out.type = reply->type;
        out.format = reply->format;
        // Copied now because the reply is freed before the loop looks at it.
        const std::uint32_t after = reply->bytes_after;
        const bool over = out.bytes.size() + std::size_t(n) > limit;
        if (n > 0 && !over)
            out.bytes.append(
                std::string_view(static_cast<const char*>(xcb_get_property_value(reply)), std::size_t(n)));
        // The reply is XCB's own heap copy of what may be a secret, so it is overwritten before it
        // is freed, also when the limit was passed.
        base::wipe_bytes(xcb_get_property_value(reply), std::size_t(n));
        std::free(reply);
        if (over) {
            xcb_delete_property(conn_, w, property);
            return std::nullopt; // past the limit: the transfer stops here
        }
        if (after == 0)
            break;
        // Each piece but the last is a whole number of 4-byte units, so the division loses
        // nothing: pieces of 256 bytes move the offset 0, 64, 128.
        offset += std::uint32_t(n) / 4;
    }
    return out;
}

// Asks a selection's owner for one target and collects the answer, whether it comes whole or in
// steps. `answered` tells a silent owner from one that refused: when it is false, asking for
// further targets would only cost more timeouts. A transfer that stalls or grows past the limit
// gives no value, though the owner did answer.
std::optional<base::SecretString> Session::convert(xcb_atom_t selection, xcb_atom_t target, std::size_t limit,
                                                   bool& answered) {
    answered = false;
    const xcb_atom_t property = atom(receiving_);
    const xcb_atom_t incr = atom("INCR");
    // Clears anything left under this name, so an old value can't be taken for the new answer.
    xcb_delete_property(conn_, win_, property);
    xcb_convert_selection(conn_, win_, selection, target, property, XCB_CURRENT_TIME);
    Event e = wait_for(
        [&](const Event& ev) {
            if (kind(ev) != XCB_SELECTION_NOTIFY)
                return false;
            const auto* n = reinterpret_cast<const xcb_selection_notify_event_t*>(ev.get());
            return n->requestor == win_ && n->selection == selection && n->target == target;
        },
        Clock::now() + REPLY_WAIT);
    if (!e)
        return std::nullopt; // the owner never answered
    answered = true;
    // No property in the notify is the owner's way to refuse the target.
    if (reinterpret_cast<const xcb_selection_notify_event_t*>(e.get())->property == XCB_NONE)
        return std::nullopt;
    std::optional<Property> first = read_property(win_, property, limit);
    // The delete does two jobs: it cleans up after a plain answer, and it tells the owner of a
    // stepwise one to begin. It must follow the read, or the value would be lost.
    xcb_delete_property(conn_, win_, property);
    xcb_flush(conn_);
    if (!first)
        return std::nullopt;
    // A plain answer is complete here. Otherwise what was read is just the announced size, which
    // isn't relied on; the limit is enforced on the bytes that arrive.
    if (first->type != incr)
        return std::move(first->bytes);
    // Deleting the size asked for the first step; each step is deleted to ask for the next,
    // and an empty one ends the transfer.
    base::SecretString data;
    for (;;) {
        // Each step gets a full wait of its own, so a large transfer may take longer than one wait
        // as long as it keeps moving. Our own deletes raise events on the same property, so only
        // new values count.
        Event next = wait_for(
            [&](const Event& ev) {
                if (kind(ev) != XCB_PROPERTY_NOTIFY)
                    return false;
                const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(ev.get());
                return p->window == win_ && p->atom == property && p->state == XCB_PROPERTY_NEW_VALUE;
            },
            Clock::now() + REPLY_WAIT);
        if (!next) {
            abandon();
            return std::nullopt; // stalled: no data
        }
        // The limit shrinks by what has arrived: with a limit of 1000 and 600 bytes received, this
        // step may hold 400 at most.
        std::optional<Property> chunk = read_property(win_, property, limit - data.size());
        xcb_delete_property(conn_, win_, property);
        xcb_flush(conn_);
        if (!chunk) {
            abandon(); // past the limit
            return std::nullopt;
        }
        if (chunk->bytes.empty())
            return data;
        data.append(chunk->bytes.view());
    }
}

// Changes the property name that convert looks up at its start, so the new name takes effect with
// the next conversion. After the first abandoned transfer it ends in 1, after the second in 2.
void Session::abandon() {
    // The owner of a transfer given up on still sends a step each time the property is
    // deleted, and nothing tells it to stop: later answers arrive under another name, so its
    // steps can never be read as theirs.
    receiving_ = "QUARN_SELECTION_" + std::to_string(++abandoned_);
}

// Taking a selection needs a real server time, since serve refuses requests older than it. If no
// event comes, the result is XCB_CURRENT_TIME, which is 0, and then no request counts as too old.
xcb_timestamp_t Session::server_time() {
    // Any property change carries the server's time: an empty append changes nothing else.
    const xcb_atom_t property = atom("QUARN_TIME");
    xcb_change_property(conn_, XCB_PROP_MODE_APPEND, win_, property, XCB_ATOM_STRING, 8, 0, "");
    Event e = wait_for(
        [&](const Event& ev) {
            if (kind(ev) != XCB_PROPERTY_NOTIFY)
                return false;
            const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(ev.get());
            return p->window == win_ && p->atom == property;
        },
        Clock::now() + REPLY_WAIT);
    return e ? reinterpret_cast<const xcb_property_notify_event_t*>(e.get())->time
             : xcb_timestamp_t(XCB_CURRENT_TIME);
}

// The window that owns a selection now. XCB_NONE stands for no owner and for a failed query alike.
// The reply also shows that the server has dealt with the requests we sent before it.
xcb_window_t Session::owner(xcb_atom_t selection) {
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(conn_, xcb_get_selection_owner(conn_, selection), nullptr);
    const xcb_window_t w = reply ? reply->owner : XCB_NONE;
    std::free(reply);
    return w;
}

// Ends our hold on a copy: reports the final state to whoever watches the write, then frees the
// content. An empty slot is left alone, so calling it twice reports once. Transfers under way keep
// their own share of the bytes.
void Session::finish(std::optional<Owned>& slot, service::WriteState state) {
    if (!slot)
        return;
    if (slot->write.status)
        slot->write.status->set(state);
    slot.reset();
}

// Takes ownership of a selection for new content. The older copy is let go only after the server
// confirms the new ownership, so a refused write leaves the slot as it was.
void Session::serve_write(service::Write w) {
    // Cancelled while still in the queue: the content never reaches the clipboard.
    if (w.status && w.status->cancelled.load(std::memory_order_acquire)) {
        w.status->set(service::WriteState::Cleared);
        return;
    }
    if (!connect()) {
        if (w.status)
            w.status->set(service::WriteState::Failed, "no clipboard");
        return;
    }
    const xcb_atom_t selection = selection_atom(w.selection);
    const xcb_timestamp_t time = server_time();
    xcb_set_selection_owner(conn_, win_, selection, time);
    // Setting an owner has no reply, and the server silently ignores a request whose time is out
    // of date, so the result has to be asked for.
    if (owner(selection) != win_) {
        if (w.status)
            w.status->set(service::WriteState::Failed, "the clipboard refused the content");
        return;
    }
    std::optional<Owned>& slot = owned_[w.selection == service::Selection::Primary ? 1 : 0];
    finish(slot, service::WriteState::Gone); // replaced by this newer copy
    Owned o{std::move(w), time, std::nullopt, {}, {}};
    if (o.write.expiry) {
        const auto now = Clock::now();
        const auto left = Clock::time_point::max() - now;
        // Adding a huge expiry to the current time would overflow. Such a copy gets no deadline,
        // yet it still counts as watched because its expiry is set.
        if (*o.write.expiry < left)
            o.deadline = now + std::chrono::duration_cast<Clock::duration>(*o.write.expiry);
        if (o.write.status)
            o.write.status->set(service::WriteState::OnClipboard);
    }
    slot = std::move(o);
    // A cancel may have arrived after the first check, while the server was being asked; it is
    // honoured now instead of at the deadline.
    if (slot->deadline && slot->write.status && slot->write.status->cancelled.load(std::memory_order_acquire))
        expire(slot);
}

// Takes a watched copy off the clipboard. Slots that are empty or have no expiry are left alone,
// so callers can run it over all slots without sorting them first.
void Session::expire(std::optional<Owned>& slot) {
    if (!slot || !slot->write.expiry)
        return;
    const xcb_atom_t selection = selection_atom(slot->write.selection);
    // If someone has copied since, their content must stay, so ownership is given up only when it
    // is still ours, and the watcher hears Gone instead of Cleared.
    if (conn_ && owner(selection) == win_) {
        // Giving our own acquisition time covers the gap after the check: if another owner steps
        // in with a later time, the server ignores this request.
        xcb_set_selection_owner(conn_, XCB_NONE, selection, slot->time);
        xcb_flush(conn_);
        finish(slot, service::WriteState::Cleared);
    } else {
        finish(slot, service::WriteState::Gone);
    }
}

// Collects the selection for one paste and delivers it to the window's inbox. Our own copy is
// taken from memory; otherwise the owner is asked for its target list first and then for the
// targets wanted from it.
void Session::serve_read(ReadRequest r) {
    // A read for a window that has closed ends here. The strong reference then keeps the inbox
    // alive through the waits below.
    std::shared_ptr<service::Inbox> inbox = r.to.lock();
    if (!inbox)
        return;
    clipboard::content::ClipboardContent c;
    bool own = false;
    const xcb_atom_t selection = selection_atom(r.target.selection);
    if (const Owned* o = owned_for(selection)) {
        c = o->write.content; // our own copy: no round trip through the server
        // The program's own rich copy, pills and all, pasted back while it is still ours.
        own = !o->write.expiry && c.html && c.html->view().find(PILL_MARK) != std::string_view::npos;
    } else {
        bool answered = false;
        std::optional<base::SecretString> list =
            convert(selection, atom(targets::TARGETS), 64 * 1024, answered);
        if (!answered) {
            // An owner that doesn't answer gets no second wait per target; a handler that
            // asked hears that nothing came rather than waiting for the window's life.
            fail_read(std::move(r), base::Error(base::Code::Timeout, "the clipboard's owner didn't answer"));
            return;
        }
        std::vector<std::string> offered;
        // The list is raw 32-bit atoms. An owner that answered but refused, or sent a broken
        // length, leaves the offered names empty, and `wanted` decides what to try with that.
        if (list && list->size() % 4 == 0) {
            std::vector<xcb_atom_t> atoms(list->size() / 4);
            std::memcpy(atoms.data(), list->data(), list->size());
            names_of(atoms);
            for (xcb_atom_t a : atoms)
                if (auto it = names_.find(a); it != names_.end())
                    offered.push_back(it->second);
        }
        for (const std::string& t : targets::wanted(r.target.copy_class, offered)) {
            std::optional<base::SecretString> bytes =
                convert(selection, atom(t), targets::limit(t), answered);
            // After one silence no further target is tried, but what was gathered before it is
            // still delivered.
            if (!answered)
                break;
            if (bytes)
                targets::accept(c, t, bytes->view());
        }
    }
    // The reduction runs for every read because it stands first in the test. It may empty the
    // content, in which case a plain paste ends here and a request still gets its answer.
    if (!reduce(c, r.target.copy_class) && !r.target.request)
        return; // nothing for this paste; a handler hears that there is nothing
    // The reduction may have removed the HTML that carried the pills, and without it the copy no
    // longer counts as our own. The flag lives in a local because the content is moved from before
    // it is set.
    own = own && c.html;
    c = std::move(c).untrusted();
    c.own_copy = own;
    inbox->deliver({std::move(r.target), std::move(c), std::nullopt});
}

// Delivers an error in place of content to a handler that asked for the read, if its window still
// exists.
void Session::fail_read(ReadRequest r, base::Error why) {
    if (!r.target.request)
        return; // a paste that got nothing pastes nothing
    if (std::shared_ptr<service::Inbox> inbox = r.to.lock())
        inbox->deliver({std::move(r.target), {}, std::move(why)});
}

// The earliest time at which run must wake by itself; none lets it sleep until an event or a
// request comes. With a watched copy due in 10 s the answer is 250 ms from now, and with a
// transfer that times out in 100 ms it is those 100 ms.
std::optional<Clock::time_point> Session::next_deadline() const {
    std::optional<Clock::time_point> at;
    auto take = [&](Clock::time_point t) {
        if (!at || t < *at)
            at = t;
    };
    for (const auto& slot : owned_)
        if (slot && slot->write.expiry) {
            // A watched secret is checked at least every 250 ms, so a replaced one is noticed early.
            take(Clock::now() + std::chrono::milliseconds(250));
            if (slot->deadline)
                take(*slot->deadline);
        }
    for (const Outgoing& o : outgoing_)
        take(o.deadline);
    return at;
}

// Does the work that next_deadline wakes the loop for. The loop handles waiting events first, so a
// step the requestor has already asked for renews its deadline before this looks at it.
void Session::check_deadlines() {
    const auto now = Clock::now();
    for (auto& slot : owned_)
        if (slot && slot->deadline && *slot->deadline <= now)
            expire(slot);
    // A requestor that stopped taking steps gets no more.
    std::erase_if(outgoing_, [&](const Outgoing& o) { return o.deadline <= now; });
}

// Asks the desktop's clipboard manager to keep the clipboard's content after we exit. Slot 0 must
// hold a copy. The wait also serves the manager's requests, so it has to last until the manager
// reports back or the deadline passes; returning sooner would leave the manager without an owner
// to read from.
void Session::save_to_manager(Clock::time_point deadline) {
    const xcb_atom_t manager = atom("CLIPBOARD_MANAGER");
    if (owner(manager) == XCB_NONE)
        return;
    const xcb_atom_t save = atom("SAVE_TARGETS");
    xcb_convert_selection(conn_, win_, manager, save, atom("QUARN_SAVE"), owned_[0]->time);
    // The manager reads every target now, through the same requests any paste makes.
    wait_for(
        [&](const Event& ev) {
            if (kind(ev) != XCB_SELECTION_NOTIFY)
                return false;
            const auto* n = reinterpret_cast<const xcb_selection_notify_event_t*>(ev.get());
            return n->requestor == win_ && n->selection == manager;
        },
        deadline);
}

// Announces drag and drop on a window and sends its messages to our own window.
void Session::mark_aware(xcb_window_t w) {
    const std::uint32_t version = XDND_VERSION;
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, atom("XdndAware"), XCB_ATOM_ATOM, 32, 1, &version);
    // The protocol asks a proxy window to name itself as its proxy, so a source can tell a live
    // proxy from a stale id. That is why connect marks win_ as well.
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, atom("XdndProxy"), XCB_ATOM_WINDOW, 32, 1, &win_);
}

// Ties a window to the inbox that hears its drags; asking again for the same window replaces the
// inbox.
void Session::serve_drops(const DropsRequest& r) {
    const auto w = xcb_window_t(r.window);
    drop_windows_[w] = r.to;
    // Sources that follow the proxy send every message to this thread's window, naming the
    // window under the pointer in each.
    mark_aware(w);
    xcb_flush(conn_);
}

void Session::send_client(xcb_window_t to, xcb_atom_t type, const std::array<std::uint32_t, 5>& data,
                          xcb_window_t about) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    // The window named in a message can differ from the one it is sent to, as it does with a
    // proxy. Without `about` they are the same.
    m.window = about != XCB_NONE ? about : to;
    m.type = type;
    std::memcpy(m.data.data32, data.data(), sizeof m.data.data32);
    // A client message fills the 32 bytes that XCB copies, so it needs no padded buffer like the
    // one in serve.
    xcb_send_event(conn_, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
    xcb_flush(conn_);
}

// Sorts the drag and drop messages by type. Apart from an enter, a message counts only if its
// source, in the first word, is the one of the drag under way.
void Session::client_message(const xcb_client_message_event_t& m) {
    if (m.format != 32)
        return;
    std::array<std::uint32_t, 5> d;
    std::memcpy(d.data(), m.data.data32, sizeof m.data.data32);
    if (m.type == atom("XdndEnter")) {
        drag_enter(m.window, d);
    } else if (m.type == atom("XdndPosition")) {
        if (drag_ && drag_->source == d[0]) {
            // An enter may still be reading from the source, since its waits handle events such as
            // this one. Just the latest position is kept, and drag_enter replays it when it is
            // done.
            if (drag_->ready)
                drag_position(d);
            else
                drag_->waiting = d;
        }
    } else if (m.type == atom("XdndLeave")) {
        if (drag_ && drag_->source == d[0])
            drag_end(false);
    } else if (m.type == atom("XdndDrop")) {
        if (drag_ && drag_->source == d[0])
            drag_end(true);
    }
}

// Starts a drag over one of our windows: gathers the offered types, reads any file list and works
// out the names to show while hovering. Positions that come in meanwhile are held back until
// `ready`.
void Session::drag_enter(xcb_window_t target, const std::array<std::uint32_t, 5>& d) {
    if (drag_)
        drag_end(false); // a source that never left
    auto it = drop_windows_.find(target);
    // The top byte of the second word is the source's protocol version: 0x05000001 is version 5,
    // with the lowest bit set.
    if (it == drop_windows_.end() || (d[1] >> 24) < 3)
        return; // not one of ours, or a protocol older than the one spoken here
    drag_ = Drag();
    drag_->source = d[0];
    drag_->target = target;
    drag_->inbox = it->second;
    // The lowest bit says that the source has more than three types and lists them in a property
    // on its window. Otherwise they are in the last three words, with unused ones left at none.
    if (d[1] & 1) {
        if (auto list = read_property(d[0], atom("XdndTypeList"), 64 * 1024); list && list->format == 32) {
            drag_->types.resize(list->bytes.size() / 4);
            std::memcpy(drag_->types.data(), list->bytes.data(), drag_->types.size() * 4);
        }
    } else {
        for (int i = 2; i < 5; ++i)
            if (d[i] != XCB_NONE)
                drag_->types.push_back(d[i]);
    }
    names_of(drag_->types);
    for (xcb_atom_t t : drag_->types)
        if (auto it = names_.find(t); it != names_.end())
            drag_->type_names.push_back(it->second);
    // The files are read now, so the window hears them with the enter.
    const xcb_atom_t uri_list = atom(targets::URI_LIST);
    // Kept aside because the conversion below handles other events, which can end this drag or
    // start another before it returns.
    const xcb_window_t source = drag_->source;
    if (std::find(drag_->types.begin(), drag_->types.end(), uri_list) != drag_->types.end()) {
        bool answered = false;
        std::optional<base::SecretString> list =
            convert(atom("XdndSelection"), uri_list, targets::MAX_URI_LIST_BYTES, answered);
        if (!drag_ || drag_->source != source)
            return; // the source left while we read
        if (list)
            drag_->paths = clipboard::collect_file_urls(list->view());
    }
    namespace items = clipboard::drop_items;
    drag_->plan = items::plan(!drag_->paths.empty(), drag_->type_names);
    if (drag_->plan.kind == items::Kind::Promise)
        if (auto name = read_property(source, atom(items::DIRECT_SAVE), 4096))
            drag_->proposed = std::string(name->bytes.view());
    if (drag_->plan.kind == items::Kind::Files)
        drag_->names = drag_->paths;
    else if (drag_->plan.kind != items::Kind::Nothing)
        drag_->names = {items::hover_name(drag_->plan, drag_->proposed)};
    // Set before the replay, and the stored position is taken out as it is used, so it can't be
    // handled twice.
    drag_->ready = true;
    if (auto waiting = std::exchange(drag_->waiting, std::nullopt))
        drag_position(*waiting);
}

// Picks the action to offer the source. Copy wins wherever the source allows it, private is
// accepted when asked for by name, and anything else gives none, which drag_position treats as a
// refusal.
xcb_atom_t Session::choose_action(xcb_atom_t asked) {
    const xcb_atom_t copy = atom("XdndActionCopy"), private_action = atom("XdndActionPrivate");
    if (asked == copy)
        return copy;
    // A source that asks for another action may still allow a copy among its actions.
    if (auto list = read_property(drag_->source, atom("XdndActionList"), 4096); list && list->format == 32) {
        std::vector<xcb_atom_t> actions(list->bytes.size() / 4);
        std::memcpy(actions.data(), list->bytes.data(), actions.size() * 4);
        if (std::find(actions.begin(), actions.end(), copy) != actions.end())
            return copy;
    }
    return asked == private_action ? private_action : xcb_atom_t(XCB_NONE);
}

// Answers one position message and tells the window what it means: Enter with the names the first
// time, Move after that, and Exit when the drag stops being acceptable. `entered` records what the
// window was last told, so a drag that becomes acceptable again starts with a fresh Enter.
void Session::drag_position(const std::array<std::uint32_t, 5>& d) {
    Drag& g = *drag_;
    // Both screen coordinates share one word: 0x00640032 is x 100, y 50. The signed 16-bit casts
    // keep negative positions, so 0xffff becomes -1.
    const auto root_x = std::int16_t(d[2] >> 16), root_y = std::int16_t(d[2] & 0xffff);
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        conn_, xcb_translate_coordinates(conn_, root_, g.target, root_x, root_y), nullptr);
    // If the translation fails, the last known position stays.
    if (at) {
        g.x = float(at->dst_x);
        g.y = float(at->dst_y);
    }
    std::free(at);
    // With nothing to drop, the source's actions aren't looked up. Otherwise the choice is made
    // anew for each position, as the source may ask for a different action during the drag.
    g.action = g.names.empty() ? xcb_atom_t(XCB_NONE) : choose_action(d[4]);
    auto inbox = g.inbox.lock();
    if (g.action != XCB_NONE && inbox) {
        inbox->deliver(
            service::DropEvent{g.entered ? service::DropEvent::Kind::Move : service::DropEvent::Kind::Enter,
                               g.entered ? std::vector<std::string>{} : g.names, g.x, g.y});
        g.entered = true;
    } else if (g.entered) {
        if (inbox)
            inbox->deliver(service::DropEvent{service::DropEvent::Kind::Exit, {}, g.x, g.y});
        g.entered = false;
    }
    // Bit 1: send every position, the window may take drops in some places only.
    send_client(g.source, atom("XdndStatus"), {g.target, g.action != XCB_NONE ? 3u : 2u, 0, 0, g.action});
}

// Ends the drag under way, by a drop or by leaving; `drag_` must be set. The window gets a Drop or
// an Exit if it had been told of an Enter, and nothing otherwise.
void Session::drag_end(bool dropped) {
    // Moved out first, so that a message handled before this returns finds no drag, or starts a
    // new one, without disturbing this one.
    Drag g = std::move(*drag_);
    drag_.reset();
    auto inbox = g.inbox.lock();
    bool taken = dropped && g.entered && g.action != XCB_NONE && inbox;
    // Data and promised files become files now; a drop that leaves none is no drop.
    std::vector<std::string> paths = taken ? drop_paths(g) : std::vector<std::string>{};
    taken = taken && !paths.empty();
    if (taken)
        inbox->deliver(service::DropEvent{service::DropEvent::Kind::Drop, std::move(paths), g.x, g.y});
    else if (g.entered && inbox)
        inbox->deliver(service::DropEvent{service::DropEvent::Kind::Exit, {}, g.x, g.y});
    // A source that dropped waits to hear that it may let go of its data, also when the drop was
    // refused; one that merely left expects nothing.
    if (dropped)
        send_client(g.source, atom("XdndFinished"),
                    {g.target, taken ? 1u : 0u, taken ? g.action : xcb_atom_t(XCB_NONE), 0, 0});
}

// The worker thread's loop: handle X events, check deadlines, take the queued requests, then sleep
// until the connection, the wake descriptor or a deadline calls. The connection is made when a
// request first needs it, so until then the loop waits on requests alone.
void Session::run() {
    bool stopping = false;
    while (!stopping) {
        if (conn_) {
            while (Event e{xcb_poll_for_event(conn_)})
                handle(e);
            // Clears the failed connection away. The loop goes on, and the next request that needs
            // one connects again.
            if (xcb_connection_has_error(conn_))
                disconnect();
        }
        if (conn_)
            check_deadlines();
        std::deque<Request> requests;
        {
            // The lock is held just for the swap, so other threads can post while the requests are
            // served, which may take several timeouts.
            std::lock_guard lock(shared_->mutex);
            requests.swap(shared_->queue);
        }
        for (Request& r : requests) {
            // Requests queued behind a stop are dropped.
            if (stopping)
                break;
            if (std::holds_alternative<StopRequest>(r)) {
                stopping = true;
            } else if (auto* w = std::get_if<service::Write>(&r)) {
                serve_write(std::move(*w));
            } else if (auto* read = std::get_if<ReadRequest>(&r)) {
                if (connect())
                    serve_read(std::move(*read));
                else
                    fail_read(std::move(*read), base::Error(base::Code::Io, "no clipboard"));
            } else if (auto* drops = std::get_if<DropsRequest>(&r)) {
                if (connect())
                    serve_drops(*drops);
            } else if (auto* out = std::get_if<DragOutRequest>(&r)) {
                serve_drag_out(std::move(*out));
            } else if (conn_) {
                for (auto& slot : owned_)
                    expire(slot); // a clear: only a watched secret has an expiry
            }
        }
        if (stopping)
            break;
        if (conn_)
            xcb_flush(conn_);
        int timeout = -1;
        // Rounded up so the loop doesn't wake just before the deadline and spin. A deadline
        // already past gives 0, and a distant one is cut to a minute, after which it is worked out
        // again.
        if (auto at = next_deadline())
            timeout = int(std::clamp<long long>(
                std::chrono::ceil<std::chrono::milliseconds>(*at - Clock::now()).count(), 0, 60'000));
        pollfd fds[2] = {{shared_->wake.get(), POLLIN, 0},
                         {conn_ ? xcb_get_file_descriptor(conn_) : -1, POLLIN, 0}};
        if (::poll(fds, conn_ ? 2 : 1, timeout) > 0 && (fds[0].revents & POLLIN)) {
            // Reading resets the counter; left unread, it would make each later poll return at
            // once. Several posts may add up to one wake, which is enough because the loop takes
            // the whole queue.
            std::uint64_t count;
            (void)!::read(shared_->wake.get(), &count, sizeof count);
        }
    }
    // From here on the worker is stopping. Without a connection nothing is owned, so there is
    // nothing to clear or hand over.
    if (!conn_)
        return;
    const auto deadline = Clock::now() + SAVE_SHARE;
    for (auto& slot : owned_)
        expire(slot); // a secret never outlives the program
    // Watched copies are gone by now, so the manager can't be given one. A concealed copy without
    // an expiry is held back here as well.
    if (owned_[0] && !owned_[0]->write.concealed)
        save_to_manager(deadline);
    xcb_flush(conn_);
}

} // namespace selection_detail

using selection_detail::Session;

// Makes the shared state but no thread; the first write, read, drop window or drag starts that.
SelectionWorker::SelectionWorker() : shared_(std::make_shared<Shared>()) {}

SelectionWorker::~SelectionWorker() { stop(); }

// Starts the thread once, and later calls return at the first test. `started` stays set after
// stop, so a stopped worker is not started again.
void SelectionWorker::start() {
    std::lock_guard lock(shared_->mutex);
    if (shared_->started)
        return;
    KESTRIN_ASSERT(shared_->wake.valid(), "clipboard worker: no eventfd");
    shared_->started = true;
    try {
        // The thread captures its own share of the state and not `this`, so it can outlive the
        // worker when stop has to detach it.
        shared_->thread = std::thread([shared = shared_] {
            pthread_setname_np(pthread_self(), "quarn-clipboard");
            {
                // The inner scope destroys the session, and with it the thread's X work, before
                // `done` is announced.
                Session session(shared);
                session.run();
            }
            std::lock_guard done_lock(shared->mutex);
            shared->done = true;
            shared->done_cv.notify_all();
        });
    } catch (const std::system_error& e) {
        const std::string why = std::string("clipboard worker: ") + e.what();
        KESTRIN_FAIL(why.c_str());
    }
}

void SelectionWorker::write(service::Write write) {
    start();
    shared_->post(std::move(write));
}

// The answer comes later through the inbox, delivered from the worker's thread. The weak reference
// keeps a pending read from holding a closed window's inbox alive.
void SelectionWorker::read(service::ReadTarget target, std::weak_ptr<service::Inbox> to) {
    start();
    shared_->post(Shared::ReadRequest{std::move(target), std::move(to)});
}

void SelectionWorker::accept_drops(std::uint64_t window, std::weak_ptr<service::Inbox> to) {
    start();
    shared_->post(Shared::DropsRequest{window, std::move(to)});
}

void SelectionWorker::drag_out(service::DragOut out, service::DragOutDone done) {
    // The window holds the pointer while its button is down; it lets go so this thread can
    // take it.
    if (release_pointer_)
        release_pointer_();
    start();
    shared_->post(Shared::DragOutRequest{std::move(out), std::move(done)});
}

// Asks for watched copies to be taken off the clipboard; ordinary copies stay. It never starts the
// thread, since a worker that hasn't run owns nothing.
void SelectionWorker::clear() {
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->started)
            return; // nothing can be watched
    }
    shared_->post(Shared::ClearRequest{});
}

// Asks the thread to finish and waits for it up to `budget`. A later call finds no joinable thread
// and returns, so the destructor may follow an explicit stop.
void SelectionWorker::stop(std::chrono::milliseconds budget) {
    std::unique_lock lock(shared_->mutex);
    if (!shared_->started || !shared_->thread.joinable())
        return;
    lock.unlock();
    shared_->post(Shared::StopRequest{});
    lock.lock();
    // The predicate also covers a thread that finished before the wait began, whose notification
    // would otherwise be missed.
    const bool done = shared_->done_cv.wait_for(lock, budget, [&] { return shared_->done; });
    // Moved out under the lock, so that another call sees the thread as already dealt with.
    std::thread thread = std::move(shared_->thread);
    lock.unlock();
    // Once `done` is set the thread has just its last few instructions left, so the join is brief.
    // Without it a join could block far beyond the budget.
    if (done)
        thread.join();
    else
        thread.detach(); // it holds its own share of the state and ends on its own
}

} // namespace quarn::platform::x11
