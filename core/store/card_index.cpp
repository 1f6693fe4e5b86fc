// The in-memory day sets: loading, keeping current, and the counts and picks.

// The system's SQLite is built with the pre-update hook; its header declares it only when asked.
#define SQLITE_ENABLE_PREUPDATE_HOOK
#include <sqlite3.h>

#include "core/store/card_index.hpp"

#include <algorithm>
#include <cstring>

#include "core/store/internal.hpp"

namespace kestrin_core::store {

namespace {

// Reviews are loaded a week further back than first asked, so a clock set a little earlier
// (a test's, the sample library's) does not read the log again.
constexpr std::int64_t REVIEW_MARGIN_MS = 7 * 86'400'000LL;

// Past this many changed rows since the last query, one read of everything is cheaper than
// re-reading each (an import, a sync round, a deck deletion of a large deck).
constexpr std::size_t MIN_PENDING_CAP = 4096;

// Every read names the row id first, then the columns in the order `take_*` reads them.
constexpr std::string_view CARD_COLUMNS = "SELECT rowid, id, deck_id, created_at, deleted FROM cards";
constexpr std::string_view SCHEDULE_COLUMNS =
    "SELECT rowid, card_id, state, due, first_review FROM schedules";
constexpr std::string_view REVIEW_COLUMNS =
    "SELECT rowid, card_id, reviewed_at, rating, prior_state FROM reviews";

Result<std::int64_t> pragma_value(Db db, const char* pragma) {
    auto stmt = TRY(Statement::prepare(db, pragma));
    if (!TRY(stmt.step()))
        return Error::from_storage_error(std::string(pragma) + " returned no row");
    return stmt.i64(0);
}

std::string by_rowid(std::string_view columns) { return std::string(columns) + " WHERE rowid = ?1"; }

} // namespace

std::optional<std::uint32_t> RowidMap::find(std::int64_t rowid) const {
    auto at = std::lower_bound(rows_.begin(), rows_.end(), rowid,
                               [](const auto& row, std::int64_t id) { return row.first < id; });
    if (at == rows_.end() || at->first != rowid)
        return std::nullopt;
    return at->second;
}

void RowidMap::set(std::int64_t rowid, std::uint32_t value) {
    if (rows_.empty() || rows_.back().first < rowid) {
        rows_.emplace_back(rowid, value);
        return;
    }
    auto at = std::lower_bound(rows_.begin(), rows_.end(), rowid,
                               [](const auto& row, std::int64_t id) { return row.first < id; });
    if (at != rows_.end() && at->first == rowid)
        at->second = value;
    else
        rows_.emplace(at, rowid, value);
}

void RowidMap::erase(std::int64_t rowid) {
    auto at = std::lower_bound(rows_.begin(), rows_.end(), rowid,
                               [](const auto& row, std::int64_t id) { return row.first < id; });
    if (at != rows_.end() && at->first == rowid)
        rows_.erase(at);
}

void RowidMap::assign(std::vector<std::pair<std::int64_t, std::uint32_t>> rows) {
    rows_ = std::move(rows);
    std::sort(rows_.begin(), rows_.end());
}

CardIndex::~CardIndex() {
    if (hooked_)
        sqlite3_preupdate_hook(hooked_, nullptr, nullptr);
}

// The pre-update hook, unlike the update hook, also names the rows that REPLACE conflict
// resolution deletes, and while it is set SQLite deletes a whole table row by row, so every
// changed row of these tables on this connection comes through here.
void CardIndex::on_change(void* self, sqlite3*, int op, const char* database, const char* table,
                          long long old_rowid, long long new_rowid) {
    auto* index = static_cast<CardIndex*>(self);
    if (std::strcmp(database, "main") != 0)
        return;
    std::vector<std::int64_t>* pending = nullptr;
    if (std::strcmp(table, "cards") == 0)
        pending = &index->pending_cards_;
    else if (std::strcmp(table, "schedules") == 0)
        pending = &index->pending_schedules_;
    else if (std::strcmp(table, "reviews") == 0 && index->reviews_from_)
        pending = &index->pending_reviews_;
    if (!pending)
        return;
    if (op != SQLITE_INSERT)
        index->note(*pending, old_rowid);
    if (op != SQLITE_DELETE)
        index->note(*pending, new_rowid);
}

void CardIndex::note(std::vector<std::int64_t>& pending, std::int64_t rowid) {
    if (stale_)
        return;
    pending.push_back(rowid);
    std::size_t total = pending_cards_.size() + pending_schedules_.size() + pending_reviews_.size();
    if (total > MIN_PENDING_CAP + slots_.size() / 4) {
        stale_ = true;
        for (auto* list : {&pending_cards_, &pending_schedules_, &pending_reviews_})
            std::vector<std::int64_t>().swap(*list);
    }
}

Result<bool> CardIndex::refresh(Db db) { return refresh_with(db, std::nullopt); }

Result<bool> CardIndex::refresh_with_reviews(Db db, std::int64_t from) { return refresh_with(db, from); }

Result<bool> CardIndex::refresh_with(Db db, std::optional<std::int64_t> reviews_from) {
    if (!sqlite3_get_autocommit(db.handle))
        return false;
    // One read transaction, so the check and every read see the same file.
    auto tx = TRY(Transaction::begin(db));
    // Another connection's commit moves the data version; a change of the schema, which names
    // no rows, moves the schema version, and so does VACUUM, which may give rows new ids. (Plain
    // pragmas: their table forms prepare a statement of their own on every use.)
    std::int64_t data_version = TRY(pragma_value(db, "PRAGMA data_version"));
    std::int64_t schema_version = TRY(pragma_value(db, "PRAGMA schema_version"));
    bool pending = !pending_cards_.empty() || !pending_schedules_.empty() || !pending_reviews_.empty();
    if (!loaded_ || stale_ || (odd_ && pending) || hooked_ != db.handle || data_version != data_version_ ||
        schema_version != schema_version_)
        TRY(rebuild(db));
    else if (pending) {
        // Marked stale while the noted rows are being read: should a read fail, the next
        // refresh reads everything.
        stale_ = true;
        TRY(apply_pending(db));
        stale_ = false;
    }
    data_version_ = data_version;
    schema_version_ = schema_version;
    if (reviews_from && !odd_ && (!reviews_from_ || *reviews_from < *reviews_from_))
        TRY(load_reviews(db, saturating_sub(*reviews_from, REVIEW_MARGIN_MS)));
    TRY(tx.commit());
    return !odd_;
}

Result<void> CardIndex::rebuild(Db db) {
    loaded_ = false;
    if (hooked_ != db.handle) {
        if (hooked_)
            sqlite3_preupdate_hook(hooked_, nullptr, nullptr);
        sqlite3_preupdate_hook(db.handle, &CardIndex::on_change, this);
        hooked_ = db.handle;
    }
    stale_ = false;
    odd_ = false;
    for (auto* list : {&pending_cards_, &pending_schedules_, &pending_reviews_})
        std::vector<std::int64_t>().swap(*list);
    slots_.clear();
    ids_.clear();
    for (Part* part : {&cards_, &schedules_}) {
        part->rowids.clear();
        part->slot_at.clear();
    }
    slot_of_.clear();
    decks_.clear();
    deck_of_.clear();
    forget_reviews();
    {
        // The largest row id is a close guess at the number of cards, found without a scan.
        auto last = TRY(Statement::prepare(db, "SELECT MAX(rowid) FROM cards"));
        if (TRY(last.step()))
            if (auto n = last.if_i64(0); n && *n > 0 && *n < (1 << 24)) {
                slot_of_.reserve(static_cast<std::size_t>(*n));
                slots_.reserve(static_cast<std::size_t>(*n));
            }
    }
    {
        auto stmt = TRY(Statement::prepare(db, CARD_COLUMNS));
        while (TRY(stmt.step()))
            take_card(stmt);
    }
    {
        auto stmt = TRY(Statement::prepare(db, SCHEDULE_COLUMNS));
        while (TRY(stmt.step()))
            take_schedule(stmt);
    }
    loaded_ = true;
    return {};
}

void CardIndex::forget_reviews() {
    reviews_from_.reset();
    reviews_.clear();
    review_rowids_.clear();
    review_at_.clear();
    pending_reviews_.clear();
}

Result<void> CardIndex::load_reviews(Db db, std::int64_t from) {
    forget_reviews();
    // Set first, as the rows read check against it, and taken back should a read fail.
    reviews_from_ = from;
    auto read = read_reviews(db, from);
    if (!read.ok())
        forget_reviews();
    return read;
}

Result<void> CardIndex::read_reviews(Db db, std::int64_t from) {
    // A plain scan: reading through the time index would look up every row in the table, which
    // costs more than reading them all once the weeks asked for hold a tenth of the log.
    auto stmt = TRY(Statement::prepare(db, std::string(REVIEW_COLUMNS) + " WHERE +reviewed_at >= ?1"));
    TRY(stmt.bind({from}));
    while (TRY(stmt.step()))
        take_review(stmt, false);
    std::vector<std::pair<std::int64_t, std::uint32_t>> positions(reviews_.size());
    for (std::size_t i = 0; i < reviews_.size(); ++i)
        positions[i] = {review_rowids_[i], static_cast<std::uint32_t>(i)};
    review_at_.assign(std::move(positions));
    return {};
}

Result<void> CardIndex::apply_pending(Db db) {
    struct Table {
        std::vector<std::int64_t>* pending;
        std::string_view columns;
        void (CardIndex::*take)(const Statement&);
        void (CardIndex::*forget)(std::int64_t);
    };
    const Table tables[] = {
        {&pending_cards_, CARD_COLUMNS, &CardIndex::take_card, &CardIndex::forget_card},
        {&pending_schedules_, SCHEDULE_COLUMNS, &CardIndex::take_schedule, &CardIndex::forget_schedule},
        {&pending_reviews_, REVIEW_COLUMNS, &CardIndex::update_review, &CardIndex::forget_review},
    };
    for (const Table& t : tables) {
        std::vector<std::int64_t> rowids = std::move(*t.pending);
        t.pending->clear();
        std::sort(rowids.begin(), rowids.end());
        rowids.erase(std::unique(rowids.begin(), rowids.end()), rowids.end());
        auto stmt = TRY(Statement::prepare(db, by_rowid(t.columns)));
        for (std::int64_t rowid : rowids) {
            stmt.reset();
            TRY(stmt.bind({rowid}));
            if (TRY(stmt.step()))
                (this->*t.take)(stmt);
            else
                (this->*t.forget)(rowid);
        }
    }
    return {};
}

std::uint32_t CardIndex::slot_for(std::string_view id) {
    if (auto found = slot_of_.find(id); found != slot_of_.end())
        return found->second;
    auto slot = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
    cards_.rowids.push_back(0);
    schedules_.rowids.push_back(0);
    slot_of_.emplace(ids_.emplace_back(id), slot);
    return slot;
}

std::uint32_t CardIndex::deck_for(std::string_view id) {
    if (auto found = deck_of_.find(id); found != deck_of_.end())
        return found->second;
    auto deck = static_cast<std::uint32_t>(decks_.size());
    deck_of_.emplace(decks_.emplace_back(id), deck);
    return deck;
}

// A row is taken only when every column has the type the statements read it as; any other
// makes the index step aside until it is read again, and the statements answer (or fail) as
// they always have.
void CardIndex::take_card(const Statement& row) {
    std::int64_t rowid = *row.if_i64(0);
    auto id = row.if_text(1), deck = row.if_text(2);
    auto created_at = row.if_i64(3), deleted = row.if_i64(4);
    if (!id || !deck || !created_at || !deleted) {
        odd_ = true;
        return;
    }
    Slot& slot = slots_[place(cards_, *id, rowid)];
    slot.deck = deck_for(*deck);
    slot.created_at = *created_at;
    slot.flags |= *deleted == 0 ? Live : 0;
}

std::uint32_t CardIndex::place(Part& part, std::string_view id, std::int64_t rowid) {
    std::uint32_t s = slot_for(id);
    if (auto before = part.slot_at.find(rowid); before && *before != s && part.rowids[*before] == rowid)
        slots_[*before].flags &= static_cast<std::uint8_t>(~part.flags);
    slots_[s].flags = static_cast<std::uint8_t>((slots_[s].flags & ~part.flags) | part.present);
    part.rowids[s] = rowid;
    part.slot_at.set(rowid, s);
    return s;
}

// A slot keeps its row's values until it is filled again; the flags alone say they're gone.
void CardIndex::forget(Part& part, std::int64_t rowid) {
    auto s = part.slot_at.find(rowid);
    if (!s)
        return;
    if (part.rowids[*s] == rowid)
        slots_[*s].flags &= static_cast<std::uint8_t>(~part.flags);
    part.slot_at.erase(rowid);
}

void CardIndex::take_schedule(const Statement& row) {
    std::int64_t rowid = *row.if_i64(0);
    auto card = row.if_text(1), state = row.if_text(2);
    auto due = row.if_i64(3), first_review = row.if_i64(4);
    if (!card || !state || !due || (!first_review && !row.is_null(4))) {
        odd_ = true;
        return;
    }
    Slot& slot = slots_[place(schedules_, *card, rowid)];
    slot.due = *due;
    slot.first_review = first_review.value_or(0);
    slot.flags |=
        static_cast<std::uint8_t>((*state == "new" ? StateNew : 0) | (*state == "review" ? StateReview : 0) |
                                  (first_review ? HasFirstReview : 0));
}

void CardIndex::take_review(const Statement& row, bool update) {
    std::int64_t rowid = *row.if_i64(0);
    auto card = row.if_text(1);
    auto at = row.if_i64(2), rating = row.if_i64(3);
    if (!card || !at || !rating) {
        odd_ = true;
        return;
    }
    if (*at < *reviews_from_) {
        forget_review(rowid);
        return;
    }
    auto prior = row.if_text(4);
    Review review{*at, slot_for(*card),
                  static_cast<std::uint8_t>((prior && *prior == "review" ? PriorReview : 0) |
                                            (*rating > 1 ? Recalled : 0))};
    if (update) {
        if (auto pos = review_at_.find(rowid)) {
            reviews_[*pos] = review;
            return;
        }
        review_at_.set(rowid, static_cast<std::uint32_t>(reviews_.size()));
    }
    reviews_.push_back(review);
    review_rowids_.push_back(rowid);
}

void CardIndex::update_review(const Statement& row) { take_review(row, true); }

void CardIndex::forget_review(std::int64_t rowid) {
    auto pos = review_at_.find(rowid);
    if (!pos)
        return;
    // The last review takes the place of the one leaving.
    std::size_t last = reviews_.size() - 1;
    if (*pos != last) {
        reviews_[*pos] = reviews_[last];
        review_rowids_[*pos] = review_rowids_[last];
        review_at_.set(review_rowids_[*pos], *pos);
    }
    reviews_.pop_back();
    review_rowids_.pop_back();
    review_at_.erase(rowid);
}

std::vector<bool> CardIndex::scope_filter(const std::vector<std::string>* scope) const {
    std::vector<bool> in;
    if (!scope)
        return in;
    in.assign(decks_.size(), false);
    for (const std::string& id : *scope)
        if (auto found = deck_of_.find(id); found != deck_of_.end())
            in[found->second] = true;
    return in;
}

CardIndex::DaySets CardIndex::day_sets(const std::vector<std::string>* scope, queue::DayWindow day,
                                       std::int64_t cap) const {
    const std::vector<bool> in = scope_filter(scope);
    const std::size_t decks = decks_.size();
    constexpr std::uint32_t NONE = UINT32_MAX;
    // The least (key, id) among slots; ties of the key go to the smaller id, as SQL's text order.
    struct Pick {
        std::int64_t key = 0;
        std::uint32_t slot = NONE;
    };
    auto offer = [this](Pick& best, std::int64_t key, std::uint32_t slot) {
        if (best.slot == NONE || key < best.key || (key == best.key && ids_[slot] < ids_[best.slot]))
            best = {key, slot};
    };

    std::vector<Counts> counts(decks);
    std::vector<std::uint64_t> introduced(decks, 0), waiting(decks, 0);
    std::vector<Pick> oldest_new(decks);
    Pick first_due, first_review;
    for (std::uint32_t s = 0; s < slots_.size(); ++s) {
        const Slot& slot = slots_[s];
        if (!(slot.flags & Live) || (!in.empty() && !in[slot.deck]))
            continue;
        Counts& c = counts[slot.deck];
        ++c.cards;
        if (!(slot.flags & HasSchedule))
            continue;
        if (!(slot.flags & StateNew) && slot.due < day.end) {
            ++c.due;
            offer(first_due, slot.due, s);
            if (slot.flags & StateReview)
                offer(first_review, slot.due, s);
        }
        // A card both new and first answered today counts as both, as the statements count it.
        if ((slot.flags & HasFirstReview) && slot.first_review >= day.start)
            ++introduced[slot.deck];
        if (slot.flags & StateNew) {
            ++waiting[slot.deck];
            offer(oldest_new[slot.deck], slot.created_at, s);
        }
    }

    DaySets out;
    Pick first_new;
    for (std::size_t d = 0; d < decks; ++d) {
        Counts& c = counts[d];
        // The day's introductions come first in the deck's allowance.
        std::int64_t left = introduced[d] >= static_cast<std::uint64_t>(std::max<std::int64_t>(cap, 0))
                                ? 0
                                : cap - static_cast<std::int64_t>(introduced[d]);
        c.new_ = std::min(waiting[d], static_cast<std::uint64_t>(left));
        if (c.new_ > 0)
            offer(first_new, oldest_new[d].key, oldest_new[d].slot);
        if (c.cards == 0)
            continue;
        out.total.cards += c.cards;
        out.total.due += c.due;
        out.total.new_ += c.new_;
        out.by_deck.emplace(decks_[d], c);
    }
    auto id_of = [this](const Pick& p) {
        return p.slot == NONE ? std::optional<std::string>() : std::optional<std::string>(ids_[p.slot]);
    };
    out.first_due = id_of(first_due);
    out.first_review = id_of(first_review);
    out.first_new = id_of(first_new);
    return out;
}

CardIndex::ReviewCounts CardIndex::reviews(const std::vector<std::string>* scope, std::int64_t day,
                                           std::int64_t month) const {
    const std::vector<bool> in = scope_filter(scope);
    const std::int64_t from = std::min(day, month);
    ReviewCounts out;
    for (const Review& r : reviews_) {
        if (r.at < from)
            continue;
        const Slot& slot = slots_[r.slot];
        if (!(slot.flags & Live) || (!in.empty() && !in[slot.deck]))
            continue;
        out.today += r.at >= day;
        if ((r.flags & PriorReview) && r.at >= month) {
            ++out.asked;
            out.recalled += (r.flags & Recalled) != 0;
        }
    }
    return out;
}

} // namespace kestrin_core::store
