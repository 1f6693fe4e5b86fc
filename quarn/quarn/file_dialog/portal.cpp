/*
 * Asks the desktop portal over D-Bus for a file dialog and holds the outcome until the window
 * takes it. `start` posts its work to the bus thread, which subscribes to the request's Response
 * signal and then sends the call. `on_reply` deals with a refusal or a changed request path, and
 * `on_response` turns the signal into an outcome. `finish` publishes that under the mutex and
 * wakes the window, unless `stop` came first. The dialog and the posted work share ownership of
 * the state, while the callbacks borrow it.
 */
#include "quarn/quarn/file_dialog/portal.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include <systemd/sd-bus.h>

#include "quarn/quarn/clipboard/file_urls.hpp"
#include "quarn/quarn/portal/bus.hpp"
#include "quarn/quarn/portal/message.hpp"

namespace quarn::file_dialog {

namespace {

constexpr const char* CHOOSER = "org.freedesktop.portal.FileChooser";
constexpr const char* REQUEST = "org.freedesktop.portal.Request";

// Each filter as (name, [(0, "*.ext")]); a filter left without a pattern is dropped, since
// the portal would show it as matching nothing.
std::vector<std::pair<std::string, std::vector<std::string>>> portal_filters(const Pending& dialog) {
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (const Filter& f : dialog.filters) {
        // The extensions "png" and "" give just "*.png".
        std::vector<std::string> globs;
        for (const std::string& e : f.extensions)
            if (!e.empty())
                globs.push_back("*." + e);
        if (!globs.empty())
            out.emplace_back(f.name, std::move(globs));
    }
    return out;
}

// One option of the call's a{sv}: `append` writes the value inside its variant.
template <class F>
int option(sd_bus_message* m, const char* key, const char* type, F append) {
    // An entry is a key and a variant, closed in reverse order. Each step runs only while the ones
    // before it succeeded, so the first error code is what comes back. `type` must match what
    // `append` writes.
    int r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0)
        r = sd_bus_message_append(m, "s", key);
    if (r >= 0)
        r = sd_bus_message_open_container(m, 'v', type);
    if (r >= 0)
        r = append();
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    return r;
}

int append_options(sd_bus_message* m, const Pending& dialog, const std::string& token) {
    // All options go into one dictionary, which is opened and closed even if few apply. As in
    // `option`, the first failure skips the rest.
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    const auto ok = [&r] { return r >= 0; };
    if (ok())
        r = option(m, "handle_token", "s", [&] { return sd_bus_message_append(m, "s", token.c_str()); });
    if (ok())
        r = option(m, "modal", "b", [&] { return sd_bus_message_append(m, "b", 1); });
    // `SaveFile` has no such option; for opening, one file or folder is asked for.
    if (ok() && dialog.kind != Kind::Save)
        r = option(m, "multiple", "b", [&] { return sd_bus_message_append(m, "b", 0); });
    if (ok() && dialog.kind == Kind::Folder)
        r = option(m, "directory", "b", [&] { return sd_bus_message_append(m, "b", 1); });
    const auto filters = portal_filters(dialog);
    if (ok() && dialog.kind != Kind::Folder && !filters.empty())
        r = option(m, "filters", "a(sa(us))", [&] {
            // An array of structs, each a name with its array of patterns; the 0 marks a pattern
            // as a glob rather than a MIME type. Images with png and jpg travel as ("Images", [(0,
            // "*.png"), (0, "*.jpg")]).
            int q = sd_bus_message_open_container(m, 'a', "(sa(us))");
            for (const auto& [name, globs] : filters) {
                if (q >= 0)
                    q = sd_bus_message_open_container(m, 'r', "sa(us)");
                if (q >= 0)
                    q = sd_bus_message_append(m, "s", name.c_str());
                if (q >= 0)
                    q = sd_bus_message_open_container(m, 'a', "(us)");
                for (const std::string& g : globs)
                    if (q >= 0)
                        q = sd_bus_message_append(m, "(us)", 0u, g.c_str());
                if (q >= 0)
                    q = sd_bus_message_close_container(m);
                if (q >= 0)
                    q = sd_bus_message_close_container(m);
            }
            if (q >= 0)
                q = sd_bus_message_close_container(m);
            return q;
        });
    if (ok() && dialog.kind == Kind::Save && dialog.file_name)
        r = option(m, "current_name", "s",
                   [&] { return sd_bus_message_append(m, "s", dialog.file_name->c_str()); });
    // An empty directory is the dialog's own default. The folder travels as bytes with their
    // terminating zero: paths needn't be UTF-8.
    if (ok() && dialog.directory && !dialog.directory->empty())
        r = option(m, "current_folder", "ay", [&] {
            // The size plus one takes in the terminating zero: "/tmp" travels as five bytes.
            return sd_bus_message_append_array(m, 'y', dialog.directory->c_str(),
                                               dialog.directory->size() + 1);
        });
    if (ok())
        r = sd_bus_message_close_container(m);
    return r;
}

// Counted for the whole process, so no two dialogs on the same connection share a request path.
std::atomic<std::uint64_t> next_token{1};

} // namespace

