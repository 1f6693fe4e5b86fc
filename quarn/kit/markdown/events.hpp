#pragma once
// The event stream the parser folds: block and inline starts and ends, text, breaks, rules
// and task markers, each with the byte range of the source it stands for. It is read from
// md4c, which gives no block ranges; the reader recovers them from the text it points into.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/kit/markdown/document.hpp"

namespace quarn_kit::markdown::events {

enum class Kind : std::uint8_t { Start, End, Text, Code, SoftBreak, HardBreak, Rule, TaskMarker };

enum class Tag : std::uint8_t {
    None,
    Paragraph,
    Heading,
    Quote,
    CodeBlock,
    HtmlBlock,
    List,
    Item,
    Table,
    TableHead,
    TableRow,
    TableCell,
    Emphasis,
    Strong,
    Strike,
    Link,
    Image,
};

// Laid out in 64 bytes: a text has about one event per four bytes.
struct Event {
    Kind kind = Kind::Text;
    Tag tag = Tag::None;
    std::uint8_t level = 0;                  // Start Heading: 1..6
    bool checked = false;                    // TaskMarker
    bool fenced = false;                     // Start CodeBlock
    std::optional<std::uint32_t> list_start; // Start List of an ordered list
    // Source range. Text, code and entities map exactly; a block start begins on the line the
    // block starts on; a fenced code block covers both fences; a break runs from the line's
    // last text through its line end. Empty where nothing in the source stands for the event.
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    // Text and Code: the text, entities decoded. Start Link: the destination. Start CodeBlock:
    // the info string (empty for indented code).
    std::string_view text;
    std::span<const Align> aligns; // Start Table: one per column
};
static_assert(sizeof(Event) <= 64);

// Owned storage for decoded text, destinations and alignments; stable addresses.
class Storage {
  public:
    // A copy of `s` that lives as long as the storage.
    std::string_view keep(std::string_view s);
    std::span<const Align> keep(std::span<const Align> aligns);

  private:
    std::vector<std::unique_ptr<char[]>> chunks_;
    std::size_t used_ = 0, capacity_ = 0;
    std::vector<std::unique_ptr<Align[]>> aligns_;
};

// Takes the events of a text one by one, in order.
class Sink {
  public:
    virtual void event(const Event& ev) = 0;

  protected:
    ~Sink() = default;
};

// Reads `source` and hands its events to `sink` while md4c runs, each as soon as nothing later
// can change it, so a long text holds few events at a time. The strings the events point to
// live as long as `storage`; the text must be valid UTF-8 and outlive both. Events are handed
// on in batches of at least `batch` (tests hand each on as early as it can go with 1).
void read(std::string_view source, Storage& storage, Sink& sink, std::size_t batch = 1024);

// Every event of one text, in order, with the strings they point to. Starts and ends balance.
// The text must be valid UTF-8 and stay alive as long as the stream.
class Stream {
  public:
    explicit Stream(std::string_view source);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    const std::vector<Event>& events() const { return events_; }

  private:
    std::vector<Event> events_;
    Storage storage_;
};

} // namespace quarn_kit::markdown::events
