/*
 * Writes one window's motion as JSON lines: a header when the file is opened, then a line per
 * frame holding mostly what changed. For each frame write_frame lists the runtime's elements,
 * gives each traced path an id, compares its rounded state with the one last written and gathers
 * the pieces in scratch strings that are joined at the end. The per-id vectors grow together in
 * id(), so one id indexes all of them. Lines go straight to the file or, after record_presents,
 * wait in a queue for their present time; the destructor settles that queue before it closes the
 * file.
 */
#include "quarn/quarn/tooling_run/trace.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <span>
#include <sstream>
#include <thread>
#include <tuple>

#include "base/json/write.hpp"
#include "quarn/motion/scene/props.hpp"
#include "quarn/quarn/tooling/args.hpp"

namespace quarn::tooling {

namespace {

constexpr std::size_t BUFFER = 8192;
// The smallest 64-bit value stands for NaN. scaled clamps its other results above it, so no real
// number can be mistaken for it.
constexpr std::int64_t NAN_STATE = std::numeric_limits<std::int64_t>::min();
// The frame leaves an element when it is not listed; a departing element's after-image is
// drawn for this many frames at no offset.
constexpr int AFTER_IMAGE_FRAMES = 20;

// Half away from zero; NaN keeps a value of its own so it compares equal to itself.
std::int64_t scaled(double v, double factor) {
    // With factor 100, 0.125 becomes 12.5 and then 13, and -0.125 becomes -13.
    if (std::isnan(v))
        return NAN_STATE;
    const double r = std::round(v * factor);
    // The cast below is undefined outside the 64-bit range, so infinities and anything from 9e18
    // up are clamped first; on the negative side the clamp stops one above NAN_STATE.
    if (!(std::fabs(r) < 9.0e18))
        return r < 0 ? NAN_STATE + 1 : std::numeric_limits<std::int64_t>::max();
    return std::int64_t(r);
}

void number(std::string& out, double v) { base::json::append_number(out, v); }

void integer(std::string& out, std::int64_t v) { base::json::append_integer(out, v); }

// A state value back in its unit: null for NaN.
void unscaled(std::string& out, std::int64_t v, double factor) {
    if (v == NAN_STATE)
        out += "null";
    else
        number(out, double(v) / factor);
}

// An empty string means the first item, which gets no comma, so a list must start empty and hold
// nothing but its items.
void comma(std::string& out) {
    if (!out.empty())
        out += ',';
}

// Whether `channel` is `name` followed by `suffix`.
bool named_after(std::string_view channel, std::string_view name, std::string_view suffix) {
    // Runs for each traced element in each frame, so it compares without building the joined
    // string. The size test makes name and suffix meet exactly, with no overlap and no gap.
    return channel.size() == name.size() + suffix.size() && channel.starts_with(name) &&
           channel.ends_with(suffix);
}

// The member as `"name":[items]` after a comma, when there are items.
void list_member(std::string& line, std::string_view name, const std::string& items) {
    if (items.empty())
        return;
    line += ",\"";
    line += name;
    line += "\":[";
    line += items;
    line += ']';
}

// One entry of the "tk" list. The label views a node's path, so a Track must not outlive the
// frame's nodes. Ordering and equality cover the same three fields, which lets a sort bring
// duplicates side by side.
struct Track {
    std::string_view label;
    std::string_view property;
    int flag = 0;
    bool operator<(const Track& o) const {
        return std::tie(label, property, flag) < std::tie(o.label, o.property, o.flag);
    }
    bool operator==(const Track&) const = default;
};

} // namespace

std::string_view track_label(std::uint32_t key) {
    using quarn_motion::scene::PropKey;
    // The range test comes before the narrowing cast, which would otherwise wrap a large key onto
    // some other property's name.
    return key <= std::numeric_limits<PropKey>::max() ? quarn_motion::scene::props::name(PropKey(key))
                                                      : "custom";
}

// Takes over the file handle, which the destructor closes. The stream uses buffer_ until then, so
// the buffer has to be a member, and setvbuf has to come before the first write, which is the
// header. The empty entries fill slot 0, so ids from 1 index the vectors directly and 0 can mean
// no id.
Trace::Trace(std::FILE* out, std::string path) : out_(out), path_(std::move(path)), buffer_(BUFFER) {
    std::setvbuf(out_, buffer_.data(), _IOFBF, buffer_.size());
    declared_.emplace_back();
    last_state_.emplace_back();
    channel_names_.emplace_back();
    sampled_.emplace_back();
    seen_.push_back(0);
}

Trace::~Trace() {
    // The program's own text is printed only along with a surface. Its callback runs during
    // destruction, so whatever it captured must still be alive here.
    if (surface_) {
        const surface_stats::Snapshot s = surface_stats::read(*surface_);
        std::fprintf(stderr, "quarn: frames %s\n",
                     surface_stats::stats_line(s.name, s.rates, s.totals, s.pacing).c_str());
        if (app_stats_)
            std::fprintf(stderr, "quarn: app %s\n", app_stats_().c_str());
    }
    const bool attached = presents_.has_value();
    // Waiting lines have to reach the file before it closes, and the summary below is read back
    // from the file, so the order is settle, close, read.
    if (attached)
        settle_presents(SETTLE);
    std::fflush(out_);
    std::fclose(out_);
    if (!attached)
        return;
    std::ifstream in(path_, std::ios::binary);
    // A file that cannot be read again costs only the summary; the trace itself is already
    // written.
    if (!in)
        return;
    std::ostringstream text;
    text << in.rdbuf();
    if (const auto summary = present_time::trace_summary(text.str()))
        std::fprintf(stderr, "%s\n", summary->text().c_str());
}

void Trace::write(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), out_); // write errors never stop a run
}