// Names the parent window in the portal's form, in hexadecimal without a prefix: 0x2a00007 gives
// "x11:2a00007". No window, or window 0, gives an empty string, which means no parent. The longest
// result, four characters and sixteen digits, fits the buffer.
std::string x11_parent(std::optional<std::uint64_t> window) {
    if (!window || *window == 0)
        return {};
    char buf[32];
    std::snprintf(buf, sizeof buf, "x11:%llx", static_cast<unsigned long long>(*window));
    return buf;
}

// The mutex guards `outcome` and `stopped`, which both threads use. `wake` is set before any work
// is posted and is only called after that. The fields further down need no lock because they are
// touched on the bus thread alone.
struct PortalDialog::State {
    std::mutex mutex;
    std::optional<PortalOutcome> outcome;
    bool stopped = false;
    std::function<void()> wake;
    // The bus thread's own.
    portal::Slot call;
    portal::Slot response;
    std::string request_path;
    bool asked = false;    // the portal was called
    bool finished = false; // an outcome was reached

    bool stopped_now() {
        const std::lock_guard lock(mutex);
        return stopped;
    }
    // Ends the dialog on the bus thread. Both slots go first, even for a stopped dialog, so that
    // no later reply or signal reaches the callbacks.
    void finish(PortalOutcome o) {
        finished = true;
        call.reset();
        response.reset();
        // `wake` runs with this mutex held, so it mustn't call `take` or `stop` on the same
        // dialog; either would lock it again.
        const std::lock_guard lock(mutex);
        if (stopped)
            return;
        outcome = std::move(o);
        // Under the lock: once `stop` returned, the window's wake isn't called any more.
        if (wake)
            wake();
    }
};

namespace {

using State = PortalDialog::State;

int on_response(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* s = static_cast<State*>(userdata);
    // The signal's code is 0 for a choice, 1 when the user cancelled and 2 for any other end;
    // starting at 2 keeps an unread code from passing as a choice.
    std::uint32_t code = 2;
    if (sd_bus_message_read(m, "u", &code) < 0) {
        s->finish({PortalOutcome::Kind::Failed, {}, "the file dialog's answer couldn't be read"});
        return 0;
    }
    if (code == 1) {
        s->finish({PortalOutcome::Kind::Cancelled, {}, {}});
        return 0;
    }
    if (code != 0) {
        s->finish({PortalOutcome::Kind::Failed, {}, "the desktop's file dialog ended with an error"});
        return 0;
    }
    std::optional<std::string> first;
    if (sd_bus_message_enter_container(m, 'a', "{sv}") > 0) {
        // Entries with other keys are skipped and left whole, so each pass begins at the next
        // entry. Entering returns 0 at the end of the array, which ends the loop.
        while (!first && sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* key = nullptr;
            if (sd_bus_message_read(m, "s", &key) < 0)
                break;
            if (std::string_view(key) == "uris" && sd_bus_message_enter_container(m, 'v', "as") > 0) {
                const char* uri = nullptr;
                if (sd_bus_message_enter_container(m, 'a', "s") > 0) {
                    // `uri` points into the message, so the link is copied into `first`.
                    if (sd_bus_message_read(m, "s", &uri) > 0)
                        first = uri;
                }
                break; // only the first link is wanted; the rest of the message is left unread
            }
            (void)sd_bus_message_skip(m, "v");
            (void)sd_bus_message_exit_container(m);
        }
    }
    // A successful code without any link counts as cancelled, since there is nothing to open.
    if (!first) {
        s->finish({PortalOutcome::Kind::Cancelled, {}, {}});
        return 0;
    }
    // The portal answers with a link, the window wants a path; a link that yields none is a
    // failure and is quoted in its text.
    if (std::optional<std::string> path = clipboard::file_path(*first))
        s->finish({PortalOutcome::Kind::Chosen, std::move(*path), {}});
    else
        s->finish({PortalOutcome::Kind::Failed, {}, "the chosen file isn't on this computer: " + *first});
    return 0;
}

// Subscribes to Response on one request path and remembers that path for `stop` to close. The new
// slot replaces the old, so moving to another path ends listening on the first. `s` is passed as a
// plain pointer, which works because the state itself holds the slot.
bool listen(sd_bus* b, State* s, const std::string& path) {
    sd_bus_slot* slot = nullptr;
    if (sd_bus_match_signal_async(b, &slot, nullptr, path.c_str(), REQUEST, "Response", on_response, nullptr,
                                  s) < 0)
        return false;
    s->response.reset(slot);
    s->request_path = path;
    return true;
}

int on_reply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* s = static_cast<State*>(userdata);
    s->call.reset();
    // A missing portal is told apart from a refusal, so the caller can react to each differently.
    if (const sd_bus_error* e = sd_bus_message_get_error(m)) {
        if (portal::no_portal(e))
            s->finish({PortalOutcome::Kind::NoPortal, {}, {}});
        else
            s->finish({PortalOutcome::Kind::Failed,
                       {},
                       std::string("the desktop portal refused the file dialog: ") +
                           (e->message ? e->message : e->name)});
        return 0;
    }
    // The reply names the request's path. Usually that is the one already listened on. If the
    // answer has come before this reply, the dialog is finished and mustn't start listening again.
    const char* handle = nullptr;
    // Portals older than handle tokens choose the request's path themselves.
    if (sd_bus_message_read(m, "o", &handle) > 0 && s->request_path != handle && !s->finished)
        if (!listen(sd_bus_message_get_bus(m), s, handle))
            s->finish({PortalOutcome::Kind::Failed, {}, "the file dialog's answer can't be heard"});
    return 0;
}

} // namespace

