/*
 * Plays the part of a core in memory: decks and cards in plain containers, filled with sample
 * content and changed by the same operations a live core offers. `fresh` builds the starting deck,
 * `lived_in` adds two decks and a review past to it, and `caught_up` pushes every card of that
 * into the future. Answers go through the real scheduler, so `settle_memory` must first give
 * reviewed cards a memory state. Reviews themselves aren't stored: a card's history is worked out
 * backwards from its schedule each time. Ids come from one counter and the time from `now`, which
 * a caller can replace.
 */
#include "app/bridge/fixture.hpp"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "core/model/content.hpp"
#include "core/sort.hpp"
#include "srs/scheduler.hpp"

namespace kestrin_desktop::bridge {

using kestrin_core::Error;
using kestrin_core::model::ReviewView;
using kestrin_core::model::State;
using kestrin_core::protocol::CardSort;

namespace {

// A line holding only `---` in `content` separates the card's sides, so a text can have two sides
// or more.
struct SampleCard {
    const char* content;
    std::vector<std::string> tags;
};

const SampleCard BASICS[] = {
    {"What does a line with only `---` do in a card?\n---\nIt splits the card into sides. The first side is "
     "the question; the rest are revealed when you flip it.",
     {"kestrin"}},
    {"How do you answer a card while reviewing?\n---\nPress Space (Enter in the terminal) to reveal the "
     "answer, "
     "then say whether you remembered it: 1 forgot, 2 remembered.",
     {"kestrin"}},
    {"Why is a card you know well shown less often?\n---\nKestrin schedules with FSRS. Each answer updates "
     "how "
     "well you know the card, so cards you keep remembering wait longer and ones you forget come back "
     "sooner.",
     {"kestrin"}},
    {"Can other tools use Kestrin?\n---\nYes. The `kestrin` command line does everything the app does (add "
     "`--json` for scripts), and web access serves the same operations over HTTP.",
     {"kestrin"}},
    {"How do you make your own deck?\n---\nCreate a deck, then add cards: write the question, a line with "
     "`---`, "
     "then the answer. From a terminal: `printf 'hola\\n---\\nhello' | kestrin add --deck Spanish -`.",
     {"kestrin"}},
};

// `reps` also sets the last review, placed that many days before the due time. For a new card
// `reps` and `lapses` aren't read.
struct SpanishCard {
    SampleCard card;
    std::optional<std::int64_t> due_offset; // from now; none for a new card
    std::uint32_t reps;
    std::uint32_t lapses;
};

// The two long texts are the only sample cards that hold "hubiera": searches in the demo
// scenes look for it and expect exactly these two.
const SpanishCard SPANISH[] = {
    {{"**la biblioteca**\n---\nthe library", {"vocab", "places"}}, -HOUR_MS, 4, 0},
    {{"**el desayuno**\n---\nbreakfast\n---\n*Desayuno a las ocho.* I have breakfast at eight.",
      {"vocab", "food"}},
     -2 * HOUR_MS,
     6,
     1},
    {{"**madrugar**\n---\nto get up early", {"vocab", "verbs"}}, -3 * HOUR_MS, 2, 0},
    {{"**la sobremesa**\n---\nthe time spent talking at the table after a meal", {"vocab", "culture"}},
     3 * HOUR_MS,
     5,
     0},
    {{"When do you use *ser* rather than *estar*?\n---\n*Ser* for what something is: identity, origin, "
      "profession, time.\n---\n*Estar* for how or where it is: location, mood, the result of a change.",
      {"grammar"}},
     2 * DAY_MS,
     9,
     2},
    {{"Translate into English:\n\n*Si hubiera sabido que el museo cerraba los lunes, habría ido el domingo y "
      "te habría traído un recuerdo de la exposición.*\n---\nIf I had known that the museum closed on "
      "Mondays, I "
      "would have gone on Sunday and brought you back a souvenir from the exhibition.\n\n*Hubiera sabido* is "
      "the "
      "past perfect subjunctive: the condition that did not happen. *Habría ido* is the conditional perfect: "
      "what would have followed.",
      {"grammar", "subjunctive"}},
     5 * DAY_MS,
     3,
     0},
    {{"**aprovechar**\n---\nto make the most of something", {"vocab", "verbs"}}, std::nullopt, 0, 0},
    {{"**el atardecer**\n---\nsunset", {"vocab"}}, std::nullopt, 0, 0},
    {{"*Ojalá* comes from the Arabic *law šā' Allāh*, \"if God wills\", and today simply means \"I hope\" or "
      "\"if only\": *ojalá llueva mañana*, *ojalá lo hubiera sabido antes*. Some four thousand Spanish words "
      "came from Arabic during the centuries of al-Andalus, many of them beginning with *al-*: *almohada* "
      "(pillow), *aceite* (oil), *azúcar* (sugar), *alcalde* (mayor) and *ajedrez* (chess).",
      {"culture"}},
     std::nullopt,
     0,
     0},
    {{"**tener ganas de**\n---\nto feel like doing something", {"vocab", "expressions"}}, 12 * DAY_MS, 7, 0},
};

// `lived_in` walks this list with a fixed count of 4 and makes the first two cards due, so the
// count and the order here matter there.
const char* const RUST[] = {
    "What does `?` do in a function returning `Result`?\n---\nReturns early with the error (converted with "
    "`From`), otherwise unwraps the `Ok` value.",
    "`Rc<T>` vs `Arc<T>`?\n---\n`Arc` uses atomic reference counts, so it is `Send + Sync`; `Rc` is cheaper "
    "but "
    "single-threaded.",
    "What is a lifetime elision rule?\n---\nWith one input reference, its lifetime is given to every output "
    "reference.",
    "What does `#[derive(Clone, Copy)]` require?\n---\nEvery field must be `Copy`.",
};

// The scheduler the store answers with: its default weights and retention.
const kestrin_srs::Scheduler SCHEDULER{};

// Gives every reviewed sample card a memory state the scheduler can go on from: the stability
// whose interval is the card's (at the default retention a stability of n days gives n days)
// and the difficulty of a card first remembered. Without it a sample answer would start from
// a stability of zero.
void settle_memory(std::vector<CardView>& cards) {
    // Rating 3 on an empty schedule is a first remembered answer; just its difficulty is used, so
    // the time 0 passed along is arbitrary.
    const double first_remembered = SCHEDULER.review({}, 3, 0).difficulty;
    for (auto& c : cards) {
        auto& s = c.schedule;
        if (s.state == State::New || !s.last_review)
            continue;
        // The Spanish card *la biblioteca* has 4 reps and so lies 4 days between last review and
        // due: its stability becomes 4. The lower bound covers cards whose due time is at or very
        // near the last review.
        const double days = static_cast<double>(s.due - *s.last_review) / static_cast<double>(DAY_MS);
        s.stability = std::max(days, kestrin_srs::MIN_INITIAL_STABILITY);
        s.difficulty = first_remembered;
    }
}

// A card due exactly now counts as due. A new card never does, although its `due` holds its
// creation time, so due and new counts don't overlap.
bool is_due(const CardView& c, std::int64_t now) {
    return c.schedule.state != State::New && c.schedule.due <= now;
}

} // namespace

// A set `clock` replaces the system time, which lets the sample's due cards be judged at a chosen
// moment.
std::int64_t Fixture::now() const { return clock ? clock() : kestrin_core::now_ms(); }

// Decks and cards draw on the same counter, so no two ids share a number. The padding gives a
// fixed width: 7 with the prefix FXC becomes FXC, 21 zeros and a 7, so ids with one prefix sort in
// creation order. A 64-bit number has at most 20 digits, so 22 and the terminator fit the buffer.
std::string Fixture::make_id(std::string_view prefix) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%022llu", static_cast<unsigned long long>(++next_id));
    return std::string(prefix) + digits;
}

