#include "quarn/kit/markdown/pieces.hpp"

#include <algorithm>
#include <optional>

#include "quarn/kit/markdown/events.hpp"
#include "quarn/kit/markdown/render.hpp"

namespace quarn_kit::markdown {

namespace {

namespace ev = events;

// A root block, with the line starts of its items when it is a list.
struct Root {
    std::uint64_t line = 0;
    std::optional<BlockKind> kind; // none: dropped from the document (HTML)
    std::uint8_t level = 0;
    std::vector<std::uint64_t> items;
};

std::optional<BlockKind> kind_of(ev::Tag tag) {
    switch (tag) {
    case ev::Tag::Paragraph:
        return BlockKind::Paragraph;
    case ev::Tag::Heading:
        return BlockKind::Heading;
    case ev::Tag::Quote:
        return BlockKind::Quote;
    case ev::Tag::CodeBlock:
        return BlockKind::Code;
    case ev::Tag::List:
        return BlockKind::List;
    case ev::Tag::Table:
        return BlockKind::Table;
    default:
        return std::nullopt;
    }
}

// The root blocks of a text as its events go by, none of the events kept.
class Roots : public ev::Sink {
  public:
    explicit Roots(std::string_view source) : source_(source) {}
    std::vector<Root> roots;

    void event(const ev::Event& e) override {
        if (e.kind == ev::Kind::Rule && depth_ == 0) {
            roots.push_back({line_of(e.start), BlockKind::Rule, 0, {}});
        } else if (e.kind == ev::Kind::Start) {
            if (depth_ == 0)
                roots.push_back({line_of(e.start), kind_of(e.tag), e.level, {}});
            else if (depth_ == 1 && e.tag == ev::Tag::Item && roots.back().kind == BlockKind::List)
                roots.back().items.push_back(line_of(e.start));
            ++depth_;
        } else if (e.kind == ev::Kind::End) {
            --depth_;
        }
    }

  private:
    std::uint64_t line_of(std::uint64_t at) const {
        at = std::min<std::uint64_t>(at, source_.size());
        const std::size_t nl = source_.rfind('\n', at == 0 ? 0 : at - 1);
        return at == 0 || nl == std::string_view::npos ? 0 : nl + 1;
    }
    std::string_view source_;
    int depth_ = 0;
};

// What a piece is made of: a root block, or an item of a root list cut apart.
struct Unit {
    std::uint64_t start = 0;
    std::optional<BlockKind> kind;
    std::uint8_t level = 0;
    std::size_t list = 0; // 1 + the root's index for an item of a list cut apart; 0 otherwise
};

} // namespace

std::vector<Piece> pieces(std::string_view source, const style::MarkdownStyle& style, std::size_t bytes) {
    Roots sink(source);
    ev::Storage storage;
    ev::read(source, storage, sink, 4096);
    std::vector<Unit> units;
    for (std::size_t r = 0; r < sink.roots.size(); ++r) {
        const Root& root = sink.roots[r];
        const std::uint64_t end = r + 1 < sink.roots.size() ? sink.roots[r + 1].line : source.size();
        if (root.kind == BlockKind::List && end - root.line > bytes && root.items.size() > 1) {
            for (std::size_t i = 0; i < root.items.size(); ++i)
                units.push_back({i == 0 ? root.line : root.items[i], root.kind, 0, r + 1});
        } else {
            units.push_back({root.line, root.kind, root.level, 0});
        }
    }
    std::vector<Piece> out;
    if (units.empty())
        return {{0, source.size(), 0.0f}};
    units.front().start = 0; // blank lines before the first block go with it
    const auto spacing = [&](const Unit& u) { return render::block_spacing(*u.kind, u.level, style); };
    std::optional<Unit> last; // the last unit with a block, before the one looked at
    std::size_t list = units.front().list;
    for (std::size_t k = 0; k < units.size(); ++k) {
        const Unit& u = units[k];
        const std::uint64_t end = k + 1 < units.size() ? units[k + 1].start : source.size();
        const bool joins = !out.empty() && u.list == list && end - out.back().start <= bytes;
        if (out.empty() || (!joins && u.kind)) {
            float gap = 0.0f;
            if (last && u.kind)
                gap = last->list != 0 && last->list == u.list
                          ? style.list_item_gap
                          : std::max(spacing(*last).second, spacing(u).first);
            if (!out.empty())
                out.back().end = u.start;
            out.push_back({u.start, end, gap});
            list = u.list;
        } else {
            out.back().end = end;
        }
        if (u.kind)
            last = u;
    }
    return out;
}

} // namespace quarn_kit::markdown
