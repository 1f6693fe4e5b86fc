/*
 * Runs one parsed command against the core and reports the outcome. dispatch visits the variant
 * held in Cli, and overload resolution picks the run function for that record; it turns deck names
 * into ids where needed, makes the client call and passes the reply to Printer, which writes JSON
 * or rendered text. A failed step returns its error through TRY before the command prints its
 * result, so reporting errors is left to the caller. Interactive review and cram hand over to a
 * session on the terminal instead of printing a record.
 */
#include "cli/commands.hpp"

#include <cerrno>
#include <unistd.h>

#include "cli/client_ops.hpp"
#include "cli/output.hpp"
#include "cli/session.hpp"
#include "core/base.hpp"
#include "core/protocol_json.hpp"

namespace kestrin {

using kestrin_core::Error;
namespace model = kestrin_core::model;
namespace json = kestrin_core::json;

namespace {

// The one place that chooses between JSON and text, so the run functions pass both the record and
// a way to render it without looking at the flag themselves.
class Printer {
  public:
    Printer(const Cli& cli, const DispatchEnv& env) : json_(cli.json), env_(env) {}

    // The record as pretty JSON, or its rendered text when not empty.
    template <class T, class Render>
    void operator()(const T& record, Render&& render) const {
        // With JSON on, render is not called at all. Without it, an empty rendering writes
        // nothing, not even a blank line.
        if (json_)
            line(output::json(record));
        else if (std::string text = render(record); !text.empty())
            line(text);
    }
    // For commands whose reply carries nothing worth showing. JSON mode writes a default Ack built
    // here, so call it only once the request has succeeded.
    void ack_or(std::string_view text) const {
        if (json_)
            line(output::json(protocol::Ack{}));
        else if (!text.empty())
            line(text);
    }
    std::int64_t now() const { return env_.now(); }

  private:
    // Flushes after each record, so a reader on a pipe gets the complete line at once and not when
    // the buffer fills.
    void line(std::string_view text) const {
        std::fwrite(text.data(), 1, text.size(), env_.out);
        std::fputc('\n', env_.out);
        std::fflush(env_.out);
    }

    bool json_;
    // A reference, so the environment must outlive the printer; dispatch keeps both for the length
    // of one command.
    const DispatchEnv& env_;
};

// The card content as given, or all of standard input for "-".
Result<std::string> content_of(const std::string& given, int in) {
    if (given != "-")
        return given;
    std::string text;
    char buf[65536];
    for (;;) {
        // A read may return fewer bytes than asked for, so only 0 ends the input. EINTR means a
        // signal came before any data, and the loop tries again; other errors end the command.
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n > 0)
            text.append(buf, static_cast<std::size_t>(n));
        else if (n == 0)
            break;
        else if (errno != EINTR)
            return Error::from_io_error(errno);
    }
    // Checked once over the whole text, because a character of several bytes can be split between
    // two reads and would look invalid if each buffer were checked alone.
    if (!kestrin_core::utf8::is_valid(text))
        return Error::io("stream did not contain valid UTF-8");
    return text;
}

// No deck given stays none and costs no request. A deck that is given must exist: an unknown name
// is an error here, not a filter that matches nothing.
Result<std::optional<std::string>> deck_id_of(Client& client, const std::optional<std::string>& deck) {
    if (!deck)
        return std::optional<std::string>();
    auto d = TRY(resolve_deck(client, *deck, false));
    return std::optional<std::string>(d.id);
}

Result<protocol::CardQuery> card_query(Client& client, const CardFilter& f) {
    protocol::CardQuery q;
    q.deck_id = TRY(deck_id_of(client, f.deck));
    q.q = f.q;
    q.tag = f.tag;
    // due and desc are set only when their flag was given; otherwise the query keeps its own
    // default for them.
    if (f.due)
        q.due = true;
    q.limit = f.limit;
    q.offset = f.offset;
    q.sort = f.sort;
    if (f.desc)
        q.desc = true;
    q.seed = f.seed;
    return q;
}

// An empty result has two meanings: the deck list could not be fetched, in which case failed holds
// the error, or no deck has this id, in which case failed is left alone. Callers must therefore
// pass in a successful failed and test it before using the name.
std::optional<std::string> deck_name(Client& client, const std::string& deck_id, Result<void>& failed) {
    auto decks = client.decks();
    if (!decks) {
        failed = decks.error();
        return std::nullopt;
    }
    for (const auto& d : *decks)
        if (d.deck.id == deck_id)
            return d.deck.name;
    return std::nullopt;
}

} // namespace