// The reference points into `decks`; callers copy the id or the whole deck from it at once, before
// adding another.
Deck& Fixture::add_deck(std::string name, std::int64_t created_at) {
    Deck d;
    d.id = make_id("FXD");
    d.name = std::move(name);
    d.created_at = d.updated_at = created_at;
    return decks.emplace_back(std::move(d));
}

// With `reviewed_due` the card counts as reviewed once, one day before that time; without it the
// card is new. Stability and difficulty keep their defaults until `settle_memory` runs. The
// returned reference points into the `cards` vector, so the next added card can invalidate it.
CardView& Fixture::add_card(const std::string& deck_id, std::string content, std::vector<std::string> tags,
                            std::int64_t created_at, std::optional<std::int64_t> reviewed_due) {
    kestrin_core::model::Card c;
    c.id = make_id("FXC");
    c.deck_id = deck_id;
    c.content = std::move(content);
    c.tags = std::move(tags);
    c.created_at = c.updated_at = created_at;
    kestrin_core::model::Schedule s;
    if (reviewed_due) {
        s.state = State::Review;
        s.due = *reviewed_due;
        s.last_review = *reviewed_due - DAY_MS;
        s.reps = 1;
    } else {
        s.state = State::New;
        s.due = created_at;
    }
    return cards.emplace_back(CardView::make(std::move(c), s));
}

