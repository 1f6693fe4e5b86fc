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
#include "core/protocol_methods.hpp"
#include "core/server/core.hpp"

namespace kestrin_core::server {

namespace {

namespace methods = protocol::methods;

// A method's params record; null reads as {}.
template <class T>
Result<T> params_as(const json::Value& params) {
    // Lets a request without params reach a method whose fields are all optional. The static is
    // initialised once even when threads race for it and is only read afterwards, so parallel
    // requests share it without a lock.
    static const json::Value empty_object{json::Object{}};
    auto decoded = json::from_value<T>(params.is_null() ? empty_object : params);
    // Whatever error the decoder reports, the client gets it as invalid params, with the decoder's
    // text kept.
    if (!decoded)
        return Error::invalid_params(decoded.error().message);
    return std::move(*decoded);
}

using Handler = Result<json::Value> (*)(Core&, const json::Value&);

// One row of the method table. `effect` is looked at only after `run` has succeeded, to decide
// whether the change is announced. All three fields can be constants, which lets the whole table
// be built at compile time.
struct Entry {
    std::string_view name;
    protocol::Effect effect;
    Handler run;
};

// Runs `work` on the params record of method `M` and answers with its result record; a
// method that takes no params ignores what the request carries.
template <const auto& M, auto work>
Result<json::Value> typed(Core& core, const json::Value& params) {
    using Method = std::remove_cvref_t<decltype(M)>;
    using Params = typename Method::Params;
    Params p{};
    if constexpr (!std::is_same_v<Params, protocol::NoParams>)
        p = TRY(params_as<Params>(params));
    // Naming the method's declared Result type here makes a handler that answers with an unrelated
    // type fail to compile. An error from `work` returns at once, before anything is encoded.
    typename Method::Result out = TRY(work(core, p));
    return json::to_value(out);
}

// `work` is a template argument, not a stored object, so each method gets its own plain function
// with the Handler signature. That is why the lambdas in the table must not capture anything; they
// get the core as an argument instead.
template <const auto& M, auto work>
constexpr Entry entry() {
    return {M.name, M.effect, &typed<M, work>};
}

// For a method whose params come in more than one shape, which typed() can't express. The handler
// then decodes the params and encodes the result itself.
template <const auto& M>
constexpr Entry raw(Handler run) {
    return {M.name, M.effect, run};
}

// Ack for a step that answers with nothing.
Result<protocol::Ack> acked(Result<void> done) {
    // typed() needs a value to encode and Result<void> has none, so success becomes an empty Ack
    // and an error passes through.
    if (!done)
        return std::move(done).error();
    return protocol::Ack{};
}

// The store's answer to `read`, under the store's lock.
template <class F>
auto stored(Core& core, F&& read) {
    // Used for writes as well as reads. The result is returned by value and the lock ends with
    // this call. `read` must not call a Core method that locks the store, such as settings(): the
    // mutex isn't recursive, so the thread would block on itself.
    return core.locked([&](store::Store& s) { return read(s); });
}

} // namespace

// Finds the method by binary search, runs its handler, and announces a change of content
// afterwards. It holds no lock of its own, so requests run in parallel except where their handlers
// lock the store or a service.
Result<json::Value> Core::dispatch(std::string_view method, const json::Value& params) {
    using protocol::NoParams;
    // The lambdas stand inside a member function of Core, which is what lets them reach private
    // members such as open_hook_ and host_disable().
    static constexpr Entry table[] = {
        entry<methods::APP_OPEN,
              [](Core& core, NoParams) -> Result<protocol::Ack> {
                  // get() hands out a copy of the hook, so it runs without SetOnce's mutex held.
                  auto hook = core.open_hook_.get();
                  if (!hook)
                      return Error(Code::Unsupported, "this core isn't running in the desktop app");
                  (*hook)();
                  return protocol::Ack{};
              }>(),
        raw<methods::CARDS_CREATE>([](Core& core, const json::Value& params) -> Result<json::Value> {
            // The presence of a "cards" key picks the shape: with it the params are a batch and
            // the answer is a Cards record, without it they are one card and the answer is that
            // card.
            if (params.find("cards")) {
                auto batch = TRY(params_as<protocol::NewCards>(params));
                // The whole batch goes to the store in one call under one hold of the lock, so no
                // other request gets in between its cards.
                auto cards = TRY(stored(core, [&](store::Store& s) { return s.create_cards(batch); }));
                return json::to_value(protocol::Cards{std::move(cards)});
            }
            auto one = TRY(params_as<protocol::NewCard>(params));
            return json::to_value(TRY(stored(core, [&](store::Store& s) { return s.create_card(one); })));
        }),
        entry<methods::CARDS_DELETE,
              [](Core& core, const protocol::IdParams& p) {
                  return acked(stored(core, [&](store::Store& s) { return s.delete_card(p.id); }));
              }>(),
        entry<methods::CARDS_GET,
              [](Core& core, const protocol::IdParams& p) {
                  return stored(core, [&](store::Store& s) { return s.card(p.id); });
              }>(),
        entry<methods::CARDS_HISTORY,
              [](Core& core, const protocol::IdParams& p) {
                  return stored(core, [&](store::Store& s) { return s.history(p.id); });
              }>(),
        entry<methods::CARDS_LIST,
              [](Core& core, const protocol::CardQuery& q) {
                  return stored(core, [&](store::Store& s) { return s.cards(q); });
              }>(),
        entry<methods::CARDS_UPDATE,
              [](Core& core, const protocol::CardUpdate& p) {
                  return stored(core, [&](store::Store& s) { return s.update_card(p); });
              }>(),
        entry<methods::DECKS_CREATE,
              [](Core& core, const protocol::NewDeck& p) {
                  return stored(core, [&](store::Store& s) { return s.create_deck(p); });
              }>(),
        entry<methods::DECKS_DELETE,
              [](Core& core, const protocol::IdParams& p) {
                  return acked(stored(core, [&](store::Store& s) { return s.delete_deck(p.id); }));
              }>(),
        entry<methods::DECKS_LIST,
              [](Core& core, NoParams) {
                  return stored(core, [&](store::Store& s) { return s.decks(); });
              }>(),
        entry<methods::DECKS_UPDATE,
              [](Core& core, const protocol::DeckUpdate& p) {
                  return stored(core, [&](store::Store& s) { return s.update_deck(p); });
              }>(),
        entry<methods::HOST_DISABLE, [](Core& core, NoParams) { return core.host_disable(); }>(),
        entry<methods::HOST_ENABLE, [](Core& core, NoParams) { return core.host_enable(); }>(),
        entry<methods::HOST_PAIR, [](Core& core, NoParams) { return core.host_pair(); }>(),
        entry<methods::HOST_REMOVE,
              [](Core& core, const protocol::DeviceQuery& p) { return core.host_remove(p.device); }>(),
        entry<methods::HOST_STATUS, [](Core& core, NoParams) { return core.host_status(); }>(),
        entry<methods::IMPORT_MOCHI,
              [](Core& core, const protocol::ImportFile& p) { return core.import_mochi(p); }>(),
        entry<methods::REVIEW_ANSWER,
              [](Core& core, const protocol::Answer& p) {
                  return stored(core, [&](store::Store& s) { return s.answer(p); });
              }>(),
        entry<methods::REVIEW_NEXT,
              [](Core& core, const protocol::DeckFilter& p) {
                  return stored(core, [&](store::Store& s) { return s.next_review(p.deck_id); });
              }>(),
        entry<methods::SETTINGS_GET, [](Core& core, NoParams) { return core.settings(); }>(),
        entry<methods::SETTINGS_UPDATE,
              [](Core& core, const protocol::SettingsUpdate& p) -> Result<protocol::Settings> {
                  // The store lock is released again by the end of this statement, so clients told
                  // of the change below can read the settings at once. A failed update tells
                  // nobody.
                  auto settings = stored(core, [&](store::Store& s) { return s.update_settings(p); });
                  if (settings)
                      core.notify_changed();
                  return settings;
              }>(),
        // The request handler stops the server once this reply is out.
        entry<methods::SHUTDOWN, [](Core&, NoParams) -> Result<protocol::Ack> { return protocol::Ack{}; }>(),
        entry<methods::STATS,
              [](Core& core, const protocol::DeckFilter& p) {
                  return stored(core, [&](store::Store& s) { return s.stats(p.deck_id); });
              }>(),
        entry<methods::STATUS, [](Core& core, NoParams) { return core.status(); }>(),
        entry<methods::SYNC_LOGIN,
              [](Core& core, const protocol::Login& p) -> Result<protocol::HubLoggedIn> {
                  if (!p.hub)
                      return Error::invalid_params(
                          "sync.login pairs with a hub: pass its ticket (`kestrin sync login --hub \u2026`)");
                  // A failed login returns its error before the announcement, so clients hear only
                  // of a login that took place.
                  auto library_id = core.login(*p.hub, p.name);
                  if (!library_id)
                      return std::move(library_id).error();
                  core.announce_change();
                  return protocol::HubLoggedIn{std::move(*library_id)};
              }>(),
        entry<methods::SYNC_LOGOUT, [](Core& core, NoParams) { return core.logout(); }>(),
        entry<methods::SYNC_NOW, [](Core& core, NoParams) { return core.sync_now(); }>(),
        entry<methods::TAGS_LIST,
              [](Core& core, const protocol::DeckFilter& p) {
                  return stored(core, [&](store::Store& s) { return s.tags(p.deck_id); });
              }>(),
        entry<methods::WEB_DISABLE, [](Core& core, NoParams) { return core.web_disable(); }>(),
        entry<methods::WEB_ENABLE,
              [](Core& core, const protocol::WebEnable& p) { return core.web_enable(p); }>(),
        entry<methods::WEB_STATUS,
              [](Core& core, NoParams) -> Result<protocol::WebStatus> { return core.web_status(); }>(),
    };
    // A method added to or removed from the table must change this count too, or the build stops.
    static_assert(std::size(table) == 31);
    // The binary search below relies on this order, so a new entry goes in its place by name, not
    // at the end.
    static_assert(std::is_sorted(std::begin(table), std::end(table),
                                 [](const Entry& a, const Entry& b) { return a.name < b.name; }));

    auto it = std::lower_bound(std::begin(table), std::end(table), method,
                               [](const Entry& e, std::string_view name) { return e.name < name; });
    // lower_bound gives the first name not less than `method`, which for an unknown method is a
    // neighbour or the end. Without both checks, a misspelt name would run another method or read
    // past the table.
    if (it == std::end(table) || it->name != method)
        return Error::new_with(Code::UnknownMethod, "unknown method " + std::string(method));
    // An error returns here, so a failed method neither announces a change nor brings a sync
    // forward.
    auto out = TRY(it->run(*this, params));
    // Runs after the handler has let go of its locks and the new content is in the store, so a
    // client that reacts at once reads the new state. The sync follows about two seconds later,
    // which lets a run of edits share one.
    if (it->effect == protocol::Effect::ChangesContent) {
        announce_change();
        sync_soon();
    }
    return out;
}

// Holds the store lock throughout, so the sign-in, last sync and hosting values belong to the same
// moment. The link mutex is taken inside it: code that needs both must lock in this order, store
// first, or two threads can block each other.
Result<protocol::Status> Core::status() {
    std::lock_guard lock(store_->mutex);
    auto config = TRY(hub_seam::sync_config(store_->store));
    protocol::Status status;
    status.version = std::string(CORE_VERSION);
    status.home = home_.string();
    status.last_sync = TRY(store::meta_i64(store_->store.conn(), "last_sync"));
    status.signed_in = config.has_value();
    if (config) {
        status.server = config->server;
        std::lock_guard link_lock(link_mutex_);
        // The link can be absent even when signed in, so the null check comes first and counts as
        // not connected.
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
    // Checked before the cast because a uint8_t wraps: a stored 260 would otherwise read as hour
    // 4. Here 23 is taken, while 24 and -1 leave the default.
    if (hour && *hour >= 0 && *hour <= 23)
        settings.rollover_hour = static_cast<std::uint8_t>(*hour);
    return settings;
}

Result<protocol::Imported> Core::import_mochi(const protocol::ImportFile& file) {
    // A relative path would be resolved against the core's working directory, which need not be
    // the client's.
    if (!std::filesystem::path(file.path).is_absolute())
        return Error::invalid_params("path must be absolute");
    // Reading and parsing the export can take a while: the store stays free meanwhile.
    auto data = TRY(import::mochi::read(file.path));
    return locked([&](store::Store& s) { return s.import(std::move(data), file.parent_id); });
}

Result<protocol::Ack> Core::logout() {
    {
        std::lock_guard lock(store_->mutex);
        // If clearing fails, the method returns here with the link, the error text and the clients
        // untouched.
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
        // The stored setting changes first, as apply_hosting() below acts on it; if storing fails,
        // a running host is left alone.
        TRY(hub_seam::set_hosting(store_->store, false));
    }
    apply_hosting(); // stops a running host
    notify_changed();
    return host_status();
}

Result<protocol::PairTicket> Core::host_pair() {
    // Copied out so that the store lock is free again before host_enable() runs.
    bool hosting;
    {
        std::lock_guard lock(store_->mutex);
        hosting = store_->store.hosting();
    }
    if (!hosting)
        TRY(host_enable()); // pairing turns hosting on by itself
    {
        // Held while the ticket is made, so the host isn't replaced in the middle of the call. The
        // block ends the lock before host_status() is asked below.
        std::lock_guard slot(host_mutex_);
        if (host_)
            return host_->pair_ticket();
    }
    // Reached when hosting is switched on but no host is running, for example because it failed to
    // start. The answer then carries the recorded reason, or a general text if there is none.
    auto status = TRY(host_status());
    return Error::new_with(Code::HostFailed, status.error ? *status.error : "hosting isn't running");
}

} // namespace kestrin_core::server
