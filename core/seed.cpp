/*
 * Fills a library with ready-made content in two ways. `write_help_deck` puts a fixed deck of help
 * cards straight into an open database, with ids and times derived from SEED_TIME.
 * `sample_library` opens the store under a home directory and works through the store's own
 * methods, moving its clock forward between steps so that the cards end up with a past. Both build
 * card text with `join_sides`.
 */
#include "core/seed.hpp"

#include <array>
#include <string>
#include <vector>

#include "core/base.hpp"
#include "core/model/ulid.hpp"
#include "core/store/internal.hpp"
#include "core/store/queue.hpp"
#include "core/store/store.hpp"

namespace kestrin_core::seed {

namespace {

// Holds pointers to string literals rather than std::string, so that the table below can be a
// compile-time constant.
struct HelpCard {
    const char* front;
    const char* back;
};

// A card's place in this table decides its id and its times, so inserting or reordering entries
// changes those of the cards after it; appending leaves the earlier ones alone. The array size
// must grow along with it.
constexpr std::array<HelpCard, 5> HELP_CARDS{{
    {"What does a line with only `---` do in a card?", "It splits the card into sides. The first side is the "
                                                       "question; the rest are revealed when you flip it."},
    {"How do you answer a card while reviewing?", "Press Space (Enter in the terminal) to reveal the answer, "
                                                  "then say whether you remembered it: 1 forgot, 2 "
                                                  "remembered."},
    {"Why is a card you know well shown less often?", "Kestrin schedules with FSRS. Each answer updates how "
                                                      "well you know the card, so cards you keep remembering "
                                                      "wait longer and ones you forget come back sooner."},
    {"Can other tools use Kestrin?", "Yes. The `kestrin` command line does everything the app does (add "
                                     "`--json` for scripts), and web access "
                                     "serves the same operations over HTTP."},
    {"How do you make your own deck?", "Create a deck, then add cards: write the question, a line with "
                                       "`---`, then the answer. From a terminal: "
                                       "`printf 'hola\\n---\\nhello' | kestrin add --deck Spanish -`."},
}};

// Puts a line of `---` between sides: "a", "b", "c" become "a\n---\nb\n---\nc".
std::string join_sides(std::initializer_list<const char*> sides) {
    std::string out;
    for (const char* s : sides) {
        // The separator depends on text already being there, so the first side must not be empty:
        // "" and "b" would give a card with the single side "b".
        if (!out.empty())
            out += "\n---\n";
        out += s;
    }
    return out;
}

protocol::NewCard sample_card(const std::string& deck, std::initializer_list<const char*> sides,
                              std::vector<std::string> tags) {
    return {deck, join_sides(sides), std::move(tags)};
}

// Records one answer that took 4000 ms, at whatever time the store's clock is set to, and drops
// the card view that comes back.
Result<void> sample_answer(store::Store& store, const std::string& card_id, bool remembered) {
    TRY(store.answer({card_id, remembered, 4000}));
    return {};
}

} // namespace

// Every row is written under the caller's `seq`. No transaction is opened here, so after a failure
// partway it is up to the caller to undo the rows already written.
Result<void> write_help_deck(sqlite3* db, const kestrin_srs::Scheduler& scheduler, std::int64_t seq) {
    // The deck takes number 0 in its id and the cards take 1 to 5, which keeps the ids apart even
    // though the first card shares the deck's time.
    model::Deck deck{model::encode_ulid(model::ulid_value(SEED_TIME, 0)),
                     "Kestrin basics",
                     std::nullopt,
                     SEED_TIME,
                     SEED_TIME,
                     false};
    TRY(store::put_deck(db, deck, seq));
    for (std::size_t i = 0; i < HELP_CARDS.size(); ++i) {
        // Each card is one millisecond later than the one before, so order of creation matches the
        // table: the third card has i = 2, time SEED_TIME + 2 and number 3.
        std::int64_t at = SEED_TIME + static_cast<std::int64_t>(i);
        model::Card card{model::encode_ulid(model::ulid_value(at, i + 1)),
                         deck.id,
                         join_sides({HELP_CARDS[i].front, HELP_CARDS[i].back}),
                         {"kestrin"},
                         at,
                         at,
                         false};
        TRY(store::put_card(db, card, seq));
        // Recompute is given only the card's id, so the card has to be stored first.
        TRY(store::queue::recompute(db, scheduler, card.id));
    }
    return {};
}

// Stops at the first step that fails; the steps before it are not undone here.
Result<void> sample_library(const std::filesystem::path& home) {
    auto store = TRY(store::Store::open_with(TRY(store::open_connection(home / "kestrin.db")), false));
    const std::int64_t now = now_ms();
    // 2,592,000,000 ms is 30 days. Decks and cards are created at that point so that all the
    // answers below come after them.
    store.set_clock(now - 2'592'000'000);

    auto spanish = TRY(store.create_deck({"Spanish", std::nullopt}));
    auto python = TRY(store.create_deck({"Python", std::nullopt}));
    // The answers below pick cards by their place in this list, so a card inserted in the middle
    // would shift who gets which history.
    auto es = TRY(store.create_cards(
        {{sample_card(spanish.id, {"**la biblioteca**", "the library"}, {"vocab", "places"}),
          sample_card(spanish.id,
                      {"**el desayuno**", "breakfast", "*Desayuno a las ocho.* I have breakfast at eight."},
                      {"vocab", "food"}),
          sample_card(spanish.id, {"**madrugar**", "to get up early"}, {"vocab", "verbs"}),
          sample_card(spanish.id,
                      {"When do you use *ser* rather than *estar*?",
                       "*Ser* for what something is: identity, origin, profession, time.",
                       "*Estar* for how or where it is: location, mood, the result of a change."},
                      {"grammar"}),
          sample_card(spanish.id, {"**aprovechar**", "to make the most of something"}, {"vocab", "verbs"}),
          sample_card(spanish.id, {"**tener ganas de**", "to feel like doing something"},
                      {"vocab", "expressions"})}}));
    auto py = TRY(store.create_cards(
        {{sample_card(python.id,
                      {"What does `len(xs)` give for a list `xs`?", "The number of items in `xs`."},
                      {"python", "programming"}),
          sample_card(python.id,
                      {"How do you build the squares of 0 to 9 as a list?", "`[n * n for n in range(10)]`"},
                      {"python", "programming"}),
          sample_card(
              python.id,
              {"What is the difference between `is` and `==`?",
               "`is` asks whether both sides are the same object; `==` asks whether their values are equal."},
              {"python", "programming"})}}));

    // Numbers count from 1, so id(es, 1) is the first card; 0 is not allowed.
    auto id = [](const std::vector<model::CardView>& cards, std::size_t number) {
        return cards[number - 1].card.id;
    };
    // 864,000,000 ms is 10 days: three Spanish cards are remembered and the fifth is forgotten.
    store.set_clock(now - 864'000'000);
    TRY(sample_answer(store, id(es, 1), true));
    TRY(sample_answer(store, id(es, 2), true));
    TRY(sample_answer(store, id(es, 3), true));
    TRY(sample_answer(store, id(es, 5), false));
    // 259,200,000 ms is 3 days. Cards 1 and 2 are remembered again and 5 is forgotten a second
    // time; 4 and 6 never get an answer, so the sample also holds unstudied cards.
    store.set_clock(now - 259'200'000);
    TRY(sample_answer(store, id(es, 1), true));
    TRY(sample_answer(store, id(es, 2), true));
    TRY(sample_answer(store, id(es, 5), false));
    // The last two answers fall on the present moment, and the third Python card stays unanswered.
    store.set_clock(now);
    TRY(sample_answer(store, id(py, 1), true));
    TRY(sample_answer(store, id(py, 2), true));
    // Removes the fixed time once the history is complete.
    store.set_clock(std::nullopt);
    return {};
}

} // namespace kestrin_core::seed
