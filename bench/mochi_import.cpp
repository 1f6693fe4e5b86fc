// Importing a large Mochi export: 20,000 cards with 200,000 reviews in 500 decks, packed
// as a real .mochi zip (data entry deflated), once as Transit JSON and once as EDN.
//
//   BM_Read     the reader alone (file → archive → data → each card's record as it is read,
//               and a tree of the rest → Export); its bytes/s are those of the unpacked data
//               entry.
//   BM_Import   reading plus `Store::import` into a new library (one transaction with the
//               schedule rebuild of every card): the whole import.
//   BM_Memory   the whole import in a forked child, which reports its peak resident memory
//               above what it held when it began (the reader's peak and the import's).
//   BM_ValueBomb  small archives whose data unpacks to millions of tiny values, which the
//               reader refuses by their count: its peak memory and time until it refuses, in
//               a forked child like BM_Memory. 250 MiB of `[],` in a 255 KB archive (arg 0) and
//               32 MiB of `1,` in a 33 KB one (arg 1); before the count was capped they took
//               6.7 GB and 1.3 GB.
//
// Aims: reading at 20 MB/s or more; the whole import under 10 s; peak memory under 15
// times the size of the .mochi file.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/test_support/temp_dir.hpp"
#include "core/import/mochi/read.hpp"
#include "core/store/store.hpp"

namespace fs = std::filesystem;
namespace mochi = kestrin_core::import::mochi;
namespace store = kestrin_core::store;