// The pointer is good until a card is added or deleted, as either can move the vector's elements.
// An unknown id gives null.
CardView* Fixture::find(std::string_view id) {
    auto it = std::find_if(cards.begin(), cards.end(), [&](const CardView& c) { return c.card.id == id; });
    return it == cards.end() ? nullptr : &*it;
}

// The search changes nothing, so the cast just lets one body serve both forms; the result is const
// again.
const CardView* Fixture::find(std::string_view id) const { return const_cast<Fixture*>(this)->find(id); }

Fixture Fixture::fresh() {
    Fixture f;
    const std::string deck = f.add_deck("Kestrin basics", FRESH_TIME).id;
    std::int64_t at = FRESH_TIME;
    // Creation times one millisecond apart keep the listed order wherever cards are sorted by
    // creation, as new cards are in `next_review`.
    for (const auto& c : BASICS)
        f.add_card(deck, c.content, c.tags, at++, std::nullopt);
    return f;
}

// At `now` this gives 19 cards in three decks: 5 due (three Spanish, two Rust), 5 new (three
// Spanish, two Rust) and 9 scheduled for later.
Fixture Fixture::lived_in(std::int64_t now) {
    Fixture f = fresh();
    std::int64_t k = 0;
    for (auto& c : f.cards) {
        if (c.card.deck_id != f.decks.front().id)
            continue;
        c.schedule.state = State::Review;
        c.schedule.last_review = now - 2 * DAY_MS;
        // The five basics fall due 1 to 5 days from now, so none is due yet; with the last review
        // 2 days ago their intervals run from 3 to 7 days.
        c.schedule.due = now + (k + 1) * DAY_MS;
        c.schedule.reps += 1;
        ++k;
    }

    const std::int64_t spanish_at = now - 30 * DAY_MS;
    const std::string spanish = f.add_deck("Spanish", spanish_at).id;
    std::int64_t i = 0;
    for (const auto& s : SPANISH) {
        std::optional<std::int64_t> due;
        if (s.due_offset)
            due = now + *s.due_offset;
        // The reference is used only until the next turn of the loop, where another `add_card` may
        // move the vector.
        auto& c = f.add_card(spanish, s.card.content, s.card.tags, spanish_at + i++, due);
        if (due) {
            c.schedule.reps = s.reps;
            c.schedule.lapses = s.lapses;
            // Replaces the one-day gap set by `add_card`. *El desayuno*, due 2 hours ago with 6
            // reps, was last reviewed 6 days and 2 hours ago.
            c.schedule.last_review = *due - static_cast<std::int64_t>(s.reps) * DAY_MS;
        }
    }

    const std::int64_t rust_at = now - 10 * DAY_MS;
    const std::string rust = f.add_deck("Rust", rust_at).id;
    for (std::int64_t j = 0; j < 4; ++j) {
        std::optional<std::int64_t> due;
        // The first two cards fell due 20 minutes ago at the same instant; the other two stay new.
        if (j < 2)
            due = now - 20 * MINUTE_MS;
        f.add_card(rust, RUST[j], {"rust", "programming"}, rust_at + j, due);
    }
    // Stability is derived from the due and last review times, so this has to follow every change
    // to them.
    settle_memory(f.cards);
    return f;
}

