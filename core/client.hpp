#pragma once
// The typed client of a running core: one connection to "core.sock" in the library's home
// folder, one blocking method per method of the contract, and a second connection that
// follows the core's change events.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base.hpp"
#include "core/json/value.hpp"
#include "core/model/records.hpp"
#include "core/protocol.hpp"

namespace kestrin_core::ipc {
class LineReader;
}

namespace kestrin_core::client {

// The change events of one connection. Each signal means the library changed, not how much.
class Events {
  public:
    Events(Events&&) noexcept;
    Events& operator=(Events&&) noexcept;
    ~Events();

    // Blocks for the next change event: true for one signal, false once the stream has ended
    // (for good: the iterator never reconnects).
    bool next();

  private:
    friend class Client;
    explicit Events(Fd fd);

    Fd fd_;
    std::unique_ptr<ipc::LineReader> reader_;
    std::string line_;
    bool ended_ = false;
};

class Client {
  public:
    // Connects to the core of `home`; `core_unavailable` when nobody listens. Sends nothing.
    static Result<Client> connect(const std::filesystem::path& home);

    Client(Client&&) noexcept;
    Client& operator=(Client&&) noexcept;
    ~Client();

    // A second connection for change events; sends nothing on either connection.
    Result<Events> events() const;

    // One request and its reply: the building block of every method below, and of the
    // command-line tool's own. `params` is sent as given.
    Result<json::Value> call(std::string_view method, json::Value params);

    Result<protocol::Status> status();
    Result<void> open_app();
    Result<std::vector<model::DeckSummary>> decks();
    Result<model::Deck> create_deck(std::string_view name, const std::optional<std::string>& parent_id);
    Result<std::vector<model::CardView>> cards(const protocol::CardQuery& query);
    Result<model::CardView> card(std::string_view id);
    Result<model::CardHistory> history(std::string_view id);
    Result<model::CardView> create_card(const protocol::NewCard& card);
    Result<model::CardView> update_card(const protocol::CardUpdate& update);
    Result<void> delete_card(std::string_view id);
    Result<protocol::NextReview> next_review(const std::optional<std::string>& deck_id);
    Result<model::CardView> answer(std::string_view card_id, bool remembered,
                                   std::optional<std::int64_t> duration_ms);
    Result<std::vector<protocol::TagSummary>> tags(const std::optional<std::string>& deck_id);
    Result<protocol::Settings> settings();
    Result<protocol::Settings> update_settings(const protocol::SettingsUpdate& update);
    // Sends the path made absolute; a path that isn't UTF-8 or is no regular file is refused
    // before sending.
    Result<protocol::Imported> import_mochi(const std::filesystem::path& path,
                                            const std::optional<std::string>& parent_id);
    Result<protocol::SyncResult> sync_now();
    Result<protocol::HostStatus> host_enable();
    Result<protocol::HostStatus> host_disable();
    Result<protocol::HostStatus> host_status();
    Result<protocol::PairTicket> host_pair();
    Result<protocol::Device> host_remove(std::string_view device);
    Result<protocol::WebStatus> web_enable(const protocol::WebEnable& params);
    Result<protocol::WebStatus> web_disable();
    Result<protocol::WebStatus> web_status();

    const std::filesystem::path& home() const { return home_; }

  private:
    Client(std::filesystem::path home, Fd fd);

    std::filesystem::path home_;
    Fd fd_;
    std::unique_ptr<ipc::LineReader> reader_;
    std::string line_;
    std::uint64_t counter_ = 0;
};

// `path` made absolute against the working directory, "." components dropped, ".." and
// symbolic links left as they are: what `import_mochi` sends.
Result<std::filesystem::path> absolute_path(const std::filesystem::path& path);
// What `import_mochi` sends for `path`: its absolute form, refused when it isn't valid UTF-8
// (the request carries it as JSON text, and a repaired name would name another file or none).
Result<std::filesystem::path> import_path(const std::filesystem::path& path);

} // namespace kestrin_core::client