namespace {

constexpr int DECKS = 500;
// Cards go round the decks by index, so each deck gets 20,000 / 500 = 40 of them. import_or_fail
// checks the stored counts against these constants.
constexpr int CARDS = 20'000;
constexpr int REVIEWS_PER_CARD = 10;
// 2024-01-01 00:00 UTC; reviews follow over the next months.
constexpr std::int64_t START_MS = 1'704'067'200'000;
// On START_MS's scale this is 799.5 days later. Cards are created within the first 14 days and
// their ten reviews span less than 200 more, so every review lies in the past of the store's
// clock.
constexpr std::int64_t NOW = 1'773'144'000'000;

// One generated library, written out by the Transit and the EDN writer below.
struct Review {
    std::int64_t at;
    bool remembered;
    // 0.0 to 59.9 in steps of a tenth. Both writers print it with std::to_string, so 12.3 becomes
    // 12.300000.
    double duration;
};
struct Card {
    std::string content;     // empty for a card made from the template
    std::string front, back; // the template's fields
    std::vector<std::string> tags;
    std::string pos;
    std::int64_t created_at;
    std::vector<Review> reviews;
};
struct Deck {
    std::string id, name;
    // Unset for a top-level deck, in which case both writers leave the key out rather than write a
    // null.
    std::optional<std::string> parent_id;
    std::vector<Card> cards;
};

const char* const WORDS[] = {
    "the",      "mitochondria", "is",     "powerhouse", "of",       "cell",    "what",     "capital",
    "France",   "Paris",        "verb",   "conjugate",  "present",  "tense",   "theorem",  "proof",
    "integral", "derivative",   "kanji",  "reading",    "meaning",  "example", "sentence", "river",
    "mountain", "protein",      "enzyme", "catalyst",   "reaction", "history", "treaty",   "1648",
};

std::string sentence(std::mt19937& rng, int words) {
    std::string out;
    // The distribution includes its upper bound, hence the - 1.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(WORDS) - 1);
    for (int w = 0; w < words; ++w) {
        if (w > 0)
            out += ' ';
        out += WORDS[pick(rng)];
    }
    return out;
}

// The fixed seed gives the same library on every run of a given build, so timings can be compared.
// Adding, removing or reordering a draw from rng changes everything generated after it.
std::vector<Deck> library() {
    std::mt19937 rng(20240101);
    std::vector<Deck> decks(DECKS);
    // Since each deck's parent is its predecessor, the 500 decks form 50 chains of ten levels:
    // deck 13 hangs below 12, 12 below 11, 11 below 10, and 10 is top-level.
    for (int d = 0; d < DECKS; ++d) {
        // The index keeps ids unique even when two random suffixes are equal.
        decks[d].id = "deck" + std::to_string(d) + "-" + std::to_string(rng() % 100000);
        decks[d].name = "Deck " + std::to_string(d) + " " + sentence(rng, 2);
        // Every tenth deck is a top-level one; the others hang below the one before it.
        if (d % 10 != 0)
            decks[d].parent_id = decks[d - 1].id;
    }
    std::uniform_int_distribution<int> length(4, 16);
    for (int c = 0; c < CARDS; ++c) {
        Card card;
        // A quarter of the cards, 5,000, leave content empty, which is how both writers recognise
        // a template card. The other branch can't produce an empty content, as it always adds the
        // divider.
        if (c % 4 == 0) {
            card.front = sentence(rng, length(rng));
            card.back = sentence(rng, length(rng));
        } else {
            card.content = sentence(rng, length(rng)) + "?\n---\n" + sentence(rng, length(rng));
            // Reached for multiples of 3 that aren't multiples of 4. Card 9, for example, ends in
            // a blank line and "#Paris", from WORDS[9].
            if (c % 3 == 0)
                card.content += "\n\n#" + std::string(WORDS[c % std::size(WORDS)]);
        }
        // The second tag comes from the first seven words, none of which is "imported", so the two
        // always differ. They must, because both formats write the tags as a set.
        if (c % 5 == 0)
            card.tags = {"imported", WORDS[c % 7]};
        // Drawn independently of the card's index, so positions don't follow creation order and
        // may repeat.
        card.pos = std::to_string(rng() % 1'000'000);
        card.created_at = START_MS + static_cast<std::int64_t>(c) * 60'000;
        std::int64_t at = card.created_at;
        for (int r = 0; r < REVIEWS_PER_CARD; ++r) {
            // Adds 0 to 1,727,999 whole seconds, just under 20 days. Review times therefore never
            // go backwards, though two may be equal, and their milliseconds stay zero.
            at += static_cast<std::int64_t>(rng() % (20 * 86'400)) * 1000;
            // Braces evaluate their initialisers left to right, which fixes the order of the two
            // draws.
            card.reviews.push_back(Review{at, rng() % 5 != 0, static_cast<double>(rng() % 600) / 10.0});
        }
        // Because 500 is a multiple of 4 and of 5, a deck's 40 cards are alike: deck 4 holds
        // template cards only, and deck 5 holds tagged cards only.
        decks[c % DECKS].cards.push_back(std::move(card));
    }
    return decks;
}

// Serves both formats, since JSON and EDN share these three escapes. Other control characters
// would pass through raw, so the generated text must hold none besides the newline.
std::string json_quoted(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        if (ch == '\n')
            out += "\\n";
        else if (ch == '"' || ch == '\\')
            out += {'\\', ch};
        else
            out += ch;
    }
    return out + "\"";
}

// Writes Transit JSON as a Transit writer does: map keys, keywords and tags longer than
// three bytes are written once and then referred to through the cache.
class TransitWriter {
  public:
    // Callers append brackets, commas, numbers and booleans here themselves. Strings have to go
    // through str or key, or the cache numbering would no longer match what a reader counts.
    std::string out;

    void str(std::string_view s, bool as_key = false) {
        // The length includes the prefix, so "~:id" with four bytes is cached. A keyword is cached
        // as a value too: the "~:front" written as a field's id shares its entry with the map key
        // "~:front".
        if (s.size() > 3 && (as_key || s.starts_with("~:") || s.starts_with("~#"))) {
            if (auto it = cache_.find(std::string(s)); it != cache_.end()) {
                out += json_quoted(reference(it->second));
                return;
            }
            // Two base-44 digits can name 1,936 entries. A full cache is emptied before the new
            // string goes in, and a reader has to do the same at the same string. This export has
            // only 21 cacheable strings, so it stays within one-digit references.
            if (cache_.size() == 44 * 44)
                cache_.clear();
            // The size is taken before the insertion, so the first string gets index 0 and the
            // next index 1. Here "~:templates" is 0 and "~:id" is 1, and later ids are written as
            // "^1".
            cache_.emplace(std::string(s), cache_.size());
        }
        out += json_quoted(s);
    }
    // The comma in front is always valid because a map opens with the "^ " marker as its first
    // element. The one behind means the caller must write the value next, with no comma of its
    // own.
    void key(std::string_view name) {
        out += ',';
        str("~:" + std::string(name), true);
        out += ',';
    }

  private:
    std::unordered_map<std::string, std::size_t> cache_;

    // Digits run from '0' to '[', which stops one short of the backslash, so a reference never
    // needs escaping. Index 20 gives "^D"; index 50 gives "^16", from 50 / 44 = 1 and 50 % 44 = 6.
    static std::string reference(std::size_t index) {
        std::string r = "^";
        if (index >= 44)
            r += static_cast<char>('0' + index / 44);
        r += static_cast<char>('0' + index % 44);
        return r;
    }
};

std::string transit_text(const std::vector<Deck>& decks) {
    TransitWriter w;
    w.out = "[\"^ \"";
    w.key("templates");
    w.out += "[[\"^ \"";
    w.key("id");
    w.str("tmpl-basic");
    w.key("content");
    w.str("<< Front >>\n---\n<< Back >><<#Notes>>\n\n<<Notes>><</Notes>>");
    w.key("fields");
    w.out += "[\"^ \"";
    for (const char* f : {"front", "back"}) {
        w.key(f);
        w.out += "[\"^ \"";
        w.key("name");
        // Subtracting 32 makes an ASCII lower-case letter upper-case, so "front" becomes "Front",
        // the name that the template's content and the EDN writer use.
        w.str(std::string(1, static_cast<char>(f[0] - 32)) + (f + 1));
        w.out += ']';
    }
    // Closes the fields map, the template and the list of templates, leaving the root map open for
    // the decks.
    w.out += "]]]";
    w.key("decks");
    w.out += '[';
    for (std::size_t d = 0; d < decks.size(); ++d) {
        const Deck& deck = decks[d];
        // JSON allows no trailing comma, so the separator goes before every element but the first.
        // Cards, tags and reviews do the same.
        w.out += d ? ",[\"^ \"" : "[\"^ \"";
        w.key("id");
        w.str(deck.id);
        w.key("name");
        w.str(deck.name);
        if (deck.parent_id) {
            w.key("parent-id");
            w.str(*deck.parent_id);
        }
        w.key("trashed?");
        w.out += "false";
        w.key("cards");
        w.out += '[';
        for (std::size_t c = 0; c < deck.cards.size(); ++c) {
            const Card& card = deck.cards[c];
            w.out += c ? ",[\"^ \"" : "[\"^ \"";
            if (card.content.empty()) {
                w.key("template-id");
                w.str("tmpl-basic");
                w.key("fields");
                w.out += "[\"^ \"";
                w.key("front");
                w.out += "[\"^ \"";
                w.key("id");
                w.str("~:front");
                w.key("value");
                w.str(card.front);
                w.out += "]";
                w.key("back");
                w.out += "[\"^ \"";
                w.key("id");
                w.str("~:back");
                w.key("value");
                w.str(card.back);
                w.out += "]]";
            } else {
                w.key("content");
                w.str(card.content);
            }
            w.key("pos");
            w.str(card.pos);
            w.key("tags");
            w.out += '[';
            // A set is a tagged pair, ["~#set",[...]]. It is written for untagged cards as well,
            // with an empty inner list.
            w.str("~#set");
            w.out += ",[";
            for (std::size_t t = 0; t < card.tags.size(); ++t) {
                if (t)
                    w.out += ',';
                w.str(card.tags[t]);
            }
            w.out += "]]";
            w.key("created-at");
            // The "~m" prefix isn't one that str caches, so every timestamp is written in full.
            w.str("~m" + std::to_string(card.created_at));
            w.key("reviews");
            w.out += '[';
            for (std::size_t r = 0; r < card.reviews.size(); ++r) {
                const Review& review = card.reviews[r];
                w.out += r ? ",[\"^ \"" : "[\"^ \"";
                w.key("date");
                w.str("~m" + std::to_string(review.at));
                w.key("remembered?");
                w.out += review.remembered ? "true" : "false";
                w.key("duration");
                w.out += std::to_string(review.duration);
                w.out += ']';
            }
            w.out += "]]";
        }
        w.out += "]]";
    }
    w.out += "]]";
    // A member of a local isn't moved implicitly on return; without std::move the whole text would
    // be copied.
    return std::move(w.out);
}

// "2024-01-31T10:00:00.000-00:00", as EDN writes an instant.
std::string inst(std::int64_t ms) {
    // Both the division and the remainder below expect a time at or after 1970. START_MS gives
    // 2024-01-01T00:00:00.000-00:00.
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    ::gmtime_r(&secs, &tm);
    // The finished text is 37 characters plus the terminator.
    char buf[64];
    std::snprintf(buf, sizeof buf, "#inst \"%04d-%02d-%02dT%02d:%02d:%02d.%03d-00:00\"", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
    return buf;
}

// Must carry the same values as transit_text, because the same checks run on both exports. There
// is no cache here, so keywords and instants are spelled out each time, which makes the text
// longer.
std::string edn_text(const std::vector<Deck>& decks) {
    std::string out = "{:templates [{:id \"tmpl-basic\" :content " +
                      json_quoted("<< Front >>\n---\n<< Back >><<#Notes>>\n\n<<Notes>><</Notes>>") +
                      " :fields {:front {:name \"Front\"} :back {:name \"Back\"}}}]\n :decks [";
    for (const Deck& deck : decks) {
        out += "{:id " + json_quoted(deck.id) + " :name " + json_quoted(deck.name);
        if (deck.parent_id)
            out += " :parent-id " + json_quoted(*deck.parent_id);
        out += " :trashed? false\n  :cards [";
        for (const Card& card : deck.cards) {
            out += "{";
            if (card.content.empty())
                out += ":template-id \"tmpl-basic\" :fields {:front {:id :front :value " +
                       json_quoted(card.front) + "} :back {:id :back :value " + json_quoted(card.back) + "}}";
            else
                out += ":content " + json_quoted(card.content);
            out += " :pos " + json_quoted(card.pos) + " :tags #{";
            // EDN separates elements by whitespace, so the trailing space after the last tag does
            // no harm and no first-element case is needed.
            for (const std::string& t : card.tags)
                out += json_quoted(t) + " ";
            out += "} :created-at " + inst(card.created_at) + "\n   :reviews [";
            for (const Review& r : card.reviews)
                out += "{:date " + inst(r.at) + " :remembered? " + (r.remembered ? "true" : "false") +
                       " :duration " + std::to_string(r.duration) + "}\n";
            out += "]}\n";
        }
        out += "]}\n";
    }
    return out + "]}\n";
}

// Never returns, which callers rely on when they go on to use the value they checked. In a forked
// child the abort ends it by a signal, which the parent reports as a skipped benchmark.
void fail(const std::string& why) {
    std::fprintf(stderr, "bench_mochi_import: %s\n", why.c_str());
    std::abort();
}

// A .mochi archive holding the data entry (deflated) and one small attachment (stored).
void write_zip(const fs::path& path, const std::string& entry, const std::string& data) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        fail("couldn't create " + path.string());
    // Declared outside the loop because the archive reads it only at zip_close. It is the one
    // attachment that import_or_fail expects.
    const std::string image = "\x89PNG not really";
    for (const auto& [name, bytes, method] : {std::tuple{entry, &data, ZIP_CM_DEFLATE},
                                              std::tuple{std::string("media/a.png"), &image, ZIP_CM_STORE}}) {
        // The last argument, 0, leaves the buffer with the caller: libzip neither copies nor frees
        // it, so the bytes must live until zip_close.
        zip_source_t* src = zip_source_buffer(z, bytes->data(), bytes->size(), 0);
        const zip_int64_t index = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (index < 0 || zip_set_file_compression(z, static_cast<zip_uint64_t>(index), method, 0) != 0)
            fail(zip_strerror(z));
    }
    // Compression and writing happen here, so errors such as a full disk show up now and not when
    // the entries are added.
    if (zip_close(z) != 0)
        fail(zip_strerror(z));
}

struct File {
    fs::path path;
    std::uint64_t file_bytes = 0;
    std::uint64_t data_bytes = 0;
};

// The two exports, generated once into a temporary folder that goes when the program ends.
class Exports {
  public:
    Exports() {
        // Both exports come from this one library, so the two formats differ in their encoding and
        // not in their content.
        const auto decks = library();
        transit_ = write(transit_text(decks), "transit.mochi", "export/data.json");
        edn_ = write(edn_text(decks), "edn.mochi", "export/data.edn");
        // The generator's memory goes back to the system, so that a forked child measuring
        // its peak finds no freed pages to reuse.
        ::malloc_trim(0);
    }

    const File& get(int format) const { return format == 0 ? transit_ : edn_; }
    const fs::path& dir() const { return dir_; }

  private:
    base::test_support::TempDir temp_{"kestrin-bench-mochi"};
    // Refers into temp_, so it must be declared after it, and both before the files that write
    // places there. It would also dangle in a copy of the object that outlived the original.
    const fs::path& dir_ = temp_.path;
    File transit_, edn_;

    File write(const std::string& text, const char* file, const char* entry) {
        File f{dir_ / file, 0, text.size()};
        write_zip(f.path, entry, text);
        f.file_bytes = fs::file_size(f.path);
        return f;
    }
};

// Built at the first call, which each benchmark makes before its timed loop, so generating the
// library isn't measured. A run filtered to BM_ValueBomb never builds it.
const Exports& exports() {
    static const Exports e;
    return e;
}

const char* format_name(int format) { return format == 0 ? "transit" : "edn"; }

mochi::Export read_or_fail(const File& f) {
    auto data = mochi::read(f.path.string());
    if (!data.ok())
        fail(data.error().message);
    return std::move(*data);
}

// Removes the log files along with the database, so that nothing left by an earlier run is picked
// up by the new one. Removing a file that doesn't exist is not an error. Any store still open on
// this path has to be closed first.
std::unique_ptr<store::Store> new_store(const fs::path& file) {
    fs::remove(file);
    fs::remove(file.string() + "-wal");
    fs::remove(file.string() + "-shm");
    auto conn = store::open_connection(file);
    if (!conn.ok())
        fail(conn.error().message);
    auto s = store::Store::open_with(std::move(*conn), false);
    if (!s.ok())
        fail(s.error().message);
    auto out = std::make_unique<store::Store>(std::move(*s));
    // A fixed clock keeps the rebuilt schedules independent of the day the benchmark runs.
    out->set_clock(NOW);
    return out;
}

void import_or_fail(store::Store& st, mochi::Export data) {
    auto imported = st.import(std::move(data), std::nullopt);
    if (!imported.ok())
        fail(imported.error().message);
    // Guards against a fast result that comes from dropped data: 20,000 cards, 200,000 reviews,
    // 500 decks and the one attachment must all arrive.
    if (imported->cards != CARDS || imported->reviews != CARDS * REVIEWS_PER_CARD ||
        imported->decks.size() != DECKS || imported->attachments != 1)
        fail("the import did not write the whole library");
}

void label(benchmark::State& state, const File& f) {
    state.SetLabel(format_name(static_cast<int>(state.range(0))));
    state.counters["file_MB"] = static_cast<double>(f.file_bytes) / 1e6;
    state.counters["data_MB"] = static_cast<double>(f.data_bytes) / 1e6;
}

void BM_Read(benchmark::State& state) {
    const File& f = exports().get(static_cast<int>(state.range(0)));
    {
        // Checked once ahead of the timed loop; the block ends so that this copy is freed before
        // timing starts.
        const mochi::Export data = read_or_fail(f);
        std::size_t cards = 0;
        for (const auto& d : data.decks)
            cards += d.cards.size();
        if (data.decks.size() != DECKS || cards != CARDS)
            fail("the export did not read back whole");
    }
    for (auto _ : state) {
        // Destroyed at the end of each iteration, so the time includes freeing the export.
        mochi::Export data = read_or_fail(f);
        benchmark::DoNotOptimize(data);
    }
    label(state, f);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.data_bytes));
}
BENCHMARK(BM_Read)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Import(benchmark::State& state) {
    const File& f = exports().get(static_cast<int>(state.range(0)));
    const fs::path file = exports().dir() / "import.db";
    for (auto _ : state) {
        // Deleting the old database and opening a new one stay out of the measured time.
        state.PauseTiming();
        auto st = new_store(file);
        state.ResumeTiming();
        import_or_fail(*st, read_or_fail(f));
        state.PauseTiming();
        // Closes the store while the clock is stopped, and before the next iteration deletes its
        // file.
        st.reset();
        state.ResumeTiming();
    }
    label(state, f);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.data_bytes));
}
// Wall-clock time, because CPU time would leave out the waits for the disk.
BENCHMARK(BM_Import)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Resident kilobytes of this process, now ("VmRSS") or at its peak ("VmHWM").
long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    // The colon makes the match cover the whole field name. From "VmHWM:   123456 kB" strtol skips
    // the blanks, reads 123456 and stops at the unit.
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