Fixture Fixture::caught_up(std::int64_t now) {
    Fixture f = lived_in(now);
    std::int64_t k = 0;
    for (auto& c : f.cards) {
        c.schedule.state = State::Review;
        c.schedule.last_review = now - DAY_MS;
        // The 19 cards fall due hourly from 3 to 21 hours ahead. With no new cards left either,
        // nothing is up for review for the next 3 hours.
        c.schedule.due = now + 3 * HOUR_MS + k++ * HOUR_MS;
        c.schedule.reps += 1;
    }
    // The intervals have changed, so the stabilities from `lived_in` no longer fit. The first card
    // now spans 27 hours, or 1.125 days.
    settle_memory(f.cards);
    return f;
}

// The deck must exist, or the card would belong to no summary. The new card is stamped with the
// current time, and the caller gets a copy.
Result<CardView> Fixture::create_card(const kestrin_core::protocol::NewCard& card) {
    if (std::none_of(decks.begin(), decks.end(), [&](const Deck& d) { return d.id == card.deck_id; }))
        return Error::not_found("deck", card.deck_id);
    return add_card(card.deck_id, card.content, kestrin_core::model::normalize_tags(card.tags), now(),
                    std::nullopt);
}

Result<Deck> Fixture::create_deck(std::string_view name) {
    // Trimming comes before the check, so a name made of spaces alone is refused too. The trimmed
    // form is what gets stored.
    auto trimmed = kestrin_core::model::trim_whitespace(name);
    if (trimmed.empty())
        return Error::invalid_params("A deck needs a name");
    return add_deck(std::string(trimmed), now());
}

void Fixture::delete_card(std::string_view id) {
    // An unknown id removes nothing and is no error.
    std::erase_if(cards, [&](const CardView& c) { return c.card.id == id; });
}

// Fields absent from the update stay as they are. `updated_at` moves even if none is present, and
// `tags` reads it as the time a tag was last used.
Result<CardView> Fixture::update_card(const kestrin_core::protocol::CardUpdate& update) {
    CardView* c = find(update.id);
    if (!c)
        return Error::not_found("card", update.id);
    if (update.content) {
        c->card.content = *update.content;
        // The sides are derived from the content and stored beside it, so they must be split again
        // whenever it changes.
        c->sides = kestrin_core::model::sides(c->card.content);
    }
    if (update.tags)
        c->card.tags = kestrin_core::model::normalize_tags(*update.tags);
    if (update.deck_id)
        c->card.deck_id = *update.deck_id;
    c->card.updated_at = now();
    return *c;
}

Result<CardView> Fixture::card(std::string_view id) const {
    if (const CardView* c = find(id))
        return *c;
    return Error::not_found("card", id);
}

// The time is read once, so all decks are judged at the same moment. A card counts for its own
// deck and not for a parent, and a deck without cards is listed with zeros. In the lived-in sample
// at its `now`, Spanish has 10 cards, 3 due and 3 new.
std::vector<DeckSummary> Fixture::deck_summaries() const {
    const std::int64_t t = now();
    std::vector<DeckSummary> out;
    out.reserve(decks.size());
    for (const auto& d : decks) {
        DeckSummary s{d, 0, 0, 0};
        for (const auto& c : cards) {
            if (c.card.deck_id != d.id)
                continue;
            ++s.cards;
            s.due += is_due(c, t);
            s.new_ += c.schedule.state == State::New;
        }
        out.push_back(std::move(s));
    }
    return out;
}

// Both needle and content are lowered, so case doesn't matter. Only the content is searched, not
// the tags; an empty query matches every card. The deck filter is exact and leaves out child
// decks. Sorting works on copies, so the stored order stays as it was.
std::vector<CardView> Fixture::list(const std::optional<std::string>& deck_id, std::string_view query,
                                    CardSort sort, bool descending, std::uint32_t seed) const {
    const std::string needle = kestrin_core::model::to_lower(query);
    std::vector<CardView> out;
    for (const auto& c : cards) {
        if (deck_id && c.card.deck_id != *deck_id)
            continue;
        if (!needle.empty() &&
            kestrin_core::model::to_lower(c.card.content).find(needle) == std::string::npos)
            continue;
        out.push_back(c);
    }
    kestrin_core::sort::sort(out, sort, descending, seed);
    return out;
}

