#include "quarn/kit/markdown/block_cache.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "quarn/kit/markdown/table.hpp"
#include "quarn/kit/weighted_cache/weighted_cache.hpp"
#include "quarn/quarn/el/key_access.hpp"
#include "quarn/quarn/key_diagnostics/check.hpp"
#include "quarn/quarn/text/measure.hpp"

namespace quarn_kit::markdown::cache {

namespace {

using quarn::el::El;

struct KeptBlock {
    std::shared_ptr<const El> element; // keyed and spaced; its children in a shared body
    // Where the block's code blocks and list items start in the document's side tables.
    std::size_t code = 0;
    std::size_t item = 0;
};

struct KeptDocument {
    std::weak_ptr<const Document> document;
    render::RenderContext settings; // no marks, side tables or counters
    std::uint64_t font_epoch = 0;
    std::uint64_t measure = 0;
    std::vector<Mark> marks; // those the blocks were built with
    std::vector<KeptBlock> blocks;
};

using Kept = weighted_cache::WeightedCache<const Document*, std::shared_ptr<const KeptDocument>>;

struct BlockCache {
    explicit BlockCache(std::uint64_t budget) : kept(budget) {}
    Kept kept;
    BlockReport report;
};

weighted_cache::Borrowed<BlockCache>& block_cache() {
    thread_local weighted_cache::Borrowed<BlockCache> c(BLOCK_CACHE_BUDGET,
                                                        "the block cache was borrowed again on this thread");
    return c;
}

// What a kept element costs, roughly: its record, its text and its share of the lists (about
// 1,050 bytes each over a 32 KiB card).
constexpr std::uint64_t ELEMENT_COST = 1024;

bool same_highlighter(const std::optional<syntax::Highlighter>& a,
                      const std::optional<syntax::Highlighter>& b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->custom == b->custom && a->id == b->id);
}

bool focused_input(const El& e) {
    if (e.input && e.input->edit.focused)
        return true;
    for (const El& c : e.children_)
        if (focused_input(c))
            return true;
    return false;
}

// Moves the block's children into a body that later renders share instead of copying.
void share_children(El& e) {
    e.expand_memo();
    if (e.children_.empty())
        return;
    quarn::el::MemoBody body;
    body.children = std::move(e.children_);
    e.children_.clear();
    std::vector<std::uint64_t>& scratch = quarn::key_diagnostics::thread_scratch();
    bool duplicates = !quarn::key_diagnostics::siblings_keys_unique<quarn::el::KeyAccess>(
        std::vector<El>{}, body.children, scratch);
    for (const El& c : body.children) {
        body.needs_measure |= c.needs_measure;
        if (focused_input(c))
            body.has_focused_input = 1;
        if (!duplicates && !quarn::key_diagnostics::subtree_keys_unique<quarn::el::KeyAccess>(scratch, c))
            duplicates = true;
    }
    body.has_duplicate_keys = duplicates ? 1 : 0;
    // Never inert: text measures itself, so a memoised view around the Markdown never takes its
    // nodes over from the last frame anyway.
    body.inert_children = 0;
    e.memo_body = base::make_rc<quarn::el::MemoBody>(std::move(body));
}

// The element a render places for a kept block: a copy of its record, sharing the body.
El placed(const El& kept) {
    El e(static_cast<const quarn::el::ElRecord&>(kept));
    if (kept.input)
        e.input = std::make_unique<quarn::el::BoundInput>(*kept.input);
    return e;
}

} // namespace

bool same_settings(const render::RenderContext& a, const render::RenderContext& b) {
    return a.style == b.style && a.on_link == b.on_link && a.on_link_after == b.on_link_after &&
           a.link_style == b.link_style && a.on_task_toggle == b.on_task_toggle &&
           a.link_ring == b.link_ring && same_highlighter(a.highlighter, b.highlighter) &&
           a.reveal == b.reveal && a.streaming == b.streaming && a.tasks_read_only == b.tasks_read_only &&
           a.selectable == b.selectable && a.code_scroll == b.code_scroll;
}

std::vector<El> render_root_blocks(render::RenderContext& cx, const SharedDocument& doc,
                                   std::vector<std::string> keys) {
    const BlockList blocks = doc.root();
    const std::size_t count = blocks.size();
    KESTRIN_ASSERT(keys.size() == count, "one key per root block");
    const Document* id = doc.document.get();
    const std::uint64_t epoch = quarn::text::measure::font_epoch();
    const std::uint64_t measure = render::measure_generation();

    // Taken out of the cache and worked on outside it: building runs the caller's callables,
    // which may render Markdown of their own.
    std::shared_ptr<const KeptDocument> old;
    if (id)
        old = block_cache().with([&](BlockCache& c) { return c.kept.lookup(id).value_or(nullptr); });
    // A document that died may have left its address to this one.
    if (old && (old->document.expired() || old->blocks.size() != count || old->font_epoch != epoch ||
                old->measure != measure || !same_settings(old->settings, cx)))
        old.reset();
    const bool same_marks = old && old->marks == cx.marks;

    std::vector<El> out;
    out.reserve(count);
    std::vector<KeptBlock> next;
    next.reserve(count);
    std::size_t built = 0;
    std::uint64_t elements = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const KeptBlock* k = old ? &old->blocks[i] : nullptr;
        // Only under the same marks: a mark can reach a block from outside the lines credited
        // to it (found by fuzzing, cause not yet known), so any change of marks builds every
        // block again.
        const bool reuse = k && k->element->key_ == keys[i] && same_marks;
        if (reuse) {
            out.push_back(placed(*k->element));
            next.push_back(*k);
        } else {
            if (k) {
                cx.next_code = k->code;
                cx.next_item = k->item;
            }
            KeptBlock fresh{nullptr, cx.next_code, cx.next_item};
            El e = render::render_keyed_block(cx, blocks, i, std::move(keys[i]), true);
            share_children(e);
            out.push_back(placed(e));
            fresh.element = std::make_shared<const El>(std::move(e));
            next.push_back(std::move(fresh));
            ++built;
        }
        elements += std::uint64_t{next.back().element->descendants} + 1;
    }

    // Fonts that changed while blocks were built leave them stale, unless the change was the
    // text system's first start, which the first measuring does.
    const std::uint64_t epoch_after = quarn::text::measure::font_epoch();
    const std::uint64_t kept_epoch = epoch == 0 || epoch == epoch_after ? epoch_after : epoch;
    const bool store = id && (!old || built > 0 || kept_epoch != epoch);
    std::shared_ptr<KeptDocument> kept;
    if (store) {
        kept = std::make_shared<KeptDocument>();
        kept->document = doc.document;
        kept->settings = cx;
        kept->settings.marks.clear();
        kept->settings.code.reset();
        kept->settings.tasks.reset();
        kept->settings.root_key.reset();
        kept->font_epoch = kept_epoch;
        kept->measure = measure;
        kept->marks = cx.marks;
        kept->blocks = std::move(next);
    }
    block_cache().with([&](BlockCache& c) {
        if (kept)
            c.kept.insert(id, std::move(kept), ELEMENT_COST * elements);
        c.report = {built, count - built};
    });
    return out;
}

BlockReport last_blocks() {
    return block_cache().with([](BlockCache& c) { return c.report; });
}

void clear_blocks() {
    block_cache().with([](BlockCache& c) {
        c.kept = Kept(c.kept.budget());
        c.report = {};
    });
}

} // namespace quarn_kit::markdown::cache
