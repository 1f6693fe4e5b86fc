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

class Printer {
  public:
    Printer(const Cli& cli, const DispatchEnv& env) : json_(cli.json), env_(env) {}

    // The record as pretty JSON, or its rendered text when not empty.
    template <class T, class Render>
    void operator()(const T& record, Render&& render) const {
        if (json_)
            line(output::json(record));
        else if (std::string text = render(record); !text.empty())
            line(text);
    }
    void ack_or(std::string_view text) const {
        if (json_)
            line(output::json(protocol::Ack{}));
        else if (!text.empty())
            line(text);
    }
    std::int64_t now() const { return env_.now(); }

  private:
    void line(std::string_view text) const {
        std::fwrite(text.data(), 1, text.size(), env_.out);
        std::fputc('\n', env_.out);
        std::fflush(env_.out);
    }

    bool json_;
    const DispatchEnv& env_;
};

// The card content as given, or all of standard input for "-".
Result<std::string> content_of(const std::string& given, int in) {
    if (given != "-")
        return given;
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n > 0)
            text.append(buf, static_cast<std::size_t>(n));
        else if (n == 0)
            break;
        else if (errno != EINTR)
            return Error::from_io_error(errno);
    }
    if (!kestrin_core::utf8::is_valid(text))
        return Error::io("stream did not contain valid UTF-8");
    return text;
}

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

std::string json_error(const Error& e) {
    std::string out = "{\"error\":";
    json::write(out, e);
    out += "}";
    return out;
}

