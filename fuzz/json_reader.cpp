// libFuzzer target for the JSON reader: any bytes go through the value parser, the typed
// decoder and the library records' decoders. None may crash, leak or read out of bounds;
// what parses must write back to text that parses to the same value, and a record read from
// text must survive being written and read again, as text and as a value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/model/records_json.hpp"

namespace json = kestrin_core::json;
using kestrin_core::Result;

namespace {

struct Row {
    std::string id;
    std::optional<std::string> parent_id;
    std::int64_t at = 0;
    std::uint8_t rating = 0;
    double stability = 0;
    bool deleted = false;
    std::vector<std::string> tags;
    json::Value extra;
};

Result<void> json_decode(json::Decoder& in, Row& r) {
    return in.record("Row", [&](json::Fields& f) {
        f.field("id", r.id);
        f.field("parent_id", r.parent_id);
        f.field("at", r.at);
        f.field("rating", r.rating);
        f.field("stability", r.stability);
        f.field("deleted", r.deleted);
        f.field("tags", r.tags);
        f.defaulted("extra", r.extra);
    });
}

constexpr std::string_view STATE_NAMES[] = {"new", "learning", "review", "relearning"};

struct View {
    Row row;
    std::size_t state = 0;
};

struct State {
    std::size_t* index;
};

Result<void> json_decode(json::Decoder& in, State& s) {
    *s.index = TRY(in.variant(STATE_NAMES));
    return {};
}

Result<void> json_decode(json::Decoder& in, View& v) {
    State state{&v.state};
    return in.view("View", [&](json::Fields& f) {
        f.field("state", state);
        f.merged(v.row);
    });
}

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "json fuzz: %s\n", what);
    std::abort();
}

template <class T>
void decode_both_ways(std::string_view text, const Result<json::Value>& parsed) {
    auto from_text = json::from_text<T>(text);
    if (!from_text)
        return;
    // Text the decoder took is valid JSON, so the value parser takes it too, unless a
    // skipped member held a number beyond a double, which only skipping lets through.
    if (!parsed) {
        if (parsed.error().message.find("number out of range") == std::string::npos)
            broken("decoded text that does not parse");
        return;
    }
    (void)json::from_value<T>(*parsed);
}

// A record read from text reads back the same after writing it, by either path.
template <class T>
void round_trip(std::string_view text) {
    auto record = json::from_text<T>(text);
    if (!record)
        return;
    auto again = json::from_text<T>(json::to_text(*record));
    if (!again || !(*again == *record))
        broken("a record written as text reads back otherwise");
    auto from_value = json::from_value<T>(json::to_value(*record));
    if (!from_value || !(*from_value == *record))
        broken("a record built as a value reads back otherwise");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = json::parse(text);
    if (parsed) {
        for (auto layout : {json::Layout::Compact, json::Layout::Pretty}) {
            std::string written = json::to_text(*parsed, layout);
            auto again = json::parse(written);
            if (!again)
                broken("written text does not parse");
            if (!(*again == *parsed)) {
                // NaN never compares equal, but the parser cannot make one.
                broken("written text parses to another value");
            }
        }
    } else if (parsed.error().code != base::Code::InvalidParams) {
        broken("a parse failure under another code");
    }
    decode_both_ways<Row>(text, parsed);
    decode_both_ways<View>(text, parsed);
    decode_both_ways<std::vector<Row>>(text, parsed);
    decode_both_ways<kestrin_core::model::CardView>(text, parsed);
    decode_both_ways<std::vector<kestrin_core::model::Change>>(text, parsed);
    round_trip<kestrin_core::model::Change>(text);
    round_trip<kestrin_core::model::CardView>(text);
    round_trip<kestrin_core::model::CardHistory>(text);
    round_trip<kestrin_core::model::DeckSummary>(text);
    return 0;
}
