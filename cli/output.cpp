#include "cli/output.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "cli/qr.hpp"
#include "cli/text.hpp"
#include "core/model/content.hpp"
#include "core/model/records_json.hpp"
#include "core/protocol_json.hpp"

namespace kestrin::output {

namespace {

std::string pad_right(std::string_view s, std::size_t width) {
    std::string out(s);
    std::size_t n = char_count(s);
    if (n < width)
        out.append(width - n, ' ');
    return out;
}

std::string pad_left(std::string_view s, std::size_t width) {
    std::size_t n = char_count(s);
    std::string out = n < width ? std::string(width - n, ' ') : std::string();
    out += s;
    return out;
}

std::string fixed(double d, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, d);
    return buf;
}

// `t - now`, clamped to the 64-bit range.
std::int64_t saturating_diff(std::int64_t t, std::int64_t now) {
    __int128 d = static_cast<__int128>(t) - now;
    if (d > std::numeric_limits<std::int64_t>::max())
        return std::numeric_limits<std::int64_t>::max();
    if (d < std::numeric_limits<std::int64_t>::min())
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

std::string plural(std::uint64_t n, std::string_view word) {
    if (n == 1)
        return "1 " + std::string(word);
    return std::to_string(n) + " " + std::string(word) + "s";
}

std::string header(const CardView& c, const std::optional<std::string>& deck_name) {
    std::string out = c.card.id + "  deck: " + (deck_name ? *deck_name : c.card.deck_id);
    if (!c.card.tags.empty()) {
        out += "  tags: ";
        for (std::size_t i = 0; i < c.card.tags.size(); ++i)
            out += (i ? ", " : "") + c.card.tags[i];
    }
    return out;
}

std::string join_lines(const std::vector<std::string>& rows) {
    std::string out;
    for (std::size_t i = 0; i < rows.size(); ++i)
        out += (i ? "\n" : "") + rows[i];
    return out;
}

} // namespace

std::string relative(std::int64_t t, std::int64_t now) {
    std::int64_t d = saturating_diff(t, now);
    std::uint64_t m = d < 0 ? 0 - static_cast<std::uint64_t>(d) : static_cast<std::uint64_t>(d);
    if (m < 30'000)
        return "now";
    std::uint64_t s = m / 1000;
    std::string amount;
    if (m < 3'570'000)
        amount = std::to_string((s + 30) / 60) + "m";
    else if (m < 84'600'000)
        amount = std::to_string((s + 1'800) / 3'600) + "h";
    else if (m < 2'548'800'000)
        amount = std::to_string((s + 43'200) / 86'400) + "d";
    else if (m < 31'536'000'000)
        amount = std::to_string((s + 1'296'000) / 2'592'000) + "mo";
    else
        amount = fixed(static_cast<double>(s) / 31'536'000.0, 1) + "y";
    return d > 0 ? "in " + amount : amount + " ago";
}

std::string_view front(const CardView& card) {
    return card.sides.empty() ? std::string_view() : std::string_view(card.sides.front());
}

std::string next_due(const CardView& card, std::int64_t now) {
    if (card.schedule.state == kestrin_core::model::State::New)
        return "new";
    if (now < card.schedule.due)
        return relative(card.schedule.due, now);
    return "due";
}

std::string truncate(std::string_view text, std::size_t limit) {
    if (char_count(text) <= limit)
        return std::string(text);
    if (limit == 0)
        return {};
    return std::string(first_chars(text, limit - 1)) + "…";
}

std::string state_line(const CardView& card, std::int64_t now) {
    return std::string(card.schedule.state.name()) + ", " + next_due(card, now) + ", " +
           std::to_string(card.schedule.reps) + " reps, " + std::to_string(card.schedule.lapses) + " lapses";
}

std::string status(const protocol::Status& s, std::int64_t now) {
    std::string sync;
    if (!s.server) {
        sync = s.hosting ? "hosting: paired phones sync with this desktop (kestrin host)" : "not signed in";
    } else {
        std::string synced = s.last_sync ? "synced " + relative(*s.last_sync, now) : "never synced";
        if (s.server->starts_with("hub:"))
            sync = "hub " + s.server->substr(4) + " (" +
                   (s.connected.value_or(false) ? "connected" : "not connected") + "), " + synced;
        else
            sync = *s.server + ", " + synced;
    }
    std::string out = "kestrin core " + s.version + " at " + s.home + "\nsync: " + sync;
    if (s.sync_error)
        out += "\nlast sync failed: " + *s.sync_error;
    return out;
}

std::string decks(const std::vector<DeckSummary>& list) {
    if (list.empty())
        return "No decks. Add a card with: kestrin add --deck <name> \"question\\n---\\nanswer\"";
    struct Row {
        std::string label, counts;
    };
    std::vector<Row> rows;
    auto has_id = [&](const std::string& id) {
        return std::any_of(list.begin(), list.end(), [&](const DeckSummary& d) { return d.deck.id == id; });
    };
    // Depth-first with an explicit stack: a long parent chain cannot exhaust the call stack.
    struct Frame {
        std::size_t index;
        std::size_t depth;
    };
    for (std::size_t r = 0; r < list.size(); ++r) {
        const auto& parent = list[r].deck.parent_id;
        if (parent && has_id(*parent))
            continue;
        std::vector<Frame> stack{{r, 0}};
        while (!stack.empty()) {
            Frame f = stack.back();
            stack.pop_back();
            const DeckSummary& d = list[f.index];
            std::string label;
            for (std::size_t k = 0; k < f.depth; ++k)
                label += "  ";
            label += d.deck.name;
            rows.push_back({label, pad_left(std::to_string(d.cards), 4) + " cards " +
                                       pad_left(std::to_string(d.due), 4) + " due " +
                                       pad_left(std::to_string(d.new_), 4) + " new  " + d.deck.id});
            if (f.depth + 1 > 32)
                continue;
            for (std::size_t k = list.size(); k-- > 0;)
                if (list[k].deck.parent_id == d.deck.id)
                    stack.push_back({k, f.depth + 1});
        }
    }
    std::size_t width = 0;
    for (const Row& row : rows)
        width = std::max(width, char_count(row.label));
    std::vector<std::string> lines;
    for (const Row& row : rows)
        lines.push_back(pad_right(row.label, width) + "  " + row.counts);
    return join_lines(lines);
}

std::string cards(const std::vector<CardView>& list, std::int64_t now) {
    if (list.empty())
        return "No cards.";
    std::vector<std::string> rows;
    for (const CardView& c : list) {
        std::string_view first = front(c);
        if (auto nl = first.find('\n'); nl != std::string_view::npos) {
            first = first.substr(0, nl);
            if (first.ends_with('\r'))
                first.remove_suffix(1);
        }
        std::string row = c.card.id + "  " + pad_right(next_due(c, now), 9) + " " + truncate(first, 60);
        for (const auto& tag : c.card.tags)
            row += " #" + tag;
        rows.push_back(std::move(row));
    }
    return join_lines(rows);
}

std::string tags(const std::vector<protocol::TagSummary>& list, std::int64_t now) {
    if (list.empty())
        return "No tags. Tag a card with: kestrin edit <id> --tags <tag>";
    std::size_t width = 0;
    for (const auto& t : list)
        width = std::max(width, char_count(t.tag));
    std::vector<std::string> rows;
    for (const auto& t : list)
        rows.push_back(pad_right(t.tag, width) + "  " + pad_left(std::to_string(t.cards), 4) +
                       " cards  used " + relative(t.last_used, now));
    return join_lines(rows);
}

std::string card(const CardView& c, const std::optional<std::string>& deck_name, std::int64_t now) {
    std::string out = header(c, deck_name) + "\n" + state_line(c, now) + "\n\n";
    for (std::size_t i = 0; i < c.sides.size(); ++i)
        out += (i ? "\n---\n" : "") + c.sides[i];
    return out;
}

std::string history(const CardHistory& h, const std::optional<std::string>& deck_name, std::int64_t now) {
    std::string out = header(h.card, deck_name) + "\n" + state_line(h.card, now);
    if (h.reviews.empty())
        return out + "\n\nNever reviewed.";
    out += "\n\n";
    for (std::size_t i = 0; i < h.reviews.size(); ++i) {
        const auto& r = h.reviews[i];
        std::string interval = r.interval_days == 0 ? "again at once"
                               : r.interval_days == 1
                                   ? "next in 1 day"
                                   : "next in " + std::to_string(r.interval_days) + " days";
        std::string row = pad_left(relative(r.review.reviewed_at, now), 9) + "  " +
                          pad_right(r.remembered ? "Remembered" : "Forgot", 10) + "  " +
                          pad_right(interval, 14);
        if (r.review.duration_ms)
            row += "  took " + fixed(static_cast<double>(*r.review.duration_ms) / 1000.0, 1) + "s";
        row.resize(kestrin_core::model::trim_whitespace_end(row).size());
        out += (i ? "\n" : "") + row;
    }
    return out;
}

std::string next_review(const protocol::NextReview& n) {
    std::string counts =
        std::to_string(n.remaining.due) + " due, " + std::to_string(n.remaining.new_) + " new";
    if (!n.card)
        return "Nothing to review (" + counts + ").";
    return n.card->card.id + "  (" + counts + ")\n\n" + std::string(front(*n.card));
}

std::string stats(const protocol::Stats& s) {
    std::string retention = s.retention_30d ? fixed(*s.retention_30d * 100.0, 0) + "%" : "n/a";
    return std::to_string(s.cards) + " cards, " + std::to_string(s.due) + " due, " + std::to_string(s.new_) +
           " new\n" + std::to_string(s.reviews_today) + " reviews today, 30-day retention " + retention;
}

std::string imported(const protocol::Imported& i) {
    std::string names;
    for (const Deck& d : i.decks) {
        bool top = !d.parent_id || std::none_of(i.decks.begin(), i.decks.end(),
                                                [&](const Deck& o) { return o.id == *d.parent_id; });
        if (top)
            names += (names.empty() ? "" : ", ") + d.name;
    }
    std::string out = "Imported " + plural(i.decks.size(), "deck") + ", " + plural(i.cards, "card") +
                      " and " + plural(i.reviews, "review") + " from Mochi: " + names;
    if (i.skipped != 0)
        out += "\nSkipped " + plural(i.skipped, "card") + " (trashed or empty)";
    if (i.attachments != 0)
        out += "\n\nLeft out " + plural(i.attachments, "attachment") +
               ": Kestrin can't show images or audio yet";
    return out;
}

std::string web_status(const protocol::WebStatus& w) {
    if (!w.enabled)
        return "Web access is off. Turn it on with: kestrin web on";
    std::string out = w.running ? "Web access is on." : "Web access is on but not serving.";
    if (w.error)
        out += " " + *w.error;
    if (!w.urls.empty()) {
        out += "\nOpen it at:";
        for (const auto& u : w.urls)
            out += "\n  " + u;
    }
    if (w.token)
        out += "\nToken: " + *w.token;
    if (w.link)
        out += "\nSign-in link: " + *w.link;
    return out;
}

std::string host_status(const protocol::HostStatus& h, std::int64_t now) {
    std::string out = !h.enabled  ? "Hosting is off. Pair a phone with: kestrin host pair"
                      : h.running ? "Hosting: phones paired with this desktop sync with it."
                                  : "Hosting is on but not running.";
    if (h.error)
        out += " " + *h.error;
    if (h.endpoint_id)
        out += "\nEndpoint: " + *h.endpoint_id;
    if (h.devices.empty())
        return out + "\nNo devices paired.";
    std::size_t width = 0;
    for (const auto& d : h.devices)
        width = std::max(width, char_count(d.device.name));
    for (const auto& d : h.devices) {
        std::string state = d.connected   ? "connected"
                            : d.last_sync ? "synced " + relative(*d.last_sync, now)
                                          : "offline";
        out += "\n  " + pad_right(d.device.name, width) + "  " + d.device.id + "  " + state;
    }
    return out;
}

std::int64_t minutes_left(std::int64_t expires_at, std::int64_t now) {
    std::int64_t d = saturating_diff(expires_at, now);
    // Half away from zero, in integers: no rounding surprises from doubles.
    std::int64_t q = d / 60'000, r = d % 60'000;
    if (r >= 30'000)
        ++q;
    else if (r <= -30'000)
        --q;
    return q;
}

std::string pair_ticket(const protocol::PairTicket& t, std::int64_t now, bool draw_code) {
    std::string out;
    if (draw_code) {
        std::string link = "kestrin://pair/";
        for (char c : t.ticket)
            link += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (auto code = qr::render(link))
            out += *code;
    }
    out += t.ticket + "\n\nScan it in Kestrin on your phone (Settings → Pair with your computer), valid " +
           std::to_string(minutes_left(t.expires_at, now)) +
           " minutes, once. Or on another device: kestrin sync login --hub <ticket>";
    return out;
}

} // namespace kestrin::output
