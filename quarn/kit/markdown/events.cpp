/*
 * Runs md4c over Markdown source and turns its callbacks into a flat sequence of events with
 * source ranges. A recorder appends an event and its placing notes per callback, a placer works
 * out the ranges that md4c doesn't give, and settled events go to the sink in batches, in order. A
 * table's start holds back what follows it until its column alignments are known. Event text views
 * either the source or the caller's storage, so both must outlive the events. The collecting
 * stream gathers the whole sequence in an array that it borrows from its thread and gives back on
 * destruction.
 */
#include "quarn/kit/markdown/events.hpp"

#include <md4c.h>

#include <algorithm>
#include <limits>

#include "quarn/kit/markdown/placing.hpp"
#include "quarn/quarn/html/entities.hpp"

namespace quarn_kit::markdown::events {

namespace {

using placing::Anchor;
using placing::Meta;
using placing::Placer;
using placing::Raw;
using placing::Recorded;

// The event array of the thread's last stream, kept for its next one. Text being typed is read
// again and again; handing these megabytes back to the system only to fault them in again
// costs more than recording the events. Arrays past RETAINED_BYTES are freed instead.
struct Spare {
    std::vector<Event> events;
    // Written out so that it can set the flag below; a stream destroyed later in thread exit then
    // leaves the dead array alone.
    ~Spare();
};
thread_local Spare spare;
thread_local bool spare_gone = false; // trivially destructible: still readable during thread exit
Spare::~Spare() { spare_gone = true; }
constexpr std::size_t RETAINED_BYTES = 32 << 20;

// The swap leaves the spare empty, so a second stream living on the same thread starts with an
// array of its own. Clearing keeps the capacity, which is the point of the reuse.
std::vector<Event> take_spare() {
    std::vector<Event> out;
    if (!spare_gone)
        out.swap(spare.events);
    out.clear();
    return out;
}

// Of two arrays the larger survives: one that is no bigger than the present spare is left with its
// owner and freed there. It is cleared before the move, so no event outlives the text it views.
void keep_spare(std::vector<Event>& used) {
    if (!spare_gone && used.capacity() > spare.events.capacity() &&
        used.capacity() * sizeof(Event) <= RETAINED_BYTES) {
        used.clear();
        spare.events = std::move(used);
    }
}

// One reference as md4c hands it over ("&amp;", "&#35;"), decoded as HTML reads it; as
// written when it names nothing as a whole.
void append_reference(std::string& out, std::string_view ref) {
    namespace entities = quarn::html::entities;
    // HTML can match just the front of a reference: in "&notit;" it reads "&not" and leaves "it;".
    // The length test rejects such a part match, and the reference stays as written.
    const auto decoded = entities::read(ref, entities::Context::Text);
    out += decoded && decoded->length == ref.size() ? decoded->text() : ref;
}

// md4c's callbacks, recorded in order; what is placed and settled is handed on to the sink
// as the text is read.
class Recorder {
  public:
    // A batch of 0 is raised to 1. `src` must outlive the recorder's events, which view it.
    Recorder(std::string_view src, Storage& storage, Sink& sink, std::size_t batch)
        : src_(src), storage_(storage), sink_(sink), placer_(src), batch_(std::max<std::size_t>(batch, 1)),
          next_batch_(batch_) {
        // Room for one batch, or less for short text: 400 bytes reserve at most 116 events.
        std::size_t room = std::min(batch_, src.size() / 4 + 16);
        raws_.events.reserve(room);
        raws_.meta.reserve(room);
    }