kestrin_core::protocol::NextReview Fixture::next_review(const std::optional<std::string>& deck_id) const {
    const std::int64_t t = now();
    // Pointers avoid copying cards just to sort them, and hold because `cards` doesn't change in
    // here. A reviewed card whose time hasn't come enters neither list.
    std::vector<const CardView*> due, fresh;
    for (const auto& c : cards) {
        if (deck_id && c.card.deck_id != *deck_id)
            continue;
        if (is_due(c, t))
            due.push_back(&c);
        else if (c.schedule.state == State::New)
            fresh.push_back(&c);
    }
    // Longest overdue first; a stable sort keeps stored order on ties. In the lived-in sample
    // *madrugar*, 3 hours late, leads, and the two Rust cards with equal times come last in their
    // listed order.
    std::stable_sort(due.begin(), due.end(),
                     [](const CardView* a, const CardView* b) { return a->schedule.due < b->schedule.due; });
    std::stable_sort(fresh.begin(), fresh.end(), [](const CardView* a, const CardView* b) {
        return a->card.created_at < b->card.created_at;
    });
    kestrin_core::protocol::NextReview next;
    // New cards are offered only once nothing is due; with both lists empty the card stays unset.
    if (!due.empty())
        next.card = *due.front();
    else if (!fresh.empty())
        next.card = *fresh.front();
    // The counts include the card being offered: 5 and 5 for the whole lived-in sample at its
    // `now`.
    next.remaining = {due.size(), fresh.size()};
    return next;
}

Result<CardView> Fixture::answer(std::string_view card_id, bool remembered) {
    CardView* c = find(card_id);
    if (!c)
        return Error::not_found("card", card_id);
    // Remembered maps to rating 3 and forgot to 1. The scheduler builds on the card's present
    // stability and difficulty, and the new schedule replaces the old one; no review record is
    // kept.
    c->schedule = SCHEDULER.review(c->schedule, remembered ? 3 : 1, now());
    return *c;
}

// Invents a review list that agrees with the card's reps, lapses, last review and due time. It
// works from the newest review (index n - 1) back to the oldest (index 0), and the same schedule
// always gives the same list. A card never reviewed has none.
std::vector<ReviewView> synthesised_history(const CardView& card) {
    const auto& s = card.schedule;
    if (!s.last_review)
        return {};
    const std::int64_t n = std::max<std::int64_t>(s.reps, 1);
    // Lapses take the indexes from 1 to m. The cap of n - 2 keeps the first and the newest review
    // remembered: 6 reps and 1 lapse make index 1 the forgotten one.
    const std::int64_t m = n < 2 ? 0 : std::min<std::int64_t>(s.lapses, n - 2);
    const auto forgot = [m](std::int64_t j) { return j >= 1 && j <= m; };

    std::vector<std::int64_t> interval(static_cast<std::size_t>(n), 0);
    // Whole days, with a due time before the last review counted as 0.
    std::int64_t p = std::max<std::int64_t>((s.due - *s.last_review) / DAY_MS, 0);
    interval[n - 1] = p;
    for (std::int64_t j = n - 2; j >= 0; --j) {
        if (forgot(j))
            continue; // a lapse reschedules at once
        // Each earlier interval is about three fifths of the next, rounded to whole days and at
        // least 1. With 6 reps, 1 lapse and a 6-day interval the list reads, oldest first, 1, 0,
        // 1, 2, 4, 6; the 0 is the lapse.
        p = 3 * p + 2 < 5 ? 1 : std::min((3 * p + 2) / 5, std::max<std::int64_t>(p - 1, 1));
        interval[j] = p;
    }

    std::vector<std::int64_t> at(static_cast<std::size_t>(n), 0);
    at[n - 1] = *s.last_review;
    // The gap before review j is the interval of review j - 1, or 10 minutes if that one was
    // forgotten, which is so for j from 2 to m + 1. In the example above, review 2 follows the
    // lapse at 1 by 10 minutes.
    for (std::int64_t j = n - 1; j >= 1; --j)
        at[j - 1] = at[j] - (j >= 2 && j <= m + 1 ? 10 * MINUTE_MS : interval[j - 1] * DAY_MS);

    std::vector<ReviewView> out;
    out.reserve(static_cast<std::size_t>(n));
    // Newest first. Ids end in the review's index, and the made-up durations grow with it: 1200 ms
    // for index 0, 4700 ms for index 5.
    for (std::int64_t j = n - 1; j >= 0; --j) {
        ReviewView r;
        r.review.id = card.card.id + "-" + std::to_string(j);
        r.review.card_id = card.card.id;
        r.remembered = !forgot(j);
        r.review.rating = r.remembered ? 3 : 1;
        r.review.reviewed_at = at[j];
        r.review.duration_ms = 1200 + 700 * j;
        r.interval_days = interval[j];
        // The newest entry carries the card's real schedule, so the history ends where the card
        // stands now.
        if (j == n - 1) {
            r.schedule = s;
        } else {
            r.schedule.state = r.remembered ? State::Review : State::Relearning;
            r.schedule.last_review = at[j];
            r.schedule.due = at[j] + interval[j] * DAY_MS;
            // Earlier entries borrow the present stability and difficulty, as no past values
            // exist. Their reps and lapses count up to that review: with one lapse, index 0 shows
            // 1 and 0, index 4 shows 5 and 1.
            r.schedule.stability = s.stability;
            r.schedule.difficulty = s.difficulty;
            r.schedule.reps = static_cast<std::uint32_t>(j + 1);
            r.schedule.lapses = static_cast<std::uint32_t>(std::min(j, m));
        }
        out.push_back(std::move(r));
    }
    return out;
}

