/*
 * Checks the text that the output functions build from model and protocol values, and the shape of
 * the drawn QR code. The values are built in memory, and times are given as offsets from NOW,
 * which is passed in as the current time, so the expected strings stay fixed. Many tests change
 * one value step by step, so a later check also depends on the fields set before it. Whole strings
 * are compared in most places, which makes column widths, blank lines and the missing final
 * newline part of what is tested.
 */
#include <gtest/gtest.h>

#include <limits>

#include "cli/output.hpp"
#include "cli/qr.hpp"
#include "core/protocol_json.hpp"

namespace {

namespace output = kestrin::output;
namespace protocol = kestrin_core::protocol;
using kestrin_core::model::CardView;
using kestrin_core::model::DeckSummary;
using kestrin_core::model::State;

// In milliseconds, like the offsets added to it: 60'000 is a minute, 3'600'000 an hour and
// 86'400'000 a day.
constexpr std::int64_t NOW = 1'700'000'000'000;

// The deck id is fixed at D1, which the tests see again when a card is shown without a deck name.
// Reps and lapses keep their defaults, and the tests expect these to print as 0.
CardView card_view(std::string id, std::vector<std::string> sides, State state = State::New,
                   std::int64_t due = NOW, std::vector<std::string> tags = {}) {
    CardView v;
    v.card.id = std::move(id);
    v.card.deck_id = "D1";
    v.card.tags = std::move(tags);
    v.sides = std::move(sides);
    v.schedule.state = state;
    v.schedule.due = due;
    return v;
}

// Only the card count can be set. The due and new counts keep their defaults, which print as 0 in
// the deck tree.
DeckSummary deck(std::string id, std::string name, std::optional<std::string> parent,
                 std::uint64_t cards = 0) {
    DeckSummary d;
    d.deck.id = std::move(id);
    d.deck.name = std::move(name);
    d.deck.parent_id = std::move(parent);
    d.cards = cards;
    return d;
}

TEST(Output, RelativeTimeBoundaries) {
    struct Case {
        std::int64_t offset;
        std::string text;
    };
    // Each unit is rounded to the nearest whole, and the rounded value decides when the next unit
    // takes over. 3'569'999 ms is just under 59.5 minutes and gives 59m, while 3'570'000 rounds to
    // 60 and becomes 1h. In the same way 23.5 hours become 1d and 29.5 days 1mo. Years differ:
    // they start at exactly 365 days, so one millisecond less is still 12mo.
    const Case cases[] = {
        {0, "now"},
        {29'999, "now"},
        {-29'999, "now"},
        {30'000, "in 1m"},
        {-30'000, "1m ago"},
        {-3'569'999, "59m ago"},
        {-3'570'000, "1h ago"},
        {3'570'000, "in 1h"},
        {84'600'000, "in 1d"},
        {-(29LL * 86'400'000 + 43'200'000), "1mo ago"},
        {2'548'800'000, "in 1mo"},
        {-31'535'999'999, "12mo ago"},
        {-31'536'000'000, "1.0y ago"},
        {31'536'000'000LL * 3 / 2, "in 1.5y"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(output::relative(NOW + c.offset, NOW), c.text) << c.offset;
}

// The distance between the two ends doesn't fit in 64 bits, and signed overflow is undefined in
// C++. The expected values are those of a difference held at the limit: about 9.22e18 ms is
// 292471208.7 years of 365 days, or 153'722'867'280'913 minutes after rounding. With `min` and 0
// the difference fits, but its negation would not.
TEST(Output, RelativeTimeSaturatesAtTheEndsOfTheRange) {
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(output::relative(min, max), "292471208.7y ago");
    EXPECT_EQ(output::relative(max, min), "in 292471208.7y");
    EXPECT_EQ(output::relative(min, 0), "292471208.7y ago");
    EXPECT_EQ(output::minutes_left(max, min), 153'722'867'280'913);
    EXPECT_EQ(output::minutes_left(min, max), -153'722'867'280'913);
}

TEST(Output, NextDueStateLineAndTruncation) {
    // The card's due time is NOW here too, yet a new card says "new" and not "due": the state is
    // looked at before the time.
    EXPECT_EQ(output::next_due(card_view("c", {"q"}), NOW), "new");
    // A card less than half a minute ahead says "now", and one whose time has come says "due".
    EXPECT_EQ(output::next_due(card_view("c", {"q"}, State::Review, NOW + 29'999), NOW), "now");
    EXPECT_EQ(output::next_due(card_view("c", {"q"}, State::Review, NOW), NOW), "due");
    EXPECT_EQ(output::next_due(card_view("c", {"q"}, State::Review, NOW + 3 * 86'400'000), NOW), "in 3d");
    auto c = card_view("c", {"q"}, State::Review, NOW + 3 * 86'400'000);
    c.schedule.reps = 5;
    c.schedule.lapses = 1;
    EXPECT_EQ(output::state_line(c, NOW), "review, in 3d, 5 reps, 1 lapses");
    // The first "new" is the state and the second is the due text.
    EXPECT_EQ(output::state_line(card_view("c", {"q"}), NOW), "new, new, 0 reps, 0 lapses");

    std::string sixty(60, 'x');
    EXPECT_EQ(output::truncate(sixty, 60), sixty);
    // The limit includes the ellipsis: 61 characters cut to 60 keep 59 and add the mark. Text of
    // exactly 60 stays whole.
    EXPECT_EQ(output::truncate(sixty + "y", 60), std::string(59, 'x') + "…");
    // Characters are counted, not bytes. Each é takes two bytes in UTF-8, so a byte count would
    // cut in the wrong place.
    EXPECT_EQ(output::truncate("ééé", 2), "é…");
    EXPECT_EQ(output::front(card_view("c", {})), "");
}

TEST(Output, CardList) {
    EXPECT_EQ(output::cards({}, NOW), "No cards.");
    // Only the first line of the first side is listed, and the "\r" before its line break must go
    // too. The due text is padded to ten columns so that the fronts line up, and the 61 letters of
    // the second card are cut to 60 characters.
    std::vector<CardView> list{
        card_view("01A", {"first line\r\nsecond", "back"}, State::New, NOW, {"verbs", "a1"}),
        card_view("01B", {std::string(61, 'z')}, State::Review, NOW + 86'400'000),
    };
    EXPECT_EQ(output::cards(list, NOW), "01A  new       first line #verbs #a1\n"
                                        "01B  in 1d     " +
                                            std::string(59, 'z') + "…");
}

TEST(Output, DeckTree) {
    EXPECT_EQ(output::decks({}),
              "No decks. Add a card with: kestrin add --deck <name> \"question\\n---\\nanswer\"");
    // A deck whose parent isn't in the list is shown at the top level. Loop1 and Loop2 name each
    // other as parent and Self names itself, so no top-level deck leads to them. They are left
    // out, and the walk must still come to an end.
    std::vector<DeckSummary> list{
        deck("S", "Spanish", std::nullopt, 12),
        deck("V", "Verbs", "S", 3),
        deck("O", "Orphan", "gone"),
        deck("X", "Loop1", "Y"),
        deck("Y", "Loop2", "X"),
        deck("Z", "Self", "Z"),
    };
    EXPECT_EQ(output::decks(list), "Spanish    12 cards    0 due    0 new  S\n"
                                   "  Verbs     3 cards    0 due    0 new  V\n"
                                   "Orphan      0 cards    0 due    0 new  O");

    // Each deck is the parent of the next, 40 levels deep. The listing stops after 33 lines, which
    // limits how far nesting is followed. One is added to the newline count because the last line
    // has none.
    std::vector<DeckSummary> chain;
    for (int i = 0; i < 40; ++i)
        chain.push_back(deck("d" + std::to_string(i), "n",
                             i ? std::optional("d" + std::to_string(i - 1)) : std::nullopt));
    std::string text = output::decks(chain);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n') + 1, 33);
}

TEST(Output, ShowAndHistory) {
    auto c = card_view("01A", {"q", "a"}, State::Review, NOW + 86'400'000 * 2, {"t1", "t2"});
    EXPECT_EQ(output::card(c, std::string("Spanish"), NOW),
              "01A  deck: Spanish  tags: t1, t2\nreview, in 2d, 0 reps, 0 lapses\n\nq\n---\na");
    auto bare = card_view("01B", {}, State::New);
    // Without a deck name the deck's id stands in, and without tags that part of the line is
    // dropped. With no sides the text ends after the blank line.
    EXPECT_EQ(output::card(bare, std::nullopt, NOW), "01B  deck: D1\nnew, new, 0 reps, 0 lapses\n\n");

    kestrin_core::model::CardHistory h;
    h.card = bare;
    EXPECT_EQ(output::history(h, std::nullopt, NOW),
              "01B  deck: D1\nnew, new, 0 reps, 0 lapses\n\nNever reviewed.");
    // The three reviews cover the forms a row can take: one day in the singular, a forgotten card
    // that has no next interval, and several days. Only r1 has a duration, so the other rows end
    // without one. 4'250 ms lies halfway between 4.2 and 4.3 seconds and is expected as 4.2. The
    // rows keep the order of the list.
    kestrin_core::model::ReviewView r1, r2, r3;
    r1.review.reviewed_at = NOW - 2 * 86'400'000;
    r1.remembered = true;
    r1.interval_days = 1;
    r1.review.duration_ms = 4'250;
    r2.review.reviewed_at = NOW - 3 * 86'400'000;
    r2.interval_days = 0;
    r3.review.reviewed_at = NOW - 5 * 86'400'000;
    r3.remembered = true;
    r3.interval_days = 2;
    h.reviews = {r1, r2, r3};
    EXPECT_EQ(output::history(h, std::string("D"), NOW), "01B  deck: D\nnew, new, 0 reps, 0 lapses\n\n"
                                                         "   2d ago  Remembered  next in 1 day   took 4.2s\n"
                                                         "   3d ago  Forgot      again at once\n"
                                                         "   5d ago  Remembered  next in 2 days");
}

TEST(Output, SmallRecords) {
    EXPECT_EQ(output::tags({}, NOW), "No tags. Tag a card with: kestrin edit <id> --tags <tag>");
    // Both columns are padded to line up: names to the longest one, and counts to the right, so 3
    // stands under the 2 of 12.
    EXPECT_EQ(output::tags({{"verbs", 12, NOW - 60'000}, {"a", 3, NOW}}, NOW),
              "verbs    12 cards  used 1m ago\n"
              "a         3 cards  used now");
    EXPECT_EQ(output::stats({3, 1, 2, 4, std::nullopt}),
              "3 cards, 1 due, 2 new\n4 reviews today, 30-day retention n/a");
    // The share is rounded to a whole percent, 0.876 to 88%. Without a value, as above, it says
    // n/a and not 0%.
    EXPECT_EQ(output::stats({3, 1, 2, 4, 0.876}),
              "3 cards, 1 due, 2 new\n4 reviews today, 30-day retention 88%");

    protocol::NextReview none;
    none.remaining = {2, 5};
    EXPECT_EQ(output::next_review(none), "Nothing to review (2 due, 5 new).");
    protocol::NextReview some = none;
    some.card = card_view("01A", {"front\nmore", "back"});
    // The whole front is printed, with its line breaks, unlike in the card list. The back must not
    // appear, as it would give the answer away.
    EXPECT_EQ(output::next_review(some), "01A  (2 due, 5 new)\n\nfront\nmore");

    protocol::Imported imp;
    imp.decks = {{"A", "Top", std::nullopt, 0, 0, false}, {"B", "Sub", "A", 0, 0, false}};
    imp.decks[1].parent_id = "A";
    imp.cards = 1;
    // Both decks are counted, but only those without a parent are named, so Sub is missing after
    // the colon. The lines for skipped cards and attachments appear only once their counts are
    // above zero.
    EXPECT_EQ(output::imported(imp), "Imported 2 decks, 1 card and 0 reviews from Mochi: Top");
    imp.skipped = 2;
    imp.attachments = 1;
    EXPECT_EQ(output::imported(imp), "Imported 2 decks, 1 card and 0 reviews from Mochi: Top\n"
                                     "Skipped 2 cards (trashed or empty)\n\n"
                                     "Left out 1 attachment: Kestrin can't show images or audio yet");
    EXPECT_EQ(output::imported({}), "Imported 0 decks, 0 cards and 0 reviews from Mochi: ");
}

TEST(Output, StatusWebAndHost) {
    protocol::Status s;
    s.version = "0.0.0-dev-6";
    s.home = "/h";
    EXPECT_EQ(output::status(s, NOW), "kestrin core 0.0.0-dev-6 at /h\nsync: not signed in");
    s.hosting = true;
    EXPECT_EQ(
        output::status(s, NOW),
        "kestrin core 0.0.0-dev-6 at /h\nsync: hosting: paired phones sync with this desktop (kestrin host)");
    // `hosting` is still true from the step before, so this also shows that a server, once set,
    // takes the place of the hosting text. The "hub:" prefix decides the wording and isn't
    // printed.
    s.server = "hub:abc";
    EXPECT_EQ(output::status(s, NOW),
              "kestrin core 0.0.0-dev-6 at /h\nsync: hub abc (not connected), never synced");
    s.server = "relay";
    s.last_sync = NOW - 120'000;
    s.sync_error = "boom";
    // A failed sync adds a line and leaves the time of the last good one in place.
    EXPECT_EQ(output::status(s, NOW),
              "kestrin core 0.0.0-dev-6 at /h\nsync: relay, synced 2m ago\nlast sync failed: boom");

    protocol::WebStatus w;
    w.token = "t";
    // The token is already set, but it isn't printed while access is off.
    EXPECT_EQ(output::web_status(w), "Web access is off. Turn it on with: kestrin web on");
    w.enabled = true;
    w.error = "port busy";
    w.urls = {"http://a:1", "http://b:1"};
    w.link = "http://a:1/#token=t";
    EXPECT_EQ(output::web_status(w),
              "Web access is on but not serving. port busy\nOpen it at:\n  http://a:1\n"
              "  http://b:1\nToken: t\nSign-in link: http://a:1/#token=t");

    protocol::HostStatus h;
    EXPECT_EQ(output::host_status(h, NOW),
              "Hosting is off. Pair a phone with: kestrin host pair\nNo devices paired.");
    h.enabled = h.running = true;
    h.endpoint_id = "e";
    // One device for each form: connected now, seen earlier, and never synced, which reads
    // "offline". Names are padded to the longest, "tablet".
    h.devices = {{{"d1", "phone", 0}, true, std::nullopt},
                 {{"d2", "tablet", 0}, false, NOW - 3'600'000},
                 {{"d3", "x", 0}, false, std::nullopt}};
    EXPECT_EQ(output::host_status(h, NOW),
              "Hosting: phones paired with this desktop sync with it.\nEndpoint: e\n"
              "  phone   d1  connected\n  tablet  d2  synced 1h ago\n  x       d3  offline");
}

TEST(Output, PairTicketText) {
    // The time left is 9.5 minutes, which rounds up to 10. Taking one second off below leaves 9
    // minutes 29 seconds, which rounds down to 9.
    protocol::PairTicket t{"zvtkt1abc", NOW + 9 * 60'000 + 30'000};
    const std::string instructions =
        "\n\nScan it in Kestrin on your phone (Settings → Pair with your computer), "
        "valid 10 minutes, once. Or on another device: kestrin sync login --hub <ticket>";
    EXPECT_EQ(output::pair_ticket(t, NOW, false), "zvtkt1abc" + instructions);
    t.expires_at -= 1'000;
    EXPECT_NE(output::pair_ticket(t, NOW, false).find("valid 9 minutes"), std::string::npos);

    std::string drawn = output::pair_ticket(t, NOW, true);
    auto code = kestrin::qr::render("kestrin://pair/ZVTKT1ABC");
    ASSERT_TRUE(code);
    // The drawing comes first and the ticket follows at once, with no line added between them. The
    // code is made from the capital form of the ticket, while the text below keeps it as given.
    EXPECT_TRUE(drawn.starts_with(*code));
    EXPECT_EQ(drawn.substr(code->size()).substr(0, 9), "zvtkt1abc");
}

TEST(Output, QrDrawingHasTheQuietZoneAndShape) {
    for (const std::string& data :
         std::vector<std::string>{"kestrin://pair/ZVTKT1ABC", std::string(300, 'a')}) {
        auto s = kestrin::qr::encode(data);
        ASSERT_TRUE(s);
        // A QR code of version v is 17 + 4v cells wide. With four light cells on each side that
        // makes 25 + 4v columns, and since a character holds two rows, half as many lines, rounded
        // up: 13 + 2v. Version 1 gives 29 columns and 15 lines.
        int version = (s->width - 17) / 4;
        std::string d = kestrin::qr::draw(*s);
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < d.size();) {
            auto nl = d.find('\n', at);
            lines.push_back(d.substr(at, nl - at));
            // Relies on each line, the last one too, ending in a newline. Without one, npos + 1
            // wraps to 0 and the loop would start again.
            at = nl + 1;
        }
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(13 + 2 * version));
        for (const auto& l : lines) {
            std::size_t chars = 0;
            for (unsigned char c : l)
                chars += (c & 0xC0) != 0x80;
            EXPECT_EQ(chars, static_cast<std::size_t>(25 + 4 * version));
        }
        EXPECT_EQ(lines.front(), std::string(25 + 4 * version, ' '));
        EXPECT_EQ(lines.back(), std::string(25 + 4 * version, ' '));
    }
    // Data beyond version 40 is no code at all.
    EXPECT_FALSE(kestrin::qr::encode(std::string(8000, 'x')));
}

TEST(Output, PrettyJsonKeepsFieldOrder) {
    EXPECT_EQ(output::json(protocol::Ack{}), "{\n  \"ok\": true\n}");
    EXPECT_EQ(output::json(std::vector<CardView>{}), "[]");
    protocol::NextReview n;
    n.remaining = {1, 2};
    // A missing card is written as null instead of being left out, and so is the missing retention
    // below, so a reader of the JSON finds the same keys each time.
    EXPECT_EQ(output::json(n),
              "{\n  \"card\": null,\n  \"remaining\": {\n    \"due\": 1,\n    \"new\": 2\n  }\n}");
    auto c = card_view("01A", {"q"});
    EXPECT_TRUE(output::json(c).starts_with("{\n  \"id\": \"01A\""));
    protocol::Stats s{1, 2, 3, 4, std::nullopt};
    EXPECT_EQ(output::json(s), "{\n  \"cards\": 1,\n  \"due\": 2,\n  \"new\": 3,\n  \"reviews_today\": 4,\n"
                               "  \"retention_30d\": null\n}");
}

} // namespace
