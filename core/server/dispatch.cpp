// The method table: one place where a method of the contract turns into work, for the socket
// and web access alike.

#include <algorithm>
#include <array>
#include <utility>

#include "core/import/mochi/read.hpp"
#include "core/json/decode.hpp"
#include "core/json/read.hpp"
#include "core/json/write.hpp"
#include "core/model/records_json.hpp"
#include "core/protocol_json.hpp"
#include "core/server/core.hpp"

namespace kestrin_core::server {

namespace {

// A method's params record; null reads as {}.
template <class T>
Result<T> params_as(const json::Value& params) {
    static const json::Value empty_object{json::Object{}};
    auto decoded = json::from_value<T>(params.is_null() ? empty_object : params);
    if (!decoded)
        return Error::invalid_params(decoded.error().message);
    return std::move(*decoded);
}

template <class T>
json::Value result(const T& value) {
    return json::to_value(value);
}

} // namespace

Result<json::Value> Core::dispatch(std::string_view method, const json::Value& params) {
    using Handler = Result<json::Value> (*)(Core&, const json::Value&);
    // After a change of library content: local clients and paired devices hear of it, and the
    // sync loop runs about two seconds later.
    static constexpr auto changed = [](Core& core) {
        core.announce_change();
        core.sync_soon();
    };
    struct Entry {
        std::string_view name;
        Handler run;
    };
    static constexpr Entry table[] = {
        {"app.open",
         [](Core& core, const json::Value&) -> Result<json::Value> {
             auto hook = core.open_hook_.get();
             if (!hook)
                 return Error("unsupported", "this core isn't running in the desktop app");
             (*hook)();
             return result(protocol::Ack{});
         }},
        {"cards.create",
         [](Core& core, const json::Value& params) -> Result<json::Value> {
             json::Value out;
             if (params.find("cards")) {
                 auto batch = TRY(params_as<protocol::NewCards>(params));
                 auto cards = TRY(core.locked([&](store::Store& s) { return s.create_cards(batch); }));
                 out = result(protocol::Cards{std::move(cards)});
             } else {
                 auto one = TRY(params_as<protocol::NewCard>(params));
                 out = result(TRY(core.locked([&](store::Store& s) { return s.create_card(one); })));
             }
             changed(core);
             return out;
         }},
        {"cards.delete",
         [](Core& core, const json::Value& params) -> Result<json::Value> {
             auto p = TRY(params_as<protocol::IdParams>(params));
             TRY(core.locked([&](store::Store& s) { return s.delete_card(p.id); }));
             changed(core);
             return result(protocol::Ack{});
         }},
        {"cards.get",
         [](Core& core, const json::Value& params) -> Result<json::Value> {
             auto p = TRY(params_as<protocol::IdParams>(params));
             return result(TRY(core.locked([&](store::Store& s) { return s.card(p.id); })));
         }},
        {"cards.history",
         [](Core& core, const json::Value& params) -> Result<json::Value> {
             auto p = TRY(params_as<protocol::IdParams>(params));
             return result(TRY(core.locked([&](store::Store& s) { return s.history(p.id); })));
         }},
        {"cards.list",
         [](Core& core, const json::Value& params) -> Result<json::Value> {
             auto q = TRY(params_as<protocol::CardQuery>(params));
             return result(TRY(core.locked([&](store::Store& s) { return s.cards(q); })));
         }},
        {"cards.update",
         [](Core& core, const json::Value& params) -> Result<json::Value> {
             auto p = TRY(params_as<protocol::CardUpdate>(params));
             auto card = TRY(core.locked([&](store::Store& s) { return s.update_card(p); }));
             changed(core);
             return result(card);
         }},
        {"decks.create",
         [](Core& core, const json::Value& params) -> Result<json::Value> {
             auto p = TRY(params_as<protocol::NewDeck>(params));
             auto deck = TRY(core.locked([&](store::Store& s) { return s.create_deck(p); }));
             changed(core);
             return result(deck);
         }},
        {"decks.delete",
         [](Core& core, const json::Value& params) -> Result<json::Value> {
             auto p = TRY(params_as<protocol::IdParams>(params));
             TRY(core.locked([&](store::Store& s) { return s.delete_deck(p.id); }));
             changed(core);
             return result(protocol::Ack{});
         }},
        {"decks.list",
         [](Core& core, const json::Value&) -> Result<json::Value> {
             return result(TRY(core.locked([&](store::Store& s) { return s.decks(); })));
         }},
        {"decks.update",
         [](Core& core, const json::Value& params) -> Result<json::Value> {
             auto p = TRY(params_as<protocol::DeckUpdate>(params));
             auto deck = TRY(core.locked([&](store::Store& s) { return s.update_deck(p); }));
             changed(core);
             return result(deck);
         }},
        {"host.disable",
         [](Core& core, const json::Value&) -> Result<json::Value> { return result(TRY(core.host_disable())); }},
        {"host.enable",
         [](Core& core, const json::Value&) -> Result<json::Value> { return result(TRY(core.host_enable())); }},
        {"host.pair", [](Core& core, const json::Value&) -> Result<json::Value> { return result(TRY(core.host_pair())); }},
        {"host.remove",
         [](Core& core, const json::Value& params) -> Result<json::Value> {
             auto p = TRY(params_as<protocol::DeviceQuery>(params));
             return result(TRY(core.host_remove(p.device)));
         }},
        {"host.status",
         [](Core& core, const json::Value&) -> Result<json::Value> { return result(TRY(core.host_status())); }},
        {"import.mochi",
         [](Core& core, const json::Value& params) -> Result<json::Value> {
             auto p = TRY(params_as<protocol::ImportFile>(params));
             auto imported = TRY(core.import_mochi(p));
             changed(core);
             return result(imported);
         }},
        {"review.answer",
         [](Core& core, const json::Value& params) -> Result<json::Value> {
             auto p = TRY(params_as<protocol::Answer>(params));
             auto card = TRY(core.locked([&](store::Store& s) { return s.answer(p); }));
             changed(core);
             return result(card);
         }},
        {"review.next",
         [](Core& core, const json::Value& params) -> Result<json::Value> {
             auto p = TRY(params_as<protocol::DeckFilter>(params));
             return result(TRY(core.locked([&](store::Store& s) { return s.next_review(p.deck_id); })));
         }},
        {"settings.get",
         [](Core& core, const json::Value&) -> Result<json::Value> { return result(TRY(core.settings())); }},
        {"settings.update",
         [](Core& core, const json::Value& params) -> Result<json::Value> {
             auto p = TRY(params_as<protocol::SettingsUpdate>(params));
             auto settings = TRY(core.locked([&](store::Store& s) { return s.update_settings(p); }));
             core.notify_changed();
             return result(settings);
         }},
        {"shutdown", // the request handler stops the server once this reply is out
         [](Core&, const json::Value&) -> Result<json::Value> { return result(protocol::Ack{}); }},
        {"stats",
         [](Core& core, const json::Value& params) -> Result<json::Value> {
             auto p = TRY(params_as<protocol::DeckFilter>(params));
             return result(TRY(core.locked([&](store::Store& s) { return s.stats(p.deck_id); })));
         }},
        {"status", [](Core& core, const json::Value&) -> Result<json::Value> { return result(TRY(core.status())); }},
        {"sync.login",
         [](Core& core, const json::Value& params) -> Result<json::Value> {
             auto p = TRY(params_as<protocol::Login>(params));
             if (!p.hub)
                 return Error::invalid_params(
                     "sync.login pairs with a hub: pass its ticket (`kestrin sync login --hub \u2026`)");
             auto library_id = TRY(core.login(*p.hub, p.name));
             core.announce_change();
             return result(protocol::HubLoggedIn{std::move(library_id)});
         }},
        {"sync.logout", [](Core& core, const json::Value&) -> Result<json::Value> { return result(TRY(core.logout())); }},
        {"sync.now", [](Core& core, const json::Value&) -> Result<json::Value> { return result(TRY(core.sync_now())); }},
        {"tags.list",
         [](Core& core, const json::Value& params) -> Result<json::Value> {
             auto p = TRY(params_as<protocol::DeckFilter>(params));
             return result(TRY(core.locked([&](store::Store& s) { return s.tags(p.deck_id); })));
         }},
        {"web.disable",
         [](Core& core, const json::Value&) -> Result<json::Value> { return result(TRY(core.web_disable())); }},
        {"web.enable",
         [](Core& core, const json::Value& params) -> Result<json::Value> {
             auto p = TRY(params_as<protocol::WebEnable>(params));
             return result(TRY(core.web_enable(p)));
         }},
        {"web.status", [](Core& core, const json::Value&) -> Result<json::Value> { return result(core.web_status()); }},
    };
    static_assert(std::size(table) == 31);
    static_assert(std::is_sorted(std::begin(table), std::end(table),
                                 [](const Entry& a, const Entry& b) { return a.name < b.name; }));

    auto it = std::lower_bound(std::begin(table), std::end(table), method,
                               [](const Entry& e, std::string_view name) { return e.name < name; });
    if (it == std::end(table) || it->name != method)
        return Error::new_with("unknown_method", "unknown method " + std::string(method));
    return it->run(*this, params);
}

Result<protocol::Status> Core::status() {
    std::lock_guard lock(store_->mutex);
    auto config = TRY(hub_seam::sync_config(store_->store));
    protocol::Status status;
    status.version = std::string(core_version);
    status.home = home_.string();
    status.last_sync = TRY(store::meta_i64(store_->store.conn(), "last_sync"));
    status.signed_in = config.has_value();
    if (config) {
        status.server = config->server;
        std::lock_guard link_lock(link_mutex_);
        status.connected = link_ && link_->is_connected();
    }
    status.sync_error = sync_error();
    status.hosting = store_->store.hosting();
    return status;
}

Result<protocol::Settings> Core::settings() {
    std::lock_guard lock(store_->mutex);
    auto hour = TRY(store::meta_i64(store_->store.conn(), "rollover_hour"));
    protocol::Settings settings; // the default hour, also for a stored hour out of range
    if (hour && *hour >= 0 && *hour <= 23)
        settings.rollover_hour = static_cast<std::uint8_t>(*hour);
    return settings;
}

Result<protocol::Imported> Core::import_mochi(const protocol::ImportFile& file) {
    if (!std::filesystem::path(file.path).is_absolute())
        return Error::invalid_params("path must be absolute");
    // Reading and parsing the export can take a while: the store stays free meanwhile.
    auto data = TRY(import::mochi::read(file.path));
    return locked([&](store::Store& s) { return s.import(std::move(data), file.parent_id); });
}

Result<protocol::Ack> Core::logout() {
    {
        std::lock_guard lock(store_->mutex);
        TRY(hub_seam::clear_sync_config(store_->store));
    }
    set_sync_error(std::nullopt);
    reset_link(); // builds nothing: the library is signed out now
    notify_changed();
    return protocol::Ack{};
}

Result<protocol::HostStatus> Core::host_disable() {
    {
        std::lock_guard lock(store_->mutex);
        TRY(hub_seam::set_hosting(store_->store, false));
    }
    apply_hosting(); // stops a running host
    notify_changed();
    return host_status();
}

Result<protocol::PairTicket> Core::host_pair() {
    bool hosting;
    {
        std::lock_guard lock(store_->mutex);
        hosting = store_->store.hosting();
    }
    if (!hosting)
        TRY(host_enable()); // pairing turns hosting on by itself
    {
        std::lock_guard slot(host_mutex_);
        if (host_)
            return host_->pair_ticket();
    }
    auto status = TRY(host_status());
    return Error::new_with("host_failed", status.error ? *status.error : "hosting isn't running");
}

} // namespace kestrin_core::server