Result<void> dispatch(Client& client, const Cli& cli, const DispatchEnv& env) {
    const Command& c = cli.command;
    const Printer print(cli, env);

    switch (c.cmd) {
    case Cmd::status: {
        auto s = TRY(client.status());
        print(s, [&](const auto& r) { return output::status(r, print.now()); });
        return {};
    }
    case Cmd::decks_list: {
        auto list = TRY(client.decks());
        print(list, [](const auto& r) { return output::decks(r); });
        return {};
    }
    case Cmd::decks_add: {
        std::optional<std::string> parent_id;
        if (c.parent)
            parent_id = TRY(resolve_deck(client, *c.parent, false)).id;
        auto d = TRY(client.create_deck(*c.name, parent_id));
        print(d, [](const model::Deck& r) { return "Created deck " + r.name + " (" + r.id + ")"; });
        return {};
    }
    case Cmd::decks_rename: {
        auto d = TRY(resolve_deck(client, *c.deck, false));
        auto renamed = TRY(update_deck(client, {d.id, *c.name, std::nullopt}));
        print(renamed, [](const model::Deck& r) { return "Renamed to " + r.name; });
        return {};
    }
    case Cmd::decks_move: {
        auto d = TRY(resolve_deck(client, *c.deck, false));
        std::optional<std::string> parent_id;
        if (c.parent)
            parent_id = TRY(resolve_deck(client, *c.parent, false)).id;
        auto moved = TRY(update_deck(client, {d.id, std::nullopt, std::optional(parent_id)}));
        print(moved, [](const model::Deck& r) { return "Moved " + r.name; });
        return {};
    }
    case Cmd::decks_rm: {
        auto d = TRY(resolve_deck(client, *c.deck, false));
        TRY(delete_deck(client, d.id));
        print.ack_or("Deleted deck " + d.name);
        return {};
    }
    case Cmd::cards: {
        auto q = TRY(card_query(client, c.filter));
        auto list = TRY(client.cards(q));
        print(list, [&](const auto& r) { return output::cards(r, print.now()); });
        return {};
    }
    case Cmd::tags: {
        auto deck_id = TRY(deck_id_of(client, c.deck));
        auto list = TRY(client.tags(deck_id));
        print(list, [&](const auto& r) { return output::tags(r, print.now()); });
        return {};
    }
    case Cmd::add: {
        auto d = TRY(resolve_deck(client, *c.deck, true));
        auto content = TRY(content_of(*c.content, env.in));
        auto card = TRY(client.create_card({d.id, std::move(content), c.tag_list}));
        print(card, [&](const model::CardView& r) { return "Added " + r.card.id + " to " + d.name; });
        return {};
    }
    case Cmd::show:
    case Cmd::history: {
        if (c.cmd == Cmd::show) {
            auto card = TRY(client.card(*c.id));
            Result<void> failed;
            auto name = deck_name(client, card.card.deck_id, failed);
            TRY(std::move(failed));
            print(card, [&](const auto& r) { return output::card(r, name, print.now()); });
        } else {
            auto h = TRY(client.history(*c.id));
            Result<void> failed;
            auto name = deck_name(client, h.card.card.deck_id, failed);
            TRY(std::move(failed));
            print(h, [&](const auto& r) { return output::history(r, name, print.now()); });
        }
        return {};
    }
    case Cmd::edit: {
        protocol::CardUpdate u;
        u.id = *c.id;
        u.deck_id = TRY(deck_id_of(client, c.deck));
        if (c.content)
            u.content = TRY(content_of(*c.content, env.in));
        u.tags = c.tags;
        auto card = TRY(client.update_card(u));
        print(card, [](const model::CardView& r) { return "Updated " + r.card.id; });
        return {};
    }
    case Cmd::rm:
        TRY(client.delete_card(*c.id));
        print.ack_or("Deleted " + *c.id);
        return {};
    case Cmd::review: {
        if (cli.json)
            return Error::invalid_params(
                "interactive review has no JSON; use `review next` and `review answer`");
        auto deck_id = TRY(deck_id_of(client, c.deck));
        return review_session(client, deck_id, env.tty);
    }
    case Cmd::review_next: {
        auto deck_id = TRY(deck_id_of(client, c.deck));
        auto next = TRY(client.next_review(deck_id));
        print(next, [](const auto& r) { return output::next_review(r); });
        return {};
    }
    case Cmd::review_answer: {
        bool remembered = c.answer == AnswerArg::remembered;
        std::optional<std::int64_t> duration;
        // The core keeps durations as signed milliseconds: a larger one saturates.
        if (c.duration_ms)
            duration = static_cast<std::int64_t>(std::min<std::uint64_t>(*c.duration_ms, INT64_MAX));
        auto card = TRY(client.answer(*c.id, remembered, duration));
        print(card, [&](const model::CardView& r) {
            return std::string(remembered ? "Remembered" : "Forgot") + ": next " +
                   output::next_due(r, print.now());
        });
        return {};
    }
    case Cmd::cram: {
        if (cli.json)
            return Error::invalid_params(
                "cramming is interactive and has no JSON; use `cards` to list the cards");
        auto q = TRY(card_query(client, c.filter));
        auto list = TRY(client.cards(q));
        return cram_session(std::move(list), env.tty);
    }
    case Cmd::stats: {
        auto deck_id = TRY(deck_id_of(client, c.deck));
        auto s = TRY(stats(client, deck_id));
        print(s, [](const auto& r) { return output::stats(r); });
        return {};
    }
    case Cmd::day: {
        auto s = c.hour ? TRY(client.update_settings({c.hour})) : TRY(client.settings());
        print(s, [](const protocol::Settings& r) {
            char hour[8];
            std::snprintf(hour, sizeof hour, "%02u", static_cast<unsigned>(r.rollover_hour));
            return "The review day starts at " + std::string(hour) +
                   ":00: due cards are all there from then, and reviews before it count as the day before";
        });
        return {};
    }
    case Cmd::import_mochi: {
        // The core is told the path as JSON text: a name that isn't UTF-8 would reach it
        // repaired, naming another file or none.
        auto absolute = TRY(kestrin_core::client::absolute_path(c.file));
        if (!kestrin_core::utf8::is_valid(absolute.native()))
            return Error::invalid_params("can't import " + kestrin_core::utf8::repaired(absolute.native()) +
                                         ": its path isn't valid UTF-8; rename the file or the folder "
                                         "that holds it");
        std::optional<std::string> parent_id;
        if (c.parent)
            parent_id = TRY(resolve_deck(client, *c.parent, false)).id;
        auto imported = TRY(client.import_mochi(c.file, parent_id));
        print(imported, [](const auto& r) { return output::imported(r); });
        return {};
    }
    case Cmd::sync_now: {
        auto r = TRY(client.sync_now());
        print(r, [](const protocol::SyncResult& s) {
            return "Pushed " + std::to_string(s.pushed) + ", pulled " + std::to_string(s.pulled);
        });
        return {};
    }
    case Cmd::sync_login: {
        auto r = TRY(login_hub(client, *c.hub, c.name));
        print(r, [](const protocol::HubLoggedIn& h) {
            return "Paired with the hub (library " + h.library_id + ")";
        });
        return {};
    }
    case Cmd::sync_logout:
        TRY(logout(client));
        print.ack_or("Signed out. Your decks stay here.");
        return {};
    case Cmd::web_status:
    case Cmd::web_on:
    case Cmd::web_off: {
        auto w = c.cmd == Cmd::web_on    ? TRY(client.web_enable({c.port, c.bind}))
                 : c.cmd == Cmd::web_off ? TRY(client.web_disable())
                                         : TRY(client.web_status());
        print(w, [](const auto& r) { return output::web_status(r); });
        return {};
    }
    case Cmd::host_status:
    case Cmd::host_on:
    case Cmd::host_off: {
        auto h = c.cmd == Cmd::host_on    ? TRY(client.host_enable())
                 : c.cmd == Cmd::host_off ? TRY(client.host_disable())
                                          : TRY(client.host_status());
        print(h, [&](const auto& r) { return output::host_status(r, print.now()); });
        return {};
    }
    case Cmd::host_pair: {
        auto t = TRY(client.host_pair());
        // A core inside this tool stops with the command: its ticket could never be redeemed.
        if (env.in_process)
            return Error("host_failed", "only the desktop app hosts devices; open it to start");
        print(t, [&](const auto& r) { return output::pair_ticket(r, print.now(), env.out_is_terminal); });
        return {};
    }
    case Cmd::host_rm: {
        auto d = TRY(client.host_remove(*c.device));
        print(d, [](const protocol::Device& r) { return "Removed " + r.name + " (" + r.id + ")"; });
        return {};
    }
    case Cmd::open:
        TRY(client.open_app());
        print.ack_or("");
        return {};
    case Cmd::shutdown:
        TRY(shutdown(client));
        print.ack_or("Core stopped");
        return {};
    }
    return {};
}

} // namespace kestrin