// Wraps the core's own encoding of the error in an object with the single key "error". No newline
// is added, so the caller ends the line.
std::string json_error(const Error& e) {
    std::string out = "{\"error\":";
    json::write(out, e);
    out += "}";
    return out;
}

namespace {

// What every command runs with.
struct Run {
    // All four members are references to objects that live as long as the dispatch call; a Run
    // must not be kept beyond it.
    Client& client;
    const Cli& cli;
    const DispatchEnv& env;
    const Printer& print;
};

Result<void> run(const Run& r, const cmd::Status&) {
    auto s = TRY(r.client.status());
    r.print(s, [&](const auto& v) { return output::status(v, r.print.now()); });
    return {};
}

Result<void> run(const Run& r, const cmd::DecksList&) {
    auto list = TRY(r.client.decks());
    r.print(list, [](const auto& v) { return output::decks(v); });
    return {};
}

Result<std::optional<std::string>> parent_id_of(Client& client, const std::optional<std::string>& parent) {
    if (!parent)
        return std::optional<std::string>();
    return std::optional<std::string>(TRY(resolve_deck(client, *parent, false)).id);
}

Result<void> run(const Run& r, const cmd::DecksAdd& c) {
    auto parent_id = TRY(parent_id_of(r.client, c.parent));
    auto d = TRY(r.client.create_deck(c.name, parent_id));
    r.print(d, [](const model::Deck& v) { return "Created deck " + v.name + " (" + v.id + ")"; });
    return {};
}

Result<void> run(const Run& r, const cmd::DecksRename& c) {
    auto d = TRY(resolve_deck(r.client, c.deck, false));
    // Only the name is filled in; the last field stays none so that the deck keeps its place in
    // the tree.
    auto renamed = TRY(update_deck(r.client, {d.id, c.name, std::nullopt}));
    r.print(renamed, [](const model::Deck& v) { return "Renamed to " + v.name; });
    return {};
}

Result<void> run(const Run& r, const cmd::DecksMove& c) {
    auto d = TRY(resolve_deck(r.client, c.deck, false));
    // Both decks are looked up before the update is sent, so a misspelt parent changes nothing.
    // Without a parent this is none, which is how the command asks for the top level.
    auto parent_id = TRY(parent_id_of(r.client, c.parent));
    auto moved = TRY(update_deck(r.client, {d.id, std::nullopt, std::optional(parent_id)}));
    r.print(moved, [](const model::Deck& v) { return "Moved " + v.name; });
    return {};
}

Result<void> run(const Run& r, const cmd::DecksRm& c) {
    auto d = TRY(resolve_deck(r.client, c.deck, false));
    TRY(delete_deck(r.client, d.id));
    // The name comes from the earlier lookup, since the reply to the deletion is a bare Ack. It is
    // the stored name, even if the user typed an id.
    r.print.ack_or("Deleted deck " + d.name);
    return {};
}

Result<void> run(const Run& r, const cmd::Cards& c) {
    auto q = TRY(card_query(r.client, c.filter));
    auto list = TRY(r.client.cards(q));
    r.print(list, [&](const auto& v) { return output::cards(v, r.print.now()); });
    return {};
}

Result<void> run(const Run& r, const cmd::Tags& c) {
    auto deck_id = TRY(deck_id_of(r.client, c.deck));
    auto list = TRY(r.client.tags(deck_id));
    r.print(list, [&](const auto& v) { return output::tags(v, r.print.now()); });
    return {};
}

Result<void> run(const Run& r, const cmd::Add& c) {
    // The only command that passes create as true: adding to a deck that does not exist makes it,
    // while elsewhere an unknown deck is an error.
    auto d = TRY(resolve_deck(r.client, c.deck, true));
    auto content = TRY(content_of(c.content, r.env.in));
    auto card = TRY(r.client.create_card({d.id, std::move(content), c.tags}));
    r.print(card, [&](const model::CardView& v) { return "Added " + v.card.id + " to " + d.name; });
    return {};
}

Result<void> run(const Run& r, const cmd::Show& c) {
    auto card = TRY(r.client.card(c.id));
    // The card holds just its deck's id, so the name takes a second request. A failure there ends
    // the command before any output.
    Result<void> failed;
    auto name = deck_name(r.client, card.card.deck_id, failed);
    TRY(std::move(failed));
    r.print(card, [&](const auto& v) { return output::card(v, name, r.print.now()); });
    return {};
}

Result<void> run(const Run& r, const cmd::History& c) {
    auto h = TRY(r.client.history(c.id));
    Result<void> failed;
    auto name = deck_name(r.client, h.card.card.deck_id, failed);
    TRY(std::move(failed));
    r.print(h, [&](const auto& v) { return output::history(v, name, r.print.now()); });
    return {};
}

Result<void> run(const Run& r, const cmd::Edit& c) {
    protocol::CardUpdate u;
    u.id = c.id;
    // Resolved before the content, so a wrong deck name fails at once instead of after standard
    // input has been read to its end.
    u.deck_id = TRY(deck_id_of(r.client, c.deck));
    if (c.content)
        u.content = TRY(content_of(*c.content, r.env.in));
    // Copied as an optional, which keeps "no tags option" (none) distinct from an empty list.
    u.tags = c.tags;
    auto card = TRY(r.client.update_card(u));
    r.print(card, [](const model::CardView& v) { return "Updated " + v.card.id; });
    return {};
}

Result<void> run(const Run& r, const cmd::Rm& c) {
    TRY(r.client.delete_card(c.id));
    r.print.ack_or("Deleted " + c.id);
    return {};
}

Result<void> run(const Run& r, const cmd::Review& c) {
    // Refused before the deck lookup, so this error does not depend on the core or on the deck's
    // name.
    if (r.cli.json)
        return Error::invalid_params("interactive review has no JSON; use `review next` and `review answer`");
    auto deck_id = TRY(deck_id_of(r.client, c.deck));
    return review_session(r.client, deck_id, r.env.tty);
}

Result<void> run(const Run& r, const cmd::ReviewNext& c) {
    auto deck_id = TRY(deck_id_of(r.client, c.deck));
    auto next = TRY(r.client.next_review(deck_id));
    r.print(next, [](const auto& v) { return output::next_review(v); });
    return {};
}

Result<void> run(const Run& r, const cmd::ReviewAnswer& c) {
    bool remembered = c.answer == AnswerArg::Remembered;
    // Stays none when no duration was given. As an example of the limit, 18446744073709551615 is
    // sent as 9223372036854775807; a bare cast would turn it into -1.
    std::optional<std::int64_t> duration;
    // The core keeps durations as signed milliseconds: a larger one saturates.
    if (c.duration_ms)
        duration = static_cast<std::int64_t>(std::min<std::uint64_t>(*c.duration_ms, INT64_MAX));
    auto card = TRY(r.client.answer(c.id, remembered, duration));
    r.print(card, [&](const model::CardView& v) {
        return std::string(remembered ? "Remembered" : "Forgot") + ": next " +
               output::next_due(v, r.print.now());
    });
    return {};
}

Result<void> run(const Run& r, const cmd::Cram& c) {
    if (r.cli.json)
        return Error::invalid_params(
            "cramming is interactive and has no JSON; use `cards` to list the cards");
    auto q = TRY(card_query(r.client, c.filter));
    auto list = TRY(r.client.cards(q));
    // The session receives the fetched cards and the terminal but no client, so it works on this
    // one list, which the filter's limit (50 unless given) has already cut.
    return cram_session(std::move(list), r.env.tty);
}

Result<void> run(const Run& r, const cmd::Stats& c) {
    auto deck_id = TRY(deck_id_of(r.client, c.deck));
    auto s = TRY(stats(r.client, deck_id));
    r.print(s, [](const auto& v) { return output::stats(v); });
    return {};
}

Result<void> run(const Run& r, const cmd::Day& c) {
    // Tests whether an hour was given, not its value: hour 0 is a real setting and is stored,
    // while no hour just reads the settings. Both calls yield the settings to print.
    auto s = c.hour ? TRY(r.client.update_settings({c.hour})) : TRY(r.client.settings());
    r.print(s, [](const protocol::Settings& v) {
        char hour[8];
        // Pads to two digits, so hour 4 reads "04:00".
        std::snprintf(hour, sizeof hour, "%02u", static_cast<unsigned>(v.rollover_hour));
        return "The review day starts at " + std::string(hour) +
               ":00: due cards are all there from then, and reviews before it count as the day before";
    });
    return {};
}

Result<void> run(const Run& r, const cmd::ImportMochi& c) {
    // A path the client would refuse is refused before the parent deck is looked up.
    TRY(kestrin_core::client::import_path(c.file));
    auto parent_id = TRY(parent_id_of(r.client, c.parent));
    auto imported = TRY(r.client.import_mochi(c.file, parent_id));
    r.print(imported, [](const auto& v) { return output::imported(v); });
    return {};
}

Result<void> run(const Run& r, const cmd::SyncNow&) {
    auto done = TRY(r.client.sync_now());
    r.print(done, [](const protocol::SyncResult& s) {
        return "Pushed " + std::to_string(s.pushed) + ", pulled " + std::to_string(s.pulled);
    });
    return {};
}

Result<void> run(const Run& r, const cmd::SyncLogin& c) {
    auto done = TRY(login_hub(r.client, c.hub, c.name));
    r.print(done, [](const protocol::HubLoggedIn& h) {
        return "Paired with the hub (library " + h.library_id + ")";
    });
    return {};
}

Result<void> run(const Run& r, const cmd::SyncLogout&) {
    TRY(logout(r.client));
    r.print.ack_or("Signed out. Your decks stay here.");
    return {};
}

// Shared by status, on and off: each request answers with a WebStatus, so switching the server
// shows the resulting state in the same form as asking for it.
Result<void> print_web(const Run& r, const protocol::WebStatus& w) {
    r.print(w, [](const auto& v) { return output::web_status(v); });
    return {};
}

Result<void> run(const Run& r, const cmd::WebStatus&) { return print_web(r, TRY(r.client.web_status())); }
Result<void> run(const Run& r, const cmd::WebOn& c) {
    return print_web(r, TRY(r.client.web_enable({c.port, c.bind})));
}
Result<void> run(const Run& r, const cmd::WebOff&) { return print_web(r, TRY(r.client.web_disable())); }

Result<void> print_host(const Run& r, const protocol::HostStatus& h) {
    r.print(h, [&](const auto& v) { return output::host_status(v, r.print.now()); });
    return {};
}

Result<void> run(const Run& r, const cmd::HostStatus&) { return print_host(r, TRY(r.client.host_status())); }
Result<void> run(const Run& r, const cmd::HostOn&) { return print_host(r, TRY(r.client.host_enable())); }
Result<void> run(const Run& r, const cmd::HostOff&) { return print_host(r, TRY(r.client.host_disable())); }

Result<void> run(const Run& r, const cmd::HostPair&) {
    auto t = TRY(r.client.host_pair());
    // A core inside this tool stops with the command: its ticket could never be redeemed.
    if (r.env.in_process)
        return Error(base::Code::HostFailed, "only the desktop app hosts devices; open it to start");
    r.print(t, [&](const auto& v) { return output::pair_ticket(v, r.print.now(), r.env.out_is_terminal); });
    return {};
}

Result<void> run(const Run& r, const cmd::HostRm& c) {
    auto d = TRY(r.client.host_remove(c.device));
    r.print(d, [](const protocol::Device& v) { return "Removed " + v.name + " (" + v.id + ")"; });
    return {};
}

Result<void> run(const Run& r, const cmd::Open&) {
    TRY(r.client.open_app());
    // Empty text means silence on success in plain mode, while JSON mode still gets its Ack.
    r.print.ack_or("");
    return {};
}

Result<void> run(const Run& r, const cmd::Shutdown&) {
    TRY(shutdown(r.client));
    r.print.ack_or("Core stopped");
    return {};
}

} // namespace

Result<void> dispatch(Client& client, const Cli& cli, const DispatchEnv& env) {
    // r refers to print, so print must be declared first. std::visit runs the command before
    // returning, so neither is used after this scope.
    const Printer print(cli, env);
    const Run r{client, cli, env, print};
    // A record type added to Command needs its own run overload; without one this line does not
    // compile.
    return std::visit([&](const auto& c) { return run(r, c); }, cli.command);
}

} // namespace kestrin
