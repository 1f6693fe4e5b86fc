#pragma once
// The motion trace: one JSON line per frame of what the motion engine did, for the
// developer tooling. A line holds the frame's time, its animation events and intents, the
// nodes that are new or renamed, the quantised poses of the nodes that changed, the nodes
// that went away, and named value channels that the tooling samples.
//
// Only what changed is written, so a still scene produces short lines.

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarn/motion/scene/pose.hpp"
#include "quarn/motion/store/store.hpp"

namespace quarn_motion::scene::trace {

using scene::NodeId;

// Where the lines go. Write and flush errors are the sink's to swallow: tracing never
// disturbs the frame.
class Sink {
  public:
    virtual ~Sink() = default;
    virtual void write(std::string_view text) = 0;
    virtual void flush() = 0;
};

// Appends to a string the caller owns (tests, the probe).
class StringSink final : public Sink {
  public:
    explicit StringSink(std::string& out) : out_(out) {}
    void write(std::string_view text) override { out_.append(text); }
    void flush() override {}

  private:
    std::string& out_;
};

// Writes to a stdio stream; closes it on drop unless it is borrowed (stdout).
class FileSink final : public Sink {
  public:
    FileSink(std::FILE* f, bool owned) : f_(f), owned_(owned) {}
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;
    void write(std::string_view text) override;
    void flush() override;

  private:
    std::FILE* f_;
    bool owned_;
};

// One intent: a node, the aspects a request is about to animate, and its nominal length.
struct Intent {
    NodeId id = 0;
    std::int32_t aspects = 0;
    float value = 0;
};

struct Channel {
    std::optional<double> value;
    std::optional<double> previous;
    std::string name;
    std::string kind;                                           // "level", "phase" or "position"
    std::optional<std::pair<std::uint32_t, std::string>> owner; // owner index and unit
    bool declared = false;
};

// Named value channels; a channel's id is its 1-based position in creation order.
class TraceChannels {
  public:
    // Records a sample (rounded to 4 decimals) and returns the stored value. Non-finite
    // samples are ignored; a kind other than the three stops the program.
    double sample(std::string_view name, std::string_view kind, float value);
    void owner(std::string_view name, std::uint32_t owner, std::string_view unit);
    // The channel goes silent; its id is listed once in the next "cg".
    void remove(std::string_view name);
    // Appends the ,"cm", ,"c" and ,"cg" members (each only when not empty).
    void write_json(std::string& line);

    std::span<const Channel> channels() const { return list_; }

  private:
    std::vector<Channel> list_;
    std::unordered_map<std::string, std::size_t> by_name_;
    std::string decl_, values_, gone_; // reused scratch
};

// `text` as a quoted JSON string.
std::string json_str(std::string_view text);
void append_json_str(std::string& out, std::string_view text);

// The shortest decimal that reads back to the same value, never with an exponent.
void append_number(std::string& out, double v);
void append_number(std::string& out, float v);

class MotionTrace {
  public:
    MotionTrace(std::unique_ptr<Sink> sink, double frame_rate, float scale, std::string default_class,
                std::string default_host);
    ~MotionTrace(); // flushes the sink
    MotionTrace(const MotionTrace&) = delete;
    MotionTrace& operator=(const MotionTrace&) = delete;

    // Writes one line for a frame.
    void frame(std::span<const scene::Pose> poses, std::span<const NodeId> removed,
               std::span<const store::StoreEvent> events, std::span<const Intent> intents, double clock);

    // Sets (or with none removes) a node's name space; true when anything changed.
    bool set_namespace(NodeId id, std::optional<std::pair<std::string, std::string>> ns);
    // Sets or clears a node's display name; true when it changed.
    bool set_name(NodeId id, std::optional<std::string_view> name);
    double channel(std::string_view name, std::string_view kind, float value) {
        return channels.sample(name, kind, value);
    }
    // A line of text for the next frame's events.
    void note(std::string text) { notes.push_back(std::move(text)); }

    TraceChannels channels;
    std::vector<std::string> notes;

  private:
    // Twelve rounded values compared between frames: x, y, width, height, opacity, radius,
    // flags (not compared), then the clip rect (NaN when there is none).
    using Entry = std::array<double, 12>;

    std::uint32_t index_of(NodeId id);

    std::optional<double> previous_ms_;
    std::string line_;
    std::string default_class_, default_host_;
    std::unique_ptr<Sink> sink_;
    std::unordered_map<NodeId, std::uint32_t> indices_;
    std::uint32_t next_index_ = 1;
    std::unordered_map<std::uint32_t, Entry> last_;
    std::unordered_map<NodeId, std::string> names_;
    std::unordered_map<NodeId, std::array<std::string, 3>> last_meta_; // name, class, host
    std::unordered_map<NodeId, std::pair<std::string, std::string>> namespaces_;
    double frame_rate_;
    float scale_;
    std::string meta_, entries_; // reused scratch
};

} // namespace quarn_motion::scene::trace