    // Hands on what the recorded events settle, or with `complete` every event.
    void hand_on(bool complete) {
        // Placing comes first because it decides how many leading events are settled. The count is
        // then capped at the start of a table still waiting for alignments, unless everything is
        // to go.
        placer_.place(raws_, complete);
        std::size_t upto = complete ? raws_.size() : std::min(placer_.settled(), held_);
        // `handed_` is never reset: indexes count from the start of the stream, also after earlier
        // events are forgotten. Dropped events are counted here but don't reach the sink.
        for (; handed_ < upto; ++handed_) {
            Raw r = raws_[handed_];
            if (!r.meta.dropped)
                sink_.event(r.ev);
        }
        raws_.forget(handed_);
        // Events that can't be handed on yet wait for twice as many before the next try.
        next_batch_ = std::max(batch_, 2 * raws_.events.size());
    }

    // After each callback.
    int recorded() {
        // With a batch of 100, 80 events left over put the next try at 160, while 20 left over put
        // it at 100. The doubling keeps a long unsettled stretch from being placed again after
        // each callback.
        if (raws_.events.size() >= next_batch_)
            hand_on(false);
        // Zero tells md4c to go on; another value would stop the parse.
        return 0;
    }

    // Opens an event for each block that has a tag. The document and the table body have none, so
    // `leave_block` must skip the same two to keep starts and ends paired.
    int enter_block(MD_BLOCKTYPE type, void* detail) {
        switch (type) {
        case MD_BLOCK_DOC:
        case MD_BLOCK_TBODY:
            break;
        case MD_BLOCK_QUOTE:
            start(Tag::Quote);
            break;
        case MD_BLOCK_UL:
            start(Tag::List);
            break;
        case MD_BLOCK_OL:
            start(Tag::List).ev.list_start = static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start;
            break;
        case MD_BLOCK_LI: {
            start(Tag::Item);
            auto* li = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
            // md4c gives the offset of the character between the brackets. In "- [x] a" that is 3,
            // so the marker covers 2 to 5. The test keeps both brackets within the source.
            if (li->is_task && li->task_mark_offset >= 1 && li->task_mark_offset + 2 <= src_.size()) {
                Raw r = push(Kind::TaskMarker, Tag::None);
                r.ev.start = li->task_mark_offset - 1;
                r.ev.end = li->task_mark_offset + 2;
                // Both "x" and "X" count as checked.
                r.ev.checked = li->task_mark != ' ';
                r.meta.anchor = Anchor::Exact;
            }
            break;
        }
        case MD_BLOCK_HR:
            // A rule is a single event, with no end to match.
            push(Kind::Rule, Tag::None);
            break;
        case MD_BLOCK_H:
            start(Tag::Heading).ev.level = std::uint8_t(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
            break;
        case MD_BLOCK_CODE: {
            auto* code = static_cast<MD_BLOCK_CODE_DETAIL*>(detail);
            Raw r = start(Tag::CodeBlock);
            r.ev.fenced = code->fence_char != 0;
            r.ev.text = attribute(code->info);
            // The info string has a source position only if md4c points into the source; it may
            // also pass a buffer of its own.
            if (code->info.size > 0 && inside(code->info.text))
                r.meta.info_at = std::uint64_t(code->info.text - src_.data());
            break;
        }
        case MD_BLOCK_HTML:
            start(Tag::HtmlBlock);
            break;
        case MD_BLOCK_P:
            start(Tag::Paragraph);
            break;
        case MD_BLOCK_TABLE:
            // The table's start waits for its alignments, which the head row's cells give.
            table_ = held_ = raws_.size();
            start(Tag::Table);
            aligns_.clear();
            break;
        case MD_BLOCK_THEAD:
            // While this is set, cells add alignments and the row makes no event: the table head
            // stands for its single row.
            in_head_ = true;
            start(Tag::TableHead);
            break;
        case MD_BLOCK_TR:
            if (!in_head_)
                start(Tag::TableRow);
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            // Lets `finish_code_span` know that it is inside a cell.
            ++cells_;
            if (in_head_) {
                MD_ALIGN a = static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align;
                // Left and default alignment both become None.
                aligns_.push_back(a == MD_ALIGN_CENTER  ? Align::Center
                                  : a == MD_ALIGN_RIGHT ? Align::Right
                                                        : Align::None);
            }
            start(Tag::TableCell);
            break;
        }
        return 0;
    }

    int leave_block(MD_BLOCKTYPE type) {
        switch (type) {
        case MD_BLOCK_DOC:
        case MD_BLOCK_TBODY:
        case MD_BLOCK_HR:
            break;
        case MD_BLOCK_QUOTE:
            end(Tag::Quote);
            break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL:
            end(Tag::List);
            break;
        case MD_BLOCK_LI:
            end(Tag::Item);
            break;
        case MD_BLOCK_H:
            end(Tag::Heading);
            break;
        case MD_BLOCK_CODE:
            end(Tag::CodeBlock);
            break;
        case MD_BLOCK_HTML:
            end(Tag::HtmlBlock);
            break;
        case MD_BLOCK_P:
            end(Tag::Paragraph);
            break;
        case MD_BLOCK_TABLE:
            // Does nothing after a head row has released the table; it covers a table that ends
            // without one.
            release_table();
            end(Tag::Table);
            break;
        case MD_BLOCK_THEAD:
            // The head's cells are all read by now, so the table's start can get its alignments
            // and the events behind it are free to go.
            in_head_ = false;
            release_table();
            end(Tag::TableHead);
            break;
        case MD_BLOCK_TR:
            if (!in_head_)
                end(Tag::TableRow);
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            --cells_;
            end(Tag::TableCell);
            break;
        }
        return 0;
    }

    // Most spans open an event at once. A code span makes none here: its text comes in pieces,
    // which are gathered and recorded as one event when it closes.
    int enter_span(MD_SPANTYPE type, void* detail) {
        switch (type) {
        case MD_SPAN_EM:
            start(Tag::Emphasis);
            break;
        case MD_SPAN_STRONG:
            start(Tag::Strong);
            break;
        case MD_SPAN_DEL:
            start(Tag::Strike);
            break;
        case MD_SPAN_A:
            // The destination is decoded and copied, since md4c's detail lasts just for the
            // callback.
            start(Tag::Link).ev.text = attribute(static_cast<MD_SPAN_A_DETAIL*>(detail)->href);
            break;
        case MD_SPAN_IMG:
            start(Tag::Image);
            break;
        case MD_SPAN_CODE:
            in_code_ = true;
            code_.clear();
            code_first_ = code_last_ = Meta::NPOS;
            break;
        // Other span types get no event here or in `leave_span`, but text inside them is still
        // recorded.
        default:
            break;
        }
        return 0;
    }

    int leave_span(MD_SPANTYPE type) {
        switch (type) {
        case MD_SPAN_EM:
            end(Tag::Emphasis);
            break;
        case MD_SPAN_STRONG:
            end(Tag::Strong);
            break;
        case MD_SPAN_DEL:
            end(Tag::Strike);
            break;
        case MD_SPAN_A:
            end(Tag::Link);
            break;
        case MD_SPAN_IMG:
            end(Tag::Image);
            break;
        case MD_SPAN_CODE:
            // Cleared first, so text after the span is recorded as events again.
            in_code_ = false;
            finish_code_span();
            break;
        default:
            break;
        }
        return 0;
    }

    // Uses the pointer to tell source text from md4c's own strings. Source text gets its exact
    // range; a substitute gets an anchor that tells the placer what to look for.
    int text(MD_TEXTTYPE type, const char* p, MD_SIZE size) {
        std::string_view t(p, size);
        if (in_code_) {
            // Keeps the first source byte and one past the last, across all pieces of the span.
            // Pieces from outside the source don't move either end.
            if (inside(p) && size > 0) {
                if (code_first_ == Meta::NPOS)
                    code_first_ = std::uint64_t(p - src_.data());
                code_last_ = std::uint64_t(p - src_.data()) + size;
            }
            // CommonMark replaces a NUL with U+FFFD, written here as its three UTF-8 bytes.
            if (type == MD_TEXT_NULLCHAR)
                code_ += "\xEF\xBF\xBD";
            else if (inside(p, size))
                code_ += t;
            else
                code_ += ' '; // md4c's own string for a line end inside the span
            return 0;
        }
        switch (type) {
        case MD_TEXT_BR:
        case MD_TEXT_SOFTBR:
            // No offset comes with a break, so the placer has to find it.
            push(type == MD_TEXT_BR ? Kind::HardBreak : Kind::SoftBreak, Tag::None).meta.anchor =
                Anchor::Break;
            break;
        case MD_TEXT_NULLCHAR: {
            Raw r = push(Kind::Text, Tag::None);
            r.meta.anchor = Anchor::Nul;
            r.ev.text = "\xEF\xBF\xBD";
            break;
        }
        case MD_TEXT_ENTITY: {
            scratch_.clear();
            append_reference(scratch_, t);
            // The range covers the reference as written while the text is what it decodes to:
            // "&amp;" spans five bytes but reads "&". `scratch_` is reused, so the text is copied
            // into storage.
            Raw r = text_at(p, size);
            r.ev.text = storage_.keep(scratch_);
            break;
        }
        case MD_TEXT_CODE:
            // In code blocks md4c passes line ends and indentation as strings of its own. They
            // keep their text but have no range yet.
            if (inside(p))
                text_at(p, size);
            else if (t == "\n")
                push(Kind::Text, Tag::None).meta.anchor = Anchor::Newline, raws_.events.back().text = "\n";
            else
                push(Kind::Text, Tag::None).meta.anchor = Anchor::Spaces, raws_.events.back().text = t;
            break;
        case MD_TEXT_HTML:
            if (inside(p)) {
                // Raw HTML is recorded and then withheld from the sink; until then its position is
                // there for the placer.
                text_at(p, size).meta.dropped = true;
            } else if (t == "\n") {
                Raw r = push(Kind::Text, Tag::None);
                r.meta.anchor = Anchor::Newline;
                r.meta.dropped = true;
            }
            break;
        default:
            // Text that doesn't lie in the input is not read: md4c 0.4.8 can hand over such a
            // pointer with a length that runs past its own buffer (found by fuzzing).
            if (inside(p, size))
                text_at(p, size);
            break;
        }
        return 0;
    }

  private:
    // Fills in the table's start, found by index because later pushes may have moved it, and lifts
    // the hold. `NPOS` marks that no table is waiting, which makes a second call harmless.
    void release_table() {
        if (held_ == Meta::NPOS)
            return;
        raws_[table_].ev.aligns = storage_.keep(std::span<const Align>(aligns_));
        held_ = Meta::NPOS;
    }

    // One past the end counts as inside, as an empty piece may sit there.
    bool inside(const char* p) const { return p >= src_.data() && p <= src_.data() + src_.size(); }
    // Compares against the bytes left instead of forming `p + size`, which could run past the
    // buffer.
    bool inside(const char* p, MD_SIZE size) const {
        return inside(p) && size <= std::size_t(src_.data() + src_.size() - p);
    }

    // Events and notes grow together, one each, so an index fits both. Writes through the returned
    // Raw reach the recorded event; finish them before the next push, which may move the arrays.
    Raw push(Kind kind, Tag tag) {
        raws_.events.emplace_back();
        raws_.meta.emplace_back();
        Raw r = raws_[raws_.size() - 1];
        r.ev.kind = kind;
        r.ev.tag = tag;
        return r;
    }
    Raw start(Tag tag) { return push(Kind::Start, tag); }
    Raw end(Tag tag) { return push(Kind::End, tag); }

    // For pointers into the source only. The text is a view, not a copy, and the range is half
    // open.
    Raw text_at(const char* p, MD_SIZE size) {
        Raw r = push(Kind::Text, Tag::None);
        r.ev.start = std::uint64_t(p - src_.data());
        r.ev.end = r.ev.start + size;
        r.ev.text = std::string_view(p, size);
        r.meta.anchor = Anchor::Exact;
        return r;
    }

    // An attribute's text with its entities decoded.
    std::string_view attribute(const MD_ATTRIBUTE& a) {
        if (a.size == 0 || a.text == nullptr)
            return {};
        std::string& s = scratch_;
        s.clear();
        // The offsets end with one equal to the size, which stops the loop and bounds the last
        // piece. "a&amp;b" has offsets 0, 1, 6 and 7, giving "a", "&amp;" and "b", joined as
        // "a&b".
        for (unsigned i = 0; a.substr_offsets[i] < a.size; ++i) {
            std::string_view piece(a.text + a.substr_offsets[i],
                                   a.substr_offsets[i + 1] - a.substr_offsets[i]);
            if (a.substr_types[i] == MD_TEXT_ENTITY)
                append_reference(s, piece);
            else if (a.substr_types[i] == MD_TEXT_NULLCHAR)
                s += "\xEF\xBF\xBD";
            else
                s += piece;
        }
        // Copied because `scratch_` is overwritten by the next attribute or reference.
        return storage_.keep(s);
    }

    // The span's range runs from its first to its last code byte, widened over at most one
    // space or line end on each side and then over the backtick runs.
    void finish_code_span() {
        Raw r = push(Kind::Code, Tag::None);
        // In a table cell md4c leaves the backslash of an escaped pipe in code.
        if (cells_ > 0 && code_.find("\\|") != std::string::npos) {
            std::string unescaped;
            // Drops a backslash standing right before a pipe and keeps others, so "a\|b" becomes
            // "a|b". The source range below is worked out from offsets and isn't affected.
            for (std::size_t i = 0; i < code_.size(); ++i) {
                if (code_[i] == '\\' && i + 1 < code_.size() && code_[i + 1] == '|')
                    continue;
                unescaped += code_[i];
            }
            code_ = std::move(unescaped);
        }
        r.ev.text = storage_.keep(code_);
        // Without a source byte there is nothing to widen from, so the placing is left as it was.
        if (code_first_ == Meta::NPOS)
            return;
        // For "`` a ``" the code byte is at 3 to 4. Stepping over one space gives 2 to 5, and the
        // backtick runs widen that to 0 to 7.
        std::uint64_t s = code_first_, e = code_last_;
        if (s > 0 && src_[s - 1] == ' ')
            --s;
        else if (s > 0 && src_[s - 1] == '\n')
            s -= (s > 1 && src_[s - 2] == '\r') ? 2 : 1;
        else if (s > 0 && src_[s - 1] == '\r')
            --s;
        while (s > 0 && src_[s - 1] == '`')
            --s;
        if (e < src_.size() && src_[e] == ' ')
            ++e;
        else if (e < src_.size() && src_[e] == '\r')
            e += (e + 1 < src_.size() && src_[e + 1] == '\n') ? 2 : 1;
        else if (e < src_.size() && src_[e] == '\n')
            ++e;
        while (e < src_.size() && src_[e] == '`')
            ++e;
        r.ev.start = s;
        r.ev.end = e;
        r.meta.anchor = Anchor::Exact;
    }

    std::string_view src_;
    Storage& storage_;
    Sink& sink_;
    Placer placer_;
    Recorded raws_;
    std::size_t batch_;
    std::size_t next_batch_;
    // Index of the next event for the sink; those before it are done with.
    std::size_t handed_ = 0;
    std::size_t held_ = Meta::NPOS; // a table start waiting for its alignments
    // Index of the open table's start event, meaningful while `held_` is set.
    std::size_t table_ = 0;
    std::vector<Align> aligns_;
    bool in_head_ = false;
    int cells_ = 0;
    bool in_code_ = false;
    std::string code_;
    // Shared by references and attributes; its content must be stored before either is decoded
    // again.
    std::string scratch_;
    std::uint64_t code_first_ = Meta::NPOS, code_last_ = Meta::NPOS;
};

} // namespace

// Copies into the current chunk and returns a view of the copy. Chunks are never resized, so
// earlier views hold for as long as the storage does. If 16000 of 16384 bytes are used, a 500-byte
// string opens a new chunk and the rest of the old one stays unused; a string over 16 KiB gets a
// chunk of its own size.
std::string_view Storage::keep(std::string_view s) {
    if (s.empty())
        return {};
    if (used_ + s.size() > capacity_) {
        capacity_ = std::max<std::size_t>(s.size(), 16 * 1024);
        chunks_.push_back(std::make_unique<char[]>(capacity_));
        used_ = 0;
    }
    char* at = chunks_.back().get() + used_;
    std::copy(s.begin(), s.end(), at);
    used_ += s.size();
    return {at, s.size()};
}

// Each list gets an array of its own, so its span stays valid as more are added.
std::span<const Align> Storage::keep(std::span<const Align> aligns) {
    if (aligns.empty())
        return {};
    aligns_.push_back(std::make_unique<Align[]>(aligns.size()));
    std::copy(aligns.begin(), aligns.end(), aligns_.back().get());
    return {aligns_.back().get(), aligns.size()};
}

// Parses in one synchronous call. The sink may receive events during the parse, and the rest when
// it ends.
void read(std::string_view source, Storage& storage, Sink& sink, std::size_t batch) {
    // md4c counts in 32 bits; longer text is read up to there.
    if (source.size() > std::numeric_limits<MD_SIZE>::max())
        source = source.substr(0, std::numeric_limits<MD_SIZE>::max());
    Recorder rec(source, storage, sink, batch);
    MD_PARSER parser{};
    parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS;
    // md4c takes plain C function pointers, so these lambdas capture nothing and get the recorder
    // back from the user pointer. Each one records first and then checks whether a batch is due.
    parser.enter_block = [](MD_BLOCKTYPE t, void* d, void* u) {
        auto* r = static_cast<Recorder*>(u);
        r->enter_block(t, d);
        return r->recorded();
    };
    parser.leave_block = [](MD_BLOCKTYPE t, void*, void* u) {
        auto* r = static_cast<Recorder*>(u);
        r->leave_block(t);
        return r->recorded();
    };
    parser.enter_span = [](MD_SPANTYPE t, void* d, void* u) {
        auto* r = static_cast<Recorder*>(u);
        r->enter_span(t, d);
        return r->recorded();
    };
    parser.leave_span = [](MD_SPANTYPE t, void*, void* u) {
        auto* r = static_cast<Recorder*>(u);
        r->leave_span(t);
        return r->recorded();
    };
    parser.text = [](MD_TEXTTYPE t, const MD_CHAR* p, MD_SIZE n, void* u) {
        auto* r = static_cast<Recorder*>(u);
        r->text(t, p, n);
        return r->recorded();
    };
    md_parse(source.data(), MD_SIZE(source.size()), &parser, &rec);
    // Sends what was still unsettled or short of a batch; without this the end of the text would
    // be missing.
    rec.hand_on(true);
}

// The array is handed back before the members are destroyed, so its events go while their storage
// still exists.
Stream::~Stream() { keep_spare(events_); }

// Starts with the thread's spare array, if there is one, and copies each event in as it arrives.
// Decoded text lives in this stream's storage, but plain text views `source`, which must outlive
// the stream's events.
Stream::Stream(std::string_view source) : events_(take_spare()) {
    struct Collect final : Sink {
        std::vector<Event>& out;
        explicit Collect(std::vector<Event>& o) : out(o) {}
        void event(const Event& ev) override { out.push_back(ev); }
    } collect(events_);
    events_.reserve(source.size() / 4 + 16); // about one event per four bytes of card text
    read(source, storage_, collect);
}

} // namespace quarn_kit::markdown::events