namespace {

// The window's present-time log, shared with its surface, as the queue's source.
class SharedSource final : public present_time::Source {
  public:
    // The queue takes its source as a unique_ptr, while the log has shared owners. This adapter
    // holds one share, so the log lives at least as long as the queue.
    explicit SharedSource(std::shared_ptr<present_time::Source> s) : source_(std::move(s)) {}
    void take(std::vector<present_time::Record>& out) override { source_->take(out); }

  private:
    std::shared_ptr<present_time::Source> source_;
};

} // namespace

void Trace::record_presents(std::shared_ptr<present_time::Source> source, present_time::Instant start) {
    presents_.reset();
    // From here on write_frame hands its lines to this queue instead of writing them itself.
    presents_.emplace(start, std::make_unique<SharedSource>(std::move(source)));
}

void Trace::record_surface(std::shared_ptr<surface_stats::SurfaceStats> stats,
                           std::function<std::string()> app_stats) {
    surface_ = std::move(stats);
    app_stats_ = std::move(app_stats);
}

void Trace::settle_presents(std::chrono::nanoseconds timeout) {
    if (!presents_)
        return;
    // A steady clock keeps a change of the system time from stretching or cutting the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Polling comes before the deadline test, so even a timeout of zero collects the times
        // that have already arrived.
        presents_->poll();
        if (!presents_->awaiting() || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One more poll catches times that came in around the deadline, before the drain writes out
    // all the lines still waiting.
    presents_->poll();
    presents_->drain([this](std::string_view line) { write(line); }, true);
}

std::unique_ptr<Trace> Trace::open_clock(const std::string& path, std::string_view clock, float width,
                                         float height, double hz, float scale) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent and needs no folder.
    if (!parent.empty()) {
        std::error_code ignored;
        // A failure here is not reported on its own: fopen then fails too, and its message ends
        // the run.
        std::filesystem::create_directories(parent, ignored);
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        args::die(path + ": " + std::strerror(errno));
    // The constructor is private, so make_unique could not call it.
    std::unique_ptr<Trace> trace(new Trace(f, path));
    std::string header;
    base::json::Writer w(header);
    // Members are written in ascending order of their names, with the timestamp member of a wall
    // clock in its place among them.
    w.begin_object();
    w.member("clock", clock);
    w.member("height", double(height));
    w.member("hz", hz);
    w.member("launch", std::string_view("quarn"));
    w.member("platform", std::string_view("quarn"));
    w.member("scale", double(scale));
    if (clock == "wall")
        w.member("timestamp", std::string_view("cpu-submit"));
    w.member("type", std::string_view("header"));
    w.member("unit", std::string_view("pt"));
    w.member("width", double(width));
    w.end_object();
    header += '\n';
    std::fwrite(header.data(), 1, header.size(), f); // write errors never stop a run
    return trace;
}

std::uint32_t Trace::id(std::string_view path) {
    // The map's hash and comparison are transparent, so looking up a known path builds no string.
    if (const auto it = ids_.find(path); it != ids_.end())
        return it->second;
    // Paths are never removed from ids_, so its size gives the next id. With two paths known the
    // third gets 3, and each vector below grows from three entries to four, which makes 3 a valid
    // index. A vector indexed by id must be extended here as well.
    const auto next = std::uint32_t(ids_.size() + 1);
    ids_.emplace(std::string(path), next);
    declared_.emplace_back();
    last_state_.emplace_back();
    channel_names_.emplace_back();
    sampled_.emplace_back();
    seen_.push_back(0);
    return next;
}

void Trace::write_frame(runtime::RuntimeCore& rt, const FrameTiming& timing, double t_ms, double cpu_ms) {
    // Raised before any record is handled, so seen_[id] == frame_ means listed in this frame. The
    // 0 a new id starts with matches no frame.
    ++frame_;
    element_records(rt, records_, Detail::Motion);
    const bool motion_off = rt.flags.no_animation;
    // These bits are added to every record's flags, so switching either option can make elements
    // that did not otherwise change appear in "e" again.
    std::uint32_t reasons_added = 0;
    if (motion_off)
        reasons_added |= 0x33;
    if (rt.options.reduced_motion)
        reasons_added |= 0x03;
    m_.clear();
    e_.clear();
    ai_.clear();
    g_.clear();

    // Steps 1 to 6, one record at a time.
    // Parents are named by node index: the ids are kept by node.
    record_ids_.assign(rt.nodes.size(), 0);
    for (std::size_t i = 0; i < records_.size(); ++i) {
        const ElementRecord& r = records_[i];
        // A virtual list's bare container is its rows' frame, not something that moves.
        if (r.bare_virtual_list || (!trace_all && !r.key && !r.name))
            continue;
        // A still window lists the same paths in the same order each frame: the id the
        // record's place had last frame holds while its path does, without hashing it.
        if (i >= place_ids_.size())
            place_ids_.resize(i + 1);
        auto& [place_path, place_id] = place_ids_[i];
        // When an element is inserted, the paths after it move by one place and go through id()
        // once; the next frame finds them at their new places.
        if (place_id == 0 || place_path != r.path) {
            place_id = this->id(r.path);
            place_path.assign(r.path);
        }
        const std::uint32_t id = place_id;
        // Set before this record is declared, and read when a child further down the list looks up
        // its parent.
        if (r.node)
            record_ids_[*r.node] = id;
        constexpr std::string_view FRAMEWORK = "quarn";
        const std::string_view name = r.name.value_or(r.path);
        const std::string_view cls = r.cls.value_or(FRAMEWORK), host = r.host.value_or(FRAMEWORK);

        std::optional<Declared>& declared = declared_[id];
        // A changed name, class or host declares the element again under the same id. A change of
        // role or parent alone does not.
        if (!declared || declared->name != name || declared->cls != cls || declared->host != host) {
            declared = Declared{std::string(name), std::string(cls), std::string(host)};
            comma(m_);
            m_ += "{\"cls\":";
            base::json::append_string(m_, cls);
            m_ += ",\"host\":";
            base::json::append_string(m_, host);
            m_ += ",\"id\":";
            integer(m_, id);
            m_ += ",\"nm\":";
            base::json::append_string(m_, name);
            // The parent is left out when it was filtered out or has not been handled yet, as its
            // slot is then still 0.
            if (r.parent && *r.parent < record_ids_.size() && record_ids_[*r.parent] != 0) {
                m_ += ",\"pv\":";
                integer(m_, record_ids_[*r.parent]);
            }
            m_ += ",\"role\":";
            base::json::append_string(m_, r.role);
            m_ += '}';
        }

        // Two channels per element, named after it; a new name renames them, and the old
        // channels go.
        std::optional<std::array<std::string, 2>>& names = channel_names_[id];
        // Checking the first name is enough, because both are always made together from the same
        // element name.
        if (!names || !named_after((*names)[0], name, ".scale")) {
            std::array<std::string, 2> fresh{std::string(name) + ".scale", std::string(name) + ".blur"};
            if (names)
                for (const std::string& old : *names)
                    if (old != fresh[0] && old != fresh[1])
                        channels.remove(old);
            names = std::move(fresh);
            // The renamed channels have no samples yet, so forgetting the old values forces a
            // first sample below.
            sampled_[id].reset();
        }
        const std::array<float, 2> values{r.scale, r.blur};
        // An empty entry differs from any pair, so a new or returning element is sampled at once.
        // A NaN differs from itself and is sampled again each frame.
        if (sampled_[id] != values) {
            channels.sample((*names)[0], "position", r.scale);
            channels.owner((*names)[0], id, "ratio");
            channels.sample((*names)[1], "position", r.blur);
            channels.owner((*names)[1], id, "pt");
            sampled_[id] = values;
        }

        // Half a point of difference is tolerated: for a box 100 wide, a visible width of 99.6
        // leaves the mark off and 99.4 sets it.
        bool clip = false;
        for (int k = 0; k < 4; ++k)
            clip = clip || std::fabs(double(r.rect[k]) - double(r.visible[k])) > 0.5;
        // Riding a growing anchor counts as forced motion, an anchor's scroll as the aux mark,
        // a text being revealed as settling.
        const bool forced = r.anchor_glide, aux = r.anchor_scroll;
        const std::uint32_t settle = r.revealing ? 1 : 0;
        // A reveal adds 0x20 by the shift; a forced glide adds 0x22, which already contains that
        // bit.
        std::uint32_t reasons = reasons_added | r.intent | (forced ? 0x22u : settle << 5);
        const std::uint32_t low = (forced ? 1u : std::uint32_t(r.moving)) | (aux ? 4u : 0u) |
                                  (clip ? 8u : 0u) |
                                  0x40u; // every record comes from the runtime's own listing
        // The marks stay in the low byte and the reasons start at bit 8. With moving at 1, clip
        // set and only the reveal reason, low is 0x49, reasons is 0x20 and the result is 0x2049,
        // or 8265.
        const std::uint32_t flags = low | (reasons << 8);
        // Comparing rounded integers keeps tiny drifts out of the file: an x going from 10.001 to
        // 10.004 stays at 1000. The visible box is compared even when the element is not clipped,
        // though it is written only when it is.
        const State state{scaled(r.rect[0], 100),    scaled(r.rect[1], 100),    scaled(r.rect[2], 100),
                          scaled(r.rect[3], 100),    scaled(r.opacity, 1000),   0,
                          std::int64_t(flags),       scaled(r.visible[0], 100), scaled(r.visible[1], 100),
                          scaled(r.visible[2], 100), scaled(r.visible[3], 100)};
        std::optional<State>& last = last_state_[id];
        // An id joins live_ when it gains a state and leaves it when the state is reset, so it is
        // listed once even if a path occurs twice in a frame.
        if (!last)
            live_.push_back(id);
        if (!last || *last != state) {
            last = state;
            comma(e_);
            // An entry has eight items: id, four box numbers, opacity, the constant sixth state
            // value and flags. The visible box makes it twelve, so a reader can tell a clipped
            // entry by its length.
            e_ += '[';
            integer(e_, id);
            for (int k = 0; k < 4; ++k) {
                e_ += ',';
                unscaled(e_, state[k], 100);
            }
            e_ += ',';
            unscaled(e_, state[4], 1000);
            e_ += ',';
            unscaled(e_, state[5], 100);
            e_ += ',';
            integer(e_, state[6]);
            if (clip)
                for (int k = 7; k < 11; ++k) {
                    e_ += ',';
                    unscaled(e_, state[k], 100);
                }
            e_ += ']';
        }
        seen_[id] = frame_;
    }

    // Departures: every id with a last state that this frame did not list.
    std::size_t kept = 0;
    // Compacts live_ in place: ids still listed move to the front in their old order, and kept
    // never runs ahead of the id being read. With 1, 2, 3 live and 2 gone, the list becomes 1, 3.
    for (const std::uint32_t id : live_) {
        if (seen_[id] == frame_) {
            live_[kept++] = id;
            continue;
        }
        if (auto& names = channel_names_[id]) {
            for (const std::string& n : *names)
                channels.remove(n);
            names.reset();
        }
        sampled_[id].reset();
        // Copied before the reset because the after-image needs the last box. An element that
        // comes back keeps its id and declaration, but its state is written in full again.
        const State last = *last_state_[id];
        last_state_[id].reset();
        comma(g_);
        integer(g_, id);
        if (motion_off) {
            comma(ai_);
            ai_ += '[';
            integer(ai_, id);
            for (int k = 0; k < 4; ++k) {
                ai_ += ',';
                unscaled(ai_, last[k], 100);
            }
            ai_ += ',';
            integer(ai_, AFTER_IMAGE_FRAMES);
            ai_ += ",0]";
        }
    }
    live_.resize(kept);

    line_.clear();
    line_ += '{';
    const auto first = [this] {
        // Before the first member the line holds only its brace, so a greater length means a comma
        // is due.
        if (line_.size() > 1)
            line_ += ',';
    };
    const auto member = [&](std::string_view name, const std::string& items) {
        if (items.empty())
            return;
        first();
        line_ += '"';
        line_ += name;
        line_ += "\":[";
        line_ += items;
        line_ += ']';
    };
    member("ai", ai_);
    member("e", e_);
    if (!rt.trace_notes.empty()) {
        std::string notes;
        for (const std::string& note : rt.trace_notes) {
            comma(notes);
            base::json::append_string(notes, note);
        }
        // Cleared once copied, so a note appears in one frame's line only.
        rt.trace_notes.clear();
        member("ev", notes);
    }
    member("g", g_);
    member("m", m_);
    first();
    line_ += "\"n\":1,\"quality\":{\"animating\":";
    line_ += rt.flags.another_frame ? "true" : "false";
    line_ += ",\"cpu_ms\":";
    number(line_, cpu_ms);
    const quarn_motion::scene::SamplingError sampling = rt.scene.sampling_error();
    line_ += ",\"position_error_px\":";
    number(line_, double(sampling.error));
    // The scene keeps no lane trace of its own: no retargets or velocity error to report.
    line_ += ",\"retarget_lanes\":0,\"scene_edges\":";
    integer(line_, std::int64_t(sampling.edges));
    line_ += ",\"velocity_error_pt_s\":0.0,\"why\":[";
    if (rt.flags.another_frame) {
        bool any = false;
        for (const std::string_view why : rt.anim.names()) {
            if (any)
                line_ += ',';
            any = true;
            base::json::append_string(line_, why);
        }
    }
    line_ += "]},\"t\":";
    // Milliseconds with three decimals: 16.66667 is written as 16.667.
    number(line_, std::round(t_ms * 1000.0) / 1000.0);

    // The tracks the frame sampled: the live built-in tracks of the runtime's nodes.
    // Only nodes owning an active built-in track can list one: the store's active list picks
    // them, so a still window pays nothing and a moving one only for what moves.
    moving_.clear();
    for (const std::uint32_t t : rt.scene.store.active)
        if (const auto& track = rt.scene.store.tracks[t]; track.prop < quarn_motion::scene::key::BUILT_IN)
            moving_.push_back(track.node);
    // Sorted for the binary search below. A node with several active tracks is in the list more
    // than once, which does not affect the search.
    std::sort(moving_.begin(), moving_.end());
    std::vector<Track> tracks;
    for (const runtime::Node& n : moving_.empty() ? std::span<const runtime::Node>{} : std::span(rt.nodes)) {
        if (!std::binary_search(moving_.begin(), moving_.end(), n.stamp))
            continue;
        // A stamp the scene has no slot for has no tracks to ask about.
        const auto slot = rt.scene.slot(n.stamp);
        if (!slot)
            continue;
        for (std::uint32_t k = 0; k < quarn_motion::scene::key::BUILT_IN; ++k)
            if (rt.scene.track_active(*slot, quarn_motion::store::PropKey(k)))
                tracks.push_back({n.path.view(), track_label(k), 1});
    }
    if (!tracks.empty()) {
        // Sorting makes the output independent of node order and puts equal entries next to each
        // other, as unique needs. Two nodes with the same path and property give one entry.
        std::sort(tracks.begin(), tracks.end());
        tracks.erase(std::unique(tracks.begin(), tracks.end()), tracks.end());
        std::string items;
        for (const Track& tk : tracks) {
            comma(items);
            items += '[';
            // A path that was ever traced is named by its id. One that was always filtered out has
            // none and is written in full.
            if (const auto it = ids_.find(tk.label); it != ids_.end())
                integer(items, it->second);
            else
                base::json::append_string(items, tk.label);
            items += ',';
            base::json::append_string(items, tk.property);
            items += ',';
            integer(items, tk.flag);
            items += ']';
        }
        list_member(line_, "tk", items);
    }
    channels.write_json(line_);
    if (timing.target_ms) {
        // Like the present fields that follow it: 16, not 16.0.
        line_ += ",\"target_ms\":";
        line_ += present_time::number(*timing.target_ms);
    }
    if (presents_) {
        // The line waits for its frame's present time, which closes it.
        presents_->push(line_, timing.drawable, timing.continues, [this](std::string_view l) { write(l); });
        return;
    }
    line_ += "}\n";
    write(line_);
}

} // namespace quarn::tooling