// Lowers the peak ("VmHWM") to what is resident now.
bool reset_peak() {
    // Writing "5" to this file is the kernel's way to reset the peak. If that fails, the child's
    // results keep their -1 and the parent skips the benchmark.
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, "5", 1) == 1;
    ::close(fd);
    return ok;
}

void BM_Memory(benchmark::State& state) {
    const File& f = exports().get(static_cast<int>(state.range(0)));
    const fs::path file = exports().dir() / "memory.db";
    long peaks[2] = {0, 0}; // KiB above the start: after reading, after the whole import
    for (auto _ : state) {
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0)
            fail("no pipe");
        // A fresh child for each measurement keeps one run's heap from affecting the next. It
        // leaves through _exit, so the static Exports isn't destroyed there and the temporary
        // folder stays for the parent.
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe_fds[0]);
            // Opened before the starting figure is taken, so the cost of an empty store isn't
            // counted.
            auto st = new_store(file);
            // Large blocks freed by the generator raised the allocator's threshold for
            // mapping them; a fresh process starts from the default.
            ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
            ::malloc_trim(0);
            long out[2] = {-1, -1};
            const long start = status_kb("VmRSS");
            if (reset_peak()) {
                mochi::Export data = read_or_fail(f);
                out[0] = status_kb("VmHWM") - start;
                import_or_fail(*st, std::move(data));
                // The peak isn't reset after reading, so this is the highest point of both steps
                // together and can't be below out[0].
                out[1] = status_kb("VmHWM") - start;
            }
            (void)!::write(pipe_fds[1], out, sizeof out);
            ::_exit(0);
        }
        ::close(pipe_fds[1]);
        // Stays at -1 if the child dies before writing. The read then sees the end of the pipe,
        // which it can only do because the parent has closed its own write end.
        long got[2] = {-1, -1};
        (void)!::read(pipe_fds[0], got, sizeof got);
        ::close(pipe_fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got[0] < 0) {
            state.SkipWithError("the child could not measure its peak memory");
            return;
        }
        peaks[0] = got[0];
        peaks[1] = got[1];
    }
    label(state, f);
    state.counters["read_peak_MB"] = static_cast<double>(peaks[0]) * 1024 / 1e6;
    state.counters["import_peak_MB"] = static_cast<double>(peaks[1]) * 1024 / 1e6;
    // The kernel's figures are in units of 1,024 bytes, hence the factor before dividing by the
    // file's bytes.
    state.counters["x_file"] = static_cast<double>(peaks[1]) * 1024 / static_cast<double>(f.file_bytes);
    state.counters["x_data"] = static_cast<double>(peaks[1]) * 1024 / static_cast<double>(f.data_bytes);
}
// The work happens in the child, whose CPU time the parent's timer doesn't see, so real time is
// used.
BENCHMARK(BM_Memory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Transit data of an empty library padded with `bytes` of one tiny value after another.
std::string bomb_text(std::string_view item, std::size_t bytes) {
    // An empty deck list comes first, so that the padding is all there is to read.
    std::string text = R"(["^ ","~:decks",[],"~:pad",[)";
    text.reserve(bytes + 64);
    // At three bytes for "[]," 250 MiB holds about 87 million lists; at two bytes for "1," 32 MiB
    // holds about 17 million numbers. The last item is added after the loop without a comma, which
    // keeps the JSON well formed.
    while (text.size() < bytes) {
        text += item;
        text += ',';
    }
    return text + std::string(item) + "]]";
}

const File& bomb(int shape) {
    static const std::array<File, 2> files = [] {
        // Static because the files are read long after this initialiser has returned.
        static base::test_support::TempDir temp{"kestrin-bench-bomb"};
        std::array<File, 2> out;
        for (int i = 0; i < 2; ++i) {
            // Lives for one pass only, so the two texts are never in memory together.
            const std::string text =
                i == 0 ? bomb_text("[]", std::size_t(250) << 20) : bomb_text("1", 32 << 20);
            out[i] = File{temp.path / (i == 0 ? "lists.mochi" : "numbers.mochi"), 0, text.size()};
            write_zip(out[i].path, "export/data.json", text);
            out[i].file_bytes = fs::file_size(out[i].path);
        }
        ::malloc_trim(0);
        return out;
    }();
    return files[static_cast<std::size_t>(shape)];
}

void BM_ValueBomb(benchmark::State& state) {
    const File& f = bomb(static_cast<int>(state.range(0)));
    long peak_kb = 0;
    double seconds = 0;
    for (auto _ : state) {
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0)
            fail("no pipe");
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe_fds[0]);
            ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
            ::malloc_trim(0);
            long out[3] = {-1, 0, 0}; // peak KiB above the start, microseconds, refused
            const long start = status_kb("VmRSS");
            if (reset_peak()) {
                timespec t0{}, t1{};
                ::clock_gettime(CLOCK_MONOTONIC, &t0);
                // Calls the reader directly, since read_or_fail would abort on the refusal that is
                // expected here.
                auto data = mochi::read(f.path.string());
                ::clock_gettime(CLOCK_MONOTONIC, &t1);
                out[0] = status_kb("VmHWM") - start;
                // The nanosecond part may be negative and still adds up: from 1.9 s to 2.1 s gives
                // 1,000,000 - 800,000 = 200,000 microseconds.
                out[1] = (t1.tv_sec - t0.tv_sec) * 1'000'000 + (t1.tv_nsec - t0.tv_nsec) / 1000;
                // A failure for another reason doesn't count as a refusal. The match depends on
                // the wording of the reader's message, so changing that text means changing it
                // here.
                out[2] = !data.ok() && data.error().message.find("too large to import") != std::string::npos;
            }
            (void)!::write(pipe_fds[1], out, sizeof out);
            ::_exit(0);
        }
        ::close(pipe_fds[1]);
        long got[3] = {-1, 0, 0};
        (void)!::read(pipe_fds[0], got, sizeof got);
        ::close(pipe_fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got[0] < 0) {
            state.SkipWithError("the child could not measure its peak memory");
            return;
        }
        if (!got[2]) {
            state.SkipWithError("the reader did not refuse the export by its count of values");
            return;
        }
        peak_kb = got[0];
        seconds = static_cast<double>(got[1]) / 1e6;
    }
    state.SetLabel(state.range(0) == 0 ? "lists" : "numbers");
    state.counters["file_KB"] = static_cast<double>(f.file_bytes) / 1e3;
    state.counters["data_MB"] = static_cast<double>(f.data_bytes) / 1e6;
    state.counters["peak_MB"] = static_cast<double>(peak_kb) * 1024 / 1e6;
    // Covers the read call alone, as timed in the child; the benchmark's own time also includes
    // the fork, the trimming and the wait.
    state.counters["seconds"] = seconds;
}
BENCHMARK(BM_ValueBomb)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