std::unique_ptr<PortalDialog> PortalDialog::start(portal::Bus& bus, const Pending& dialog, std::string parent,
                                                  std::function<void()> wake) {
    auto state = std::make_shared<State>();
    state->wake = std::move(wake);
    // The work runs later on the bus thread, so it holds copies of the dialog and parent, and a
    // share of the state.
    bus.post([state, dialog, parent = std::move(parent)](sd_bus* b) {
        if (!b) {
            state->finish({PortalOutcome::Kind::NoPortal, {}, {}});
            return;
        }
        // `stop` may have come before this work had its turn; then nothing is asked.
        if (state->stopped_now())
            return;
        const char* unique = nullptr;
        if (sd_bus_get_unique_name(b, &unique) < 0) {
            state->finish({PortalOutcome::Kind::NoPortal, {}, {}});
            return;
        }
        // The token makes the request's path known in advance: the connection ":1.42" with token
        // "quarn1" gets a path ending in "/request/1_42/quarn1".
        const std::string token = "quarn" + std::to_string(next_token.fetch_add(1));
        // Listening before the call: the answer may come before the call's reply does.
        if (!listen(b, state.get(),
                    std::string(portal::PORTAL_PATH) + "/request/" + portal::sender_path_part(unique) + "/" +
                        token)) {
            state->finish({PortalOutcome::Kind::Failed, {}, "the file dialog's answer can't be heard"});
            return;
        }
        sd_bus_message* raw = nullptr;
        int r = sd_bus_message_new_method_call(b, &raw, portal::PORTAL_NAME, portal::PORTAL_PATH, CHOOSER,
                                               dialog.kind == Kind::Save ? "SaveFile" : "OpenFile");
        // Owns the message from here on, so each return below releases it.
        portal::Message call(raw);
        if (r >= 0)
            r = sd_bus_message_append(raw, "ss", parent.c_str(), dialog.title.c_str());
        if (r >= 0)
            r = append_options(raw, dialog, token);
        sd_bus_slot* slot = nullptr;
        // The reply can't arrive before the slot is stored below, because this work occupies the
        // bus thread.
        if (r >= 0)
            r = sd_bus_call_async(b, &slot, raw, on_reply, state.get(), 0);
        if (r < 0) {
            state->finish({PortalOutcome::Kind::Failed, {}, "the file dialog couldn't be asked for"});
            return;
        }
        state->call.reset(slot);
        // Set only once the call was sent, so `stop` doesn't close a request that was never made.
        state->asked = true;
    });
    return std::unique_ptr<PortalDialog>(new PortalDialog(bus, std::move(state)));
}

PortalDialog::~PortalDialog() { stop(); }

std::optional<PortalOutcome> PortalDialog::take() {
    const std::lock_guard lock(state_->mutex);
    // Leaves nothing behind, so an outcome is given once.
    return std::exchange(state_->outcome, std::nullopt);
}

void PortalDialog::stop() {
    {
        const std::lock_guard lock(state_->mutex);
        if (state_->stopped)
            return;
        state_->stopped = true;
        state_->outcome.reset();
    }
    // The slots belong to the bus thread, so they are dropped there. The work holds its own share
    // of the state, which keeps the callbacks' pointer valid after the dialog is destroyed.
    bus_.post([state = state_](sd_bus* b) {
        // A dialog still up is closed; the portal then sends no answer for it.
        if (b && state->asked && !state->finished && !state->request_path.empty())
            (void)sd_bus_call_method_async(b, nullptr, portal::PORTAL_NAME, state->request_path.c_str(),
                                           REQUEST, "Close", nullptr, nullptr, "");
        // Set even though no outcome was reached, so that nothing afterwards treats the dialog as
        // still open.
        state->finished = true;
        state->call.reset();
        state->response.reset();
    });
}

} // namespace quarn::file_dialog
