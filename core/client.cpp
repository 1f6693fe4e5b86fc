/*
 * Carries typed requests to a core over a Unix socket, one JSON text per line, and brings the
 * replies back. The typed methods go through the `client::call` template, which turns records into
 * JSON and back around `Client::call`, the one place that writes a request and waits for its
 * answer. Calls share one counter, reader and line buffer without a lock, so two calls on the same
 * `Client` must not overlap. Change events use a connection of their own, whose descriptor
 * `Client::events` moves into an `Events`.
 */
#include "core/client.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>

#include "base/os_error.hpp"
#include "core/base.hpp"
#include "core/client_call.hpp"
#include "core/ipc/socket.hpp"
#include "core/json/decode.hpp"
#include "core/json/read.hpp"
#include "core/json/write.hpp"
#include "core/model/records_json.hpp"
#include "core/protocol_json.hpp"

namespace kestrin_core::client {

namespace fs = std::filesystem;
using ipc::LineReader;

namespace {

constexpr const char* SOCKET_NAME = "core.sock";

// Has the same code as a failed connect, so a caller handles a core that went away like one that
// was never there.
Error lost(std::string_view text) {
    return Error::new_with(Code::CoreUnavailable, "lost the core: " + std::string(text));
}

} // namespace

Result<fs::path> absolute_path(const fs::path& path) {
    if (path.empty())
        return Error::io("cannot make an empty path absolute");
    // Stays empty for an absolute path, which therefore works even when the working directory
    // can't be read.
    fs::path base;
    if (path.is_relative()) {
        std::error_code ec;
        base = fs::current_path(ec);
        if (ec)
            return Error::io(base::os_error_text(ec.value()));
    }
    fs::path out = path.is_absolute() ? fs::path("/") : base;
    // From `/home/u`, `./a/../b/` becomes `/home/u/a/../b`: the dot and the empty part after the
    // last slash go. `..` stays, because if `a` is a symbolic link, removing `a/..` would name
    // another place.
    for (const auto& part : path.relative_path())
        if (part != "." && !part.empty())
            out /= part;
    return out;
}

Result<fs::path> import_path(const fs::path& path) {
    auto absolute = TRY(absolute_path(path));
    // The absolute form is checked, so a plain name inside a folder whose own name isn't UTF-8 is
    // refused too.
    if (!utf8::is_valid(absolute.native()))
        return Error::invalid_params(
            "can't import " + utf8::repaired(absolute.native()) +
            ": its path isn't valid UTF-8; rename the file or the folder that holds it");
    return absolute;
}

// The reader gets only the descriptor's number while `fd_` owns it. `fd_` is declared first, so it
// is set before the reader is built and closed after the reader is destroyed.
Events::Events(Fd fd) : fd_(std::move(fd)), reader_(std::make_unique<LineReader>(fd_.get())) {}
// Defaulted here and not in the header, where `LineReader` is only declared: destroying the
// `unique_ptr` needs the complete type.
Events::Events(Events&&) noexcept = default;
Events& Events::operator=(Events&&) noexcept = default;
Events::~Events() = default;

bool Events::next() {
    while (!ended_) {
        auto got = reader_->next(line_);
        // A read error, the end of the stream and bytes that aren't UTF-8 all end the events for
        // good, and `ended_` keeps later calls from reading again.
        if (!got || *got != LineReader::Got::Line || !utf8::is_valid(line_)) {
            ended_ = true;
            break;
        }
        // A line that isn't JSON, or holds anything but a `changed` event, is skipped and the wait
        // goes on.
        auto value = json::parse(line_);
        if (!value)
            continue;
        auto event = value->find("event");
        if (event && event->as_string() && *event->as_string() == "changed")
            return true;
    }
    return false;
}

Client::Client(fs::path home, Fd fd)
    : home_(std::move(home)), fd_(std::move(fd)), reader_(std::make_unique<LineReader>(fd_.get())) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

Result<Client> Client::connect(const fs::path& home) {
    auto path = home / SOCKET_NAME;
    auto fd = ipc::connect_unix(path);
    if (!fd)
        return Error::new_with(Code::CoreUnavailable,
                               "no core at " + path.string() + ": " + fd.error().message);
    return Client(home, std::move(*fd));
}

Result<Events> Client::events() const {
    auto other = TRY(connect(home_));
    // The temporary client has read nothing yet, so dropping its reader loses no event; `Events`
    // builds a new one on the same descriptor.
    return Events(std::move(other.fd_));
}

Result<json::Value> Client::call(std::string_view method, json::Value params) {
    // Ids start at 1 and are used up even when the call fails, so a late reply can't match a newer
    // request.
    std::uint64_t id = ++counter_;
    json::Object request;
    request.insert_or_assign("id", json::Value(id));
    request.insert_or_assign("method", json::Value(method));
    request.insert_or_assign("params", std::move(params));
    std::string line = json::to_text(json::Value(std::move(request)));
    line.push_back('\n');
    // A core that refuses a request line (too long) or the whole connection (too many) says
    // why in a line with id null, the latter maybe before the request is even written: that
    // reason is the answer.
    auto sent = ipc::write_all(fd_.get(), line);
    // Reads even after a failed write, since the core's refusal may already be waiting. There is
    // no time limit here: the loop runs until an answer, the end of the stream or an unreadable
    // line.
    for (;;) {
        auto got = reader_->next(line_);
        if (!got || *got == LineReader::Got::End) {
            // The failed write came first and explains the missing reply better than the closed
            // stream does, so it is reported ahead of any read error.
            if (!sent)
                return lost(sent.error().message);
            if (!got)
                return lost(got.error().message);
            return Error(Code::CoreUnavailable, "the core closed the connection");
        }
        if (!utf8::is_valid(line_))
            return lost("stream did not contain valid UTF-8");
        auto reply = json::parse(line_);
        if (!reply)
            return Error::internal_owned(reply.error().message);
        if (reply->find("event"))
            continue; // change events on a call's connection are dropped
        auto reply_id = reply->find("id");
        // All three parts are needed: a reply with no id at all, or a null id without an error, is
        // skipped below like any stray line.
        bool refused = reply_id && reply_id->is_null() && reply->find("error");
        // With `id` at 4, a reply that carries 3 is dropped and the next line is read.
        if (!refused && (!reply_id || !reply_id->is_integer() || reply_id->as_u64() != id))
            continue; // the reply of an earlier call that gave up
        if (auto error = reply->find("error")) {
            // Only a value to decode into; if the core's error can't be read, the decoder's
            // message is returned as an internal error instead.
            Error decoded(Code::Internal, "");
            if (auto read = protocol::error_from_json(*error, decoded); !read)
                return Error::internal_owned(read.error().message);
            return decoded;
        }
        auto result = reply->find("result");
        // A reply with neither error nor result still counts as success; whether the empty value
        // fits is left to the decoding in the template.
        return result ? std::move(*result) : json::Value();
    }
}

namespace methods = protocol::methods;

// The `client::` is needed: inside the class a plain `call` finds the member function, which hides
// the template. With no params given, the template sends a default-built record.
Result<protocol::Status> Client::status() { return client::call(*this, methods::STATUS); }

Result<void> Client::open_app() {
    // The reply is awaited and decoded before it is dropped, so a refusal by the core still
    // reaches the caller.
    TRY(client::call(*this, methods::APP_OPEN));
    return {};
}

Result<std::vector<model::DeckSummary>> Client::decks() { return client::call(*this, methods::DECKS_LIST); }

Result<model::Deck> Client::create_deck(std::string_view name, const std::optional<std::string>& parent_id) {
    return client::call(*this, methods::DECKS_CREATE, protocol::NewDeck{std::string(name), parent_id});
}

Result<std::vector<model::CardView>> Client::cards(const protocol::CardQuery& query) {
    return client::call(*this, methods::CARDS_LIST, query);
}

Result<model::CardView> Client::card(std::string_view id) {
    return client::call(*this, methods::CARDS_GET, protocol::IdParams{std::string(id)});
}

Result<model::CardHistory> Client::history(std::string_view id) {
    return client::call(*this, methods::CARDS_HISTORY, protocol::IdParams{std::string(id)});
}

Result<model::CardView> Client::create_card(const protocol::NewCard& card) {
    return client::call(*this, methods::CARDS_CREATE, card);
}

Result<model::CardView> Client::update_card(const protocol::CardUpdate& update) {
    return client::call(*this, methods::CARDS_UPDATE, update);
}

Result<void> Client::delete_card(std::string_view id) {
    TRY(client::call(*this, methods::CARDS_DELETE, protocol::IdParams{std::string(id)}));
    return {};
}

Result<protocol::NextReview> Client::next_review(const std::optional<std::string>& deck_id) {
    return client::call(*this, methods::REVIEW_NEXT, protocol::DeckFilter{deck_id});
}

Result<model::CardView> Client::answer(std::string_view card_id, bool remembered,
                                       std::optional<std::int64_t> duration_ms) {
    return client::call(*this, methods::REVIEW_ANSWER,
                        protocol::Answer{std::string(card_id), remembered, duration_ms});
}

Result<std::vector<protocol::TagSummary>> Client::tags(const std::optional<std::string>& deck_id) {
    return client::call(*this, methods::TAGS_LIST, protocol::DeckFilter{deck_id});
}

Result<protocol::Settings> Client::settings() { return client::call(*this, methods::SETTINGS_GET); }

Result<protocol::Settings> Client::update_settings(const protocol::SettingsUpdate& update) {
    return client::call(*this, methods::SETTINGS_UPDATE, update);
}

Result<protocol::Imported> Client::import_mochi(const fs::path& path,
                                                const std::optional<std::string>& parent_id) {
    auto absolute = TRY(import_path(path));
    std::error_code ec;
    // With `ec` a path that can't be examined gives false instead of throwing, so a missing file,
    // a folder and an unreadable parent all end as not found.
    if (!fs::is_regular_file(absolute, ec))
        return Error::not_found("file", absolute.string());
    // Sent in absolute form because the core may run in another working directory, where a
    // relative path would name something else.
    return client::call(*this, methods::IMPORT_MOCHI, protocol::ImportFile{absolute.native(), parent_id});
}

Result<protocol::SyncResult> Client::sync_now() { return client::call(*this, methods::SYNC_NOW); }
Result<protocol::HostStatus> Client::host_enable() { return client::call(*this, methods::HOST_ENABLE); }
Result<protocol::HostStatus> Client::host_disable() { return client::call(*this, methods::HOST_DISABLE); }
Result<protocol::HostStatus> Client::host_status() { return client::call(*this, methods::HOST_STATUS); }
Result<protocol::PairTicket> Client::host_pair() { return client::call(*this, methods::HOST_PAIR); }

Result<protocol::Device> Client::host_remove(std::string_view device) {
    return client::call(*this, methods::HOST_REMOVE, protocol::DeviceQuery{std::string(device)});
}

// Nothing in `params` is checked on this side; what the core doesn't accept comes back as its
// error.
Result<protocol::WebStatus> Client::web_enable(const protocol::WebEnable& params) {
    return client::call(*this, methods::WEB_ENABLE, params);
}
Result<protocol::WebStatus> Client::web_disable() { return client::call(*this, methods::WEB_DISABLE); }
Result<protocol::WebStatus> Client::web_status() { return client::call(*this, methods::WEB_STATUS); }

} // namespace kestrin_core::client
