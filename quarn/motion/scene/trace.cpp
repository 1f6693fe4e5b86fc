/*
 * Writes motion as one JSON object per line, holding mostly what differs from earlier lines.
 * MotionTrace::frame assembles a line from the clock, events, notes, intents, node metadata, poses
 * and removals, lets the channels add their part, and hands it to the sink. Nodes appear under
 * small indices that stay theirs for the life of the trace. The last written metadata and poses
 * are remembered, so a reader has to follow the lines in order to know the full state.
 */
#include "quarn/motion/scene/trace.hpp"

#include <charconv>
#include <cmath>

#include "base/check.hpp"

namespace quarn_motion::scene::trace {

namespace {

// The scale is the number of steps per unit: 1.2345 with scale 100 gives 1.23.
double round_to(double v, double scale) { return std::round(v * scale) / scale; }

// Treats two NaNs as equal. Unclipped poses carry NaN in their clip fields, and with plain == they
// would differ from themselves and be written every frame.
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

void append_u64(std::string& out, std::uint64_t v) {
    // The largest 64-bit value has 20 digits, so the conversion cannot run out of room.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Keeps the argument's own type because the shortest digits depend on it: 0.1f prints as 0.1, but
// widened to double it would print as 0.10000000149011612.
template <class F>
void append_float(std::string& out, F v) {
    if (!std::isfinite(v)) { // JSON has no spelling for these; a broken value must not break the line
        out += "null";
        return;
    }
    if (v == 0)
        v = 0; // no "-0"
    // Fixed notation spells out all zeros, so very large or very small doubles need more than 300
    // characters.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    out.append(buf, r.ptr);
}

} // namespace

// Closes the file only when the sink owns it. A null file turns writing and flushing into no-ops.
FileSink::~FileSink() {
    if (owned_ && f_)
        std::fclose(f_);
}
void FileSink::write(std::string_view text) {
    if (f_)
        (void)std::fwrite(text.data(), 1, text.size(), f_);
}
void FileSink::flush() {
    if (f_)
        (void)std::fflush(f_);
}

void append_number(std::string& out, double v) { append_float(out, v); }
void append_number(std::string& out, float v) { append_float(out, v); }

void append_json_str(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : text) {
        // Bytes of 0x80 and up must compare as large values. As negative chars they would pass the
        // test for control characters below and index the hex table out of range; as it is, UTF-8
        // goes through unchanged.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n')
            out += "\\n";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else
            out += ch;
    }
    out += '"';
}

std::string json_str(std::string_view text) {
    std::string out;
    append_json_str(out, text);
    return out;
}

// ---- Channels ----

double TraceChannels::sample(std::string_view name, std::string_view kind, float value) {
    // A non-finite value goes back to the caller untouched: it creates no channel and leaves the
    // last value of an existing one.
    if (!std::isfinite(value))
        return value;
    if (kind != "level" && kind != "phase" && kind != "position") {
        std::string msg = "unknown trace channel kind: ";
        msg += kind;
        KESTRIN_FAIL(msg.c_str());
    }
    // The map holds positions in list_, not pointers, because the list may reallocate as it grows.
    // A position also fixes the channel's id, so entries must not be erased or reordered.
    auto it = by_name_.find(std::string(name));
    if (it == by_name_.end()) {
        Channel c;
        c.name = name;
        c.kind = kind;
        list_.push_back(std::move(c));
        it = by_name_.emplace(std::string(name), list_.size() - 1).first;
    }
    Channel& c = list_[it->second];
    // A new kind is declared again under the same id the next time the channel is written.
    if (c.kind != kind) {
        c.kind = kind;
        c.declared = false;
    }
    // Four decimals are kept, so 0.123456 becomes 0.1235. The caller gets back the same number the
    // trace will write.
    c.value = round_to(double(value), 10000.0);
    return *c.value;
}

// The channel must have been sampled before; an owner for an unknown name is dropped. Setting the
// same owner and unit again causes no new declaration.
void TraceChannels::owner(std::string_view name, std::uint32_t owner, std::string_view unit) {
    const auto it = by_name_.find(std::string(name));
    if (it == by_name_.end())
        return;
    Channel& c = list_[it->second];
    if (!c.owner || c.owner->first != owner || c.owner->second != unit) {
        c.owner.emplace(owner, std::string(unit));
        c.declared = false;
    }
}

// Clears only the value. The entry keeps its id and declaration, so a later sample under this name
// continues the same channel.
void TraceChannels::remove(std::string_view name) {
    const auto it = by_name_.find(std::string(name));
    if (it != by_name_.end())
        list_[it->second].value.reset();
}

// Compares each channel with its state at the previous call. A value of 0.5, then 0.5 again, then
// a removal writes a declaration and the value, then nothing, then the id among the gone ones.
void TraceChannels::write_json(std::string& line) {
    decl_.clear();
    values_.clear();
    gone_.clear();
    for (std::size_t i = 0; i < list_.size(); ++i) {
        Channel& c = list_[i];
        // Ids are list positions counted from 1.
        const std::uint64_t id = i + 1;
        if (c.value) {
            if (!c.declared) {
                if (!decl_.empty())
                    decl_ += ',';
                decl_ += "{\"id\":";
                append_u64(decl_, id);
                decl_ += ",\"name\":";
                append_json_str(decl_, c.name);
                decl_ += ",\"kind\":";
                append_json_str(decl_, c.kind);
                if (c.owner) {
                    decl_ += ", \"owner\":";
                    append_u64(decl_, c.owner->first);
                    decl_ += ",\"unit\":";
                    append_json_str(decl_, c.owner->second);
                }
                decl_ += '}';
                c.declared = true;
            }
            // Both sides were rounded when sampled, so exact comparison is enough to skip an
            // unchanged value.
            if (!c.previous || *c.previous != *c.value) {
                if (!values_.empty())
                    values_ += ',';
                values_ += '[';
                append_u64(values_, id);
                values_ += ',';
                append_number(values_, *c.value);
                values_ += ']';
            }
        } else if (c.previous) {
            if (!gone_.empty())
                gone_ += ',';
            append_u64(gone_, id);
        }
        // Taking over an empty value too is what makes a removed channel show up as gone just
        // once.
        c.previous = c.value;
    }
    // Each section starts with a comma, so the line must already hold at least one field.
    if (!decl_.empty())
        line.append(",\"cm\":[").append(decl_).append("]");
    if (!values_.empty())
        line.append(",\"c\":[").append(values_).append("]");
    if (!gone_.empty())
        line.append(",\"cg\":[").append(gone_).append("]");
}

// ---- The trace ----

MotionTrace::MotionTrace(std::unique_ptr<Sink> sink, double frame_rate, float scale,
                         std::string default_class, std::string default_host)
    : default_class_(std::move(default_class)), default_host_(std::move(default_host)),
      sink_(std::move(sink)), frame_rate_(frame_rate), scale_(scale) {}

MotionTrace::~MotionTrace() {
    if (sink_)
        sink_->flush();
}

// Gives an id the next free index on first request, including when it is only named as a parent or
// in an intent. The counter moves only when the id was new.
std::uint32_t MotionTrace::index_of(NodeId id) {
    const auto [it, fresh] = indices_.try_emplace(id, next_index_);
    if (fresh)
        ++next_index_;
    return it->second;
}

// The result says whether anything changed, and the scene dirties the node only then. Passing no
// value returns the node to the default class and host.
bool MotionTrace::set_namespace(NodeId id, std::optional<std::pair<std::string, std::string>> ns) {
    if (!ns)
        return namespaces_.erase(id) > 0;
    const auto it = namespaces_.find(id);
    if (it != namespaces_.end() && it->second == *ns)
        return false;
    namespaces_[id] = std::move(*ns);
    return true;
}

// Same contract as set_namespace; without a name the node is written under its decimal id.
bool MotionTrace::set_name(NodeId id, std::optional<std::string_view> name) {
    if (!name)
        return names_.erase(id) > 0;
    const auto it = names_.find(id);
    if (it != names_.end() && it->second == *name)
        return false;
    names_[id] = std::string(*name);
    return true;
}

void MotionTrace::frame(std::span<const scene::Pose> poses, std::span<const NodeId> removed,
                        std::span<const store::StoreEvent> events, std::span<const Intent> intents,
                        double clock) {
    const double ms = clock * 1000.0;
    std::uint64_t n = 1;
    // Number of frame intervals since the last line, at least 1. At 60 frames per second a gap of
    // 50 ms gives 3, while a repeated or backward clock gives 1, as does the first line.
    if (previous_ms_) {
        const double frames = std::round((ms - *previous_ms_) / (1000.0 / frame_rate_));
        n = frames > 1.0 ? static_cast<std::uint64_t>(frames) : 1;
    }
    previous_ms_ = ms;

    std::string& l = line_;
    l.clear();
    l += "{\"t\":";
    append_number(l, round_to(ms, 1000.0));
    l += ",\"n\":";
    append_u64(l, n);
    l += ",\"sc\":";
    append_number(l, scale_);

    if (!events.empty() || !notes.empty()) {
        l += ",\"ev\":[";
        // Shared by both loops, so the first note gets no comma when there were no events.
        bool first = true;
        std::string item;
        for (const store::StoreEvent& e : events) {
            item.clear();
            if (e.kind == store::EventKind::Settled) {
                item = "settled ";
                append_u64(item, e.node);
                item += ':';
                append_u64(item, e.prop);
            } else {
                item = "completed #";
                append_u64(item, e.token);
                if (!e.finished)
                    item += " (replaced)";
            }
            if (!first)
                l += ',';
            first = false;
            append_json_str(l, item);
        }
        for (const std::string& note : notes) {
            if (!first)
                l += ',';
            first = false;
            append_json_str(l, note);
        }
        // Notes are written once, so they are emptied here for the next frame.
        notes.clear();
        l += ']';
    }

    meta_.clear();
    entries_.clear();
    // A node can appear twice, once from present() and once from the frame. The poses are taken in
    // order, and the later one is written only if it differs from the earlier.
    for (const scene::Pose& p : poses) {
        const std::uint32_t index = index_of(p.id);

        const auto name_it = names_.find(p.id);
        std::string name;
        if (name_it != names_.end())
            name = name_it->second;
        else
            append_u64(name, p.id);
        const auto ns = namespaces_.find(p.id);
        const std::string& cls = ns != namespaces_.end() ? ns->second.first : default_class_;
        const std::string& host = ns != namespaces_.end() ? ns->second.second : default_host_;
        auto [meta_it, fresh] = last_meta_.try_emplace(p.id);
        auto& meta = meta_it->second;
        // A fresh entry holds empty strings, which could match real ones, so being new is tested
        // on its own.
        if (fresh || meta[0] != name || meta[1] != cls || meta[2] != host) {
            meta = {name, cls, host};
            if (!meta_.empty())
                meta_ += ',';
            meta_ += "{\"id\":";
            append_u64(meta_, index);
            meta_ += ",\"cls\":";
            append_json_str(meta_, cls);
            meta_ += ",\"nm\":";
            append_json_str(meta_, name);
            meta_ += ",\"host\":";
            append_json_str(meta_, host);
            if (p.parent) {
                meta_ += ",\"pv\":";
                append_u64(meta_, index_of(*p.parent));
            }
            meta_ += '}';
        }

        const value::Rect& r = p.rect;
        // Insets are read as left, top, right, bottom. One of them above 0.25 is enough to count
        // as clipped, and then all four are applied.
        const float* in = p.mask.inset;
        const bool clipped = in[0] > 0.25f || in[1] > 0.25f || in[2] > 0.25f || in[3] > 0.25f;
        constexpr double none = std::numeric_limits<double>::quiet_NaN();
        // Positions and sizes are compared in steps of 0.01, so moving from 10.001 to 10.004
        // writes nothing. The clip fields stay NaN unless filled below.
        Entry key = {round_to(r.x, 100),
                     round_to(r.y, 100),
                     round_to(r.width, 100),
                     round_to(r.height, 100),
                     round_to(p.opacity, 100),
                     round_to(p.corners.r[0], 100),
                     double(p.flags),
                     none,
                     none,
                     none,
                     none,
                     none};
        if (clipped) {
            // The clip rect is stored as position and size: x 10 and width 100 with 5 off the left
            // and 15 off the right give x 15 and width 80. Insets larger than the rect give size
            // 0.
            key[7] = round_to(r.x + in[0], 100);
            key[8] = round_to(r.y + in[1], 100);
            key[9] = round_to(std::fmax(r.width - in[0] - in[2], 0.0f), 100);
            key[10] = round_to(std::fmax(r.height - in[1] - in[3], 0.0f), 100);
        }
        const auto last = last_.find(index);
        if (last != last_.end()) {
            bool equal = true;
            // Field 6 holds the flags. A change in them alone writes no entry; the new flags go
            // out with the next one.
            for (std::size_t i = 0; i < key.size(); ++i)
                if (i != 6 && !same(key[i], last->second[i]))
                    equal = false;
            // The stored key stays as last written, so slow drift adds up against it until it
            // shows.
            if (equal)
                continue;
        }
        last_[index] = key;
        if (!entries_.empty())
            entries_ += ',';
        entries_ += '[';
        append_u64(entries_, index);
        for (int i = 0; i < 4; ++i) {
            entries_ += ',';
            append_number(entries_, key[i]);
        }
        entries_ += ',';
        // Written with three decimals, though only a change in the second decimal triggers an
        // entry.
        append_number(entries_, round_to(p.opacity, 1000));
        entries_ += ',';
        append_number(entries_, key[5]);
        entries_ += ',';
        append_u64(entries_, p.flags);
        // The four clip numbers follow only for a clipped pose, so the entry's length tells the
        // two forms apart.
        if (clipped)
            for (int i = 7; i < 11; ++i) {
                entries_ += ',';
                append_number(entries_, key[i]);
            }
        entries_ += ']';
    }

    if (!intents.empty()) {
        l += ",\"ai\":[";
        bool first = true;
        for (const Intent& in : intents) {
            if (!first)
                l += ',';
            first = false;
            l += '[';
            append_u64(l, index_of(in.id));
            const scene::Pose* pose = nullptr;
            // Runs through to the end, so the newest of several poses for the node wins. Without a
            // pose the rect is written as zeros.
            for (const scene::Pose& p : poses)
                if (p.id == in.id)
                    pose = &p;
            const value::Rect r = pose ? pose->rect : value::Rect{};
            for (const float v : {r.x, r.y, r.width, r.height}) {
                l += ',';
                append_number(l, round_to(v, 100));
            }
            l += ',';
            // A negative value wraps around, so -1 is written as 4294967295.
            append_u64(l, static_cast<std::uint32_t>(in.aspects));
            l += ',';
            // Written in whole thousandths: 0.25 becomes 250.
            append_number(l, static_cast<float>(std::round(in.value * 1000.0f)));
            l += ']';
        }
        l += ']';
    }
    if (!meta_.empty())
        l.append(",\"m\":[").append(meta_).append("]");
    if (!entries_.empty())
        l.append(",\"e\":[").append(entries_).append("]");
    if (!removed.empty()) {
        l += ",\"g\":[";
        bool first = true;
        for (const NodeId id : removed) {
            if (!first)
                l += ',';
            first = false;
            const std::uint32_t index = index_of(id);
            append_u64(l, index);
            // Forgets the last pose, so a node that comes back under this id is written in full
            // again, still with its old index.
            last_.erase(index);
        }
        l += ']';
    }
    channels.write_json(l);
    l += "}\n";
    // Without a sink the line is dropped, but the remembered state has moved on all the same.
    if (sink_)
        sink_->write(l);
}

} // namespace quarn_motion::scene::trace