Result<CardHistory> Fixture::history(std::string_view card_id) const {
    const CardView* c = find(card_id);
    if (!c)
        return Error::not_found("card", card_id);
    return CardHistory{*c, synthesised_history(*c)};
}

// The deck decides the order only: tags from every deck are returned with counts over all cards,
// and those used in the chosen deck or below it come first. Without a deck nothing is in scope,
// and the order rests on last use and name.
std::vector<kestrin_core::protocol::TagSummary>
Fixture::tags(const std::optional<std::string>& deck_id) const {
    std::unordered_set<std::string> scope;
    if (deck_id) {
        scope.insert(*deck_id);
        // Decks can be stored in any order, so the pass repeats until it adds no child. An id
        // already in the set doesn't count as growth, so the loop ends even if parents form a
        // ring.
        for (bool grew = true; grew;) {
            grew = false;
            for (const auto& d : decks)
                if (d.parent_id && scope.contains(*d.parent_id) && scope.insert(d.id).second)
                    grew = true;
        }
    }
    struct Entry {
        kestrin_core::protocol::TagSummary summary;
        bool in_scope = false;
    };
    std::vector<Entry> entries;
    for (const auto& c : cards) {
        const bool in_scope = scope.contains(c.card.deck_id);
        for (const auto& tag : c.card.tags) {
            auto it = std::find_if(entries.begin(), entries.end(),
                                   [&](const Entry& e) { return e.summary.tag == tag; });
            if (it == entries.end()) {
                entries.push_back({{tag, 0, c.card.updated_at}, false});
                // `push_back` can move the entries, so the iterator is taken afresh.
                it = entries.end() - 1;
            }
            it->summary.cards += 1;
            it->summary.last_used = std::max(it->summary.last_used, c.card.updated_at);
            it->in_scope = it->in_scope || in_scope;
        }
    }
    // Scope, then latest use, then name. In the lived-in sample "programming" and "rust" sit on
    // the same four cards and tie on last use, so the name puts "programming" first.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.in_scope != b.in_scope)
            return a.in_scope;
        if (a.summary.last_used != b.summary.last_used)
            return a.summary.last_used > b.summary.last_used;
        return a.summary.tag < b.summary.tag;
    });
    std::vector<kestrin_core::protocol::TagSummary> out;
    out.reserve(entries.size());
    for (auto& e : entries)
        out.push_back(std::move(e.summary));
    return out;
}

// Fixed text in place of a version and a data folder; the remaining fields keep their defaults.
kestrin_core::protocol::Status Fixture::status() {
    kestrin_core::protocol::Status s;
    s.version = "fixtures";
    s.home = "(in memory)";
    return s;
}

} // namespace kestrin_desktop::bridge
