#include "quarn/quarn/runtime/flatten/flatten.hpp"

#include <algorithm>
#include <bit>
#include <new>
#include <type_traits>
#include <utility>

#include "base/check.hpp"
#include "base/prefetch.hpp"
#include "base/secret.hpp"
#include "quarn/quarn/key_diagnostics/notes.hpp"
#include "quarn/quarn/memo/built.hpp"
#include "quarn/quarn/runtime/flatten/memo_reuse.hpp"
#include "quarn/quarn/runtime/types/node_path.hpp"
#include "quarn/quarn/text/hash.hpp"

namespace quarn::runtime::flatten {

namespace {

using layout::Dimension;
using types::layout_id;
using types::layout_node_id;
using types::Settings;

// How many nodes ahead a first flatten asks for the lines it will write.
constexpr std::size_t WRITE_AHEAD = 4;

constexpr const char* LIVE_TEXT_RULE =
    "live_text requires plain single-line text; use truncate_fade for overflow";

// Room for a value that only rare elements need. g++ fills a std::optional of a large record
// with zeros where it is declared, a 240-byte block store for every element; here nothing is
// written until `make`.
template <class T>
class Later {
    static_assert(std::is_trivially_destructible_v<T>, "never destroyed");

  public:
    Later() = default;
    Later(const Later&) = delete;
    Later& operator=(const Later&) = delete;
    template <class... A>
    T& make(A&&... a) {
        value_ = ::new (static_cast<void*>(bytes_)) T{std::forward<A>(a)...};
        return *value_;
    }
    T* get() const { return value_; }

  private:
    alignas(T) unsigned char bytes_[sizeof(T)];
    T* value_ = nullptr;
};

bool is_row(layout::FlexDirection d) {
    return d == layout::FlexDirection::Row || d == layout::FlexDirection::RowReverse;
}

// Written field by field into the new node's block, so no whole block is built and moved.
void copy_paint(Paint& p, const el::El& e) {
    const el::ElCold& k = e.cold();
    p.fill = e.fill_;
    p.border_color = k.border_color;
    p.hover_color = k.hover_color_;
    p.press_color = k.press_color_;
    p.radii = e.radii;
    p.visuals = e.visuals;
    p.border_width = k.border_width;
    p.opacity = e.opacity_;
    p.rotation = k.rotation_;
    p.press_scale = k.press_scale_;
    p.press_feedback = k.press_feedback_;
}

// The settings record of an element, or none when every setting is at its default.
base::Rc<Settings> settings_of(const el::El& e, const std::optional<std::array<const char*, 2>>& text_pair,
                               bool image_fit, float image_ratio, const types::AspectRecord* aspect) {
    const el::ElCold& k = e.cold();
    // A vertical scroller by its overflow or its scroll kind, a horizontal one by its mark or
    // its overflow.
    const bool vertical =
        k.scroll_kind_ != el::ScrollMode::None || e.style.overflow_y == layout::Overflow::Scroll;
    const bool horizontal = k.scroll_x_ || e.style.overflow_x == layout::Overflow::Scroll;
    // Most elements have no record of rarely set fields: all of those are at their defaults.
    const bool cold_plain =
        !vertical && !horizontal &&
        (!e.cold_ || (!k.anchor_ && !k.callable && !k.static_text && !k.label_ && !k.tooltip_ && !k.level_ &&
                      !k.looping_ && !k.motion_ && !k.transition_ && !k.growth_ && !k.sticky_ &&
                      !k.matched_id_ && k.items.empty() && k.offset_ == std::array<float, 2>{}));
    const bool plain = cold_plain && !text_pair && !aspect && !image_fit && !e.secure &&
                       e.expanded == el::OptionalFlag::Unset && !e.tooltip_flag &&
                       e.grouped == el::OptionalFlag::Unset && e.group_layout == el::GroupLayout::None;
    if (plain)
        return {};
    Settings s;
    s.anchor = k.anchor_;
    s.callable = k.callable;
    if (k.callable)
        s.callable_pair = k.subtree_spring;
    s.static_text = k.static_text;
    s.inherited_text_pair = text_pair;
    s.items = k.items;
    s.label = k.label_;
    s.level = k.level_;
    s.tooltip = k.tooltip_;
    s.image_fit = image_fit;
    s.image_ratio = image_ratio;
    s.looping = k.looping_;
    s.motion = k.motion_;
    s.transition = k.transition_;
    s.offset = k.offset_;
    s.growth = k.growth_;
    s.sticky = k.sticky_;
    s.matched_id = k.matched_id_;
    s.matched_spring = k.matched_spring_;
    if (aspect)
        s.aspect = *aspect;
    s.secure = e.secure;
    s.expanded = e.expanded;
    s.tooltip_flag = e.tooltip_flag;
    s.grouped = e.grouped;
    s.group_layout = e.group_layout;
    if (vertical || horizontal) {
        s.scroll_mode = k.scroll_kind_ == el::ScrollMode::StickToBottom ? el::ScrollMode::StickToBottom
                                                                        : el::ScrollMode::Scroll;
        s.scroll_axes = vertical && horizontal ? el::ScrollAxes::Both
                        : horizontal           ? el::ScrollAxes::Horizontal
                                               : el::ScrollAxes::Vertical;
        s.scroll_edge = k.scroll_edge_;
        s.caret_margin = k.caret_margin_;
        s.reveal_margin = k.reveal_margin_;
    }
    return base::make_rc<Settings>(std::move(s));
}

// Readies a node's text record for layout and returns its measure key.
std::uint64_t prepare_text(Node& n, float scale) {
    using text::el_text::Case;
    const el::BoundInput* input = n.input.get();
    const text::el_text::TextSpec& t = *n.text;
    if (t.secure) {
        auto& m = n.text.make_mut();
        for (auto& link : m.links) {
            base::wipe_bytes(link.url.data(), link.url.capacity());
            if (link.title)
                base::wipe_bytes(link.title->data(), link.title->capacity());
        }
        m.links.clear();
        m.rings.clear();
        m.selectable = false;
        m.advance_in.reset();
        m.live_text.reset();
        if (!input) {
            m.text_case = Case::Unchanged;
            m.conceal();
        }
    }
    if (input && input->edit.secure && !input->edit.revealed &&
        input->edit.line_mode == edit::model::LineMode::Unbound && n.text->wrap)
        n.text.make_mut().wrap = false;
    const text::el_text::TextSpec& u = *n.text;
    if (u.live_text)
        KESTRIN_ASSERT(!input && !u.secure && !u.wrap && u.spans.empty() && u.reveal < 0.0f && !u.truncate,
                       LIVE_TEXT_RULE);
    if ((u.secure || u.text_case != Case::Unchanged || !u.rings.empty()) && !(input && !u.live_text))
        n.text.make_mut().apply_case();
    if (n.text->secure || !n.text->layout_key || n.text->layout_key->scale != scale)
        text::hash::element_layout_key(n.text.make_mut(), scale);
    const text::el_text::TextSpec& v = *n.text;
    if (v.secure)
        return 0;
    std::uint64_t k = v.truncate ? 2 : 2 * std::uint64_t{v.truncate_fade};
    k ^= std::uint64_t{v.wrap};
    k ^= v.layout_key->hash;
    k ^= std::uint64_t{v.max_lines} << 2;
    k ^= input && input->edit.revealed ? 8 : 0;
    k ^= 16 * std::uint64_t{v.break_anywhere};
    if (v.advance_in)
        k ^= (v.advance_in->offset * 0x9E3779B97F4A7C15ULL) ^ std::rotl(v.advance_in->key, 3);
    return k;
}

struct Sync {
    std::uint64_t index;
    std::string_view path;
    std::uint64_t path_hash;
    const layout::Style& style;
    std::span<const std::uint64_t> children;
    bool measure;
    std::uint64_t key;
    bool secure;
};

std::uint64_t sync_layout(Context& cx, const Sync& s) {
    // One buffer for every node's child list: a node is synchronised after its children, so
    // no call is ever inside another.
    thread_local std::vector<layout::NodeId> kids;
    kids.clear();
    for (std::uint64_t c : s.children)
        kids.push_back(layout_node_id(c));
    LayoutTable& table = cx.layout_nodes;
    const LayoutTable::Found found = table.find_or_slot(s.path, s.path_hash);
    LayoutEntry* entry = found.entry;
    auto create = [&] {
        layout::NodeId id;
        if (kids.empty()) {
            id = s.measure ? cx.layout.create_measured(s.style, s.index) : cx.layout.create(s.style);
        } else {
            id = cx.layout.create(s.style, kids);
            if (s.measure)
                cx.layout.set_measure(id, s.index);
        }
        ++table.counts.created;
        return layout_id(id);
    };
    if (entry && table.seen(*entry)) {
        // A sibling already holds this path: this one gets an engine node of its own.
        const std::uint64_t id = create();
        table.extras.push_back(id);
        return id;
    }
    if (!entry) {
        const std::uint64_t id = create(); // the engine's tree, not the table: `found` holds
        table.see(table.insert_found(found, s.path, s.path_hash, s.measure, s.key, id));
        return id;
    }
    const layout::NodeId id = layout_node_id(entry->id);
    KESTRIN_ASSERT(cx.layout.contains(id), "stale layout node identifier");
    bool dirty = false;
    if (!(cx.layout.style(id) == s.style)) {
        cx.layout.set_style(id, s.style);
        dirty = true;
    }
    dirty |= cx.layout.set_children(id, kids);
    if (entry->has_measure != s.measure) {
        if (s.measure)
            cx.layout.set_measure(id, s.index);
        else
            cx.layout.clear_measure(id);
        dirty = true;
    } else if (s.measure) {
        cx.layout.point_measure(id, s.index);
    }
    if (s.secure || (s.measure && entry->measure_key != s.key)) {
        cx.layout.mark_dirty(id);
        dirty = true;
    }
    table.counts.dirtied += dirty ? 1 : 0;
    entry->has_measure = s.measure;
    entry->measure_key = s.key;
    table.refresh(*entry);
    table.see(*entry);
    return entry->id;
}

std::uint64_t flatten_el(el::El& e, bool owned, const Inherit& in, Context& cx);

// Element records are large and read nearly whole, their text records and characters lie
// elsewhere on the heap, and none is met in an order a hardware prefetcher follows. So, before
// sibling `i` is flattened, one step of that chain is asked for per sibling: the record two
// ahead, the next one's text record, this one's characters. Each step reads only a line an
// earlier step asked for (`prefetch_first_children` starts the chain).
void prefetch_siblings(const std::vector<el::El>& siblings, std::size_t i) {
    if (i + 2 < siblings.size())
        base::prefetch_range(&siblings[i + 2], sizeof(el::El));
    if (i + 1 < siblings.size())
        if (const text::el_text::TextSpec* t = siblings[i + 1].text.get())
            base::prefetch_range(t, sizeof *t);
    if (const text::el_text::TextSpec* t = siblings[i].text.get())
        base::prefetch(t->content.data());
}

// The records of an element's first two children, asked for while the element itself is
// flattened.
void prefetch_first_children(const std::vector<el::El>& children) {
    for (std::size_t i = 0; i < std::min<std::size_t>(2, children.size()); ++i)
        base::prefetch_range(&children[i], sizeof(el::El));
}

// Just before the loop over `children`: the first one's text record.
void prefetch_first_text(const std::vector<el::El>& children) {
    if (!children.empty())
        if (const text::el_text::TextSpec* t = children[0].text.get())
            base::prefetch_range(t, sizeof *t);
}

std::size_t count_elements(const el::El& e);

// Most elements are leaves: counted without a call.
std::size_t count_children(const std::vector<el::El>& children) {
    std::size_t n = children.size();
    for (const el::El& c : children)
        if (!c.children_.empty() || c.memo_body || c.memo_built)
            n += count_elements(c) - 1;
    return n;
}

std::size_t count_elements(const el::El& e) {
    std::size_t n = 1;
    if (const el::MemoBody* body = el::memo_body_of(e))
        n += count_children(body->children);
    return n + count_children(e.children_);
}

std::uint64_t flatten_child(const el::El& c, bool owned, const Inherit& in, Context& cx) {
    // Shared children are only read: their node copies what it keeps.
    return flatten_el(const_cast<el::El&>(c), owned, in, cx);
}

std::uint64_t flatten_el(el::El& e, bool owned, const Inherit& in, Context& cx) {
    // Only an inert build's placeholder may take over a range: other elements skip the call,
    // whose early "no" came back through memory and stalled on it.
    if (in.group_mode == GroupMember::None && e.memo_built && e.memo_built->inert)
        if (const std::uint64_t id = memo_reuse::try_reuse(e, in, cx); id != memo_reuse::NOT_TAKEN)
            return id;
    // The first children's records are read soon after this node's, for the loop below and
    // its fetches ahead: asked for now, they arrive while this node is made.
    const el::MemoBody* body = el::memo_body_of(e);
    prefetch_first_children(body && !body->children.empty() ? body->children : e.children_);

    NodeList& nodes = cx.nodes;
    const Node* parent = in.has_parent ? &nodes[in.parent] : nullptr;

    // A placeholder of an inert build records where its nodes land, for the next frame.
    std::optional<memo::Span> span;
    if (in.group_mode == GroupMember::None && e.memo_built && e.memo_built->inert &&
        memo_reuse::placeholder_unchanged(e, *e.memo_built)) {
        span.emplace();
        span->built = e.memo_built->id;
        span->context = parent_context(nodes, in);
        if (parent)
            span->motion_pair = parent->motion_pair;
    }

    const std::size_t path_len = cx.path.size();
    types::push_segment(cx.path, e.key_ ? std::optional<std::string_view>(*e.key_) : std::nullopt, in.index);
    // The path's table slot is looked up only after the children; fetching it now hides
    // the wait for memory behind this node's own work.
    const std::uint64_t path_hash = LayoutTable::hash(cx.path);
    cx.layout_nodes.prefetch(path_hash);

    // The node is built where it lies in the list: a finished one moved in would be written
    // twice. Making room may move the list, so the parent is looked up again.
    memo_reuse::before_overwrite(cx);
    nodes.prefetch_append(WRITE_AHEAD);
    // Stamps are one per path: a node that lands on the previous node of its own path keeps
    // that node's stamp, and the measure pass need not look it up.
    const Node* over = nodes.overwritten();
    const bool path_kept = over && over->path == std::string_view(cx.path);
    const std::uint64_t stamp = path_kept ? over->stamp : 0;
    const std::uint64_t index = nodes.size();
    Node& n = nodes.emplace();
    n.stamp = stamp;
    parent = in.has_parent ? &nodes[in.parent] : nullptr;
    if (in.has_parent)
        n.parent = in.parent;
    n.path = cx.path;
    if (owned) {
        n.key = std::move(e.key_);
        n.input = std::move(e.input);
    } else {
        n.key = e.key_;
        if (e.input)
            n.input = std::make_unique<el::BoundInput>(*e.input);
    }
    copy_paint(n.paint, e);
    n.role = e.role_;
    n.text = owned ? std::move(e.text) : e.text; // a moved record stays unique for text changes
    n.focus = e.focus;
    n.handlers = e.handlers;
    const el::ElCold& cold = e.cold();
    n.scale_pair = cold.scale_pair;
    n.flags.width_leads = cold.width_leads_ ? 1 : 0;
    n.flags.roll_digits = cold.roll_digits_ ? 1 : 0;
    n.flags.quiet_mount = e.quiet_mount;
    n.flags.inert = (cold.inert_ || (parent && parent->flags.inert)) ? 1 : 0;
    n.flags.disabled = cold.disabled_ ? 1 : 0;
    n.flags.window_drag = cold.window_drag_ ? 1 : 0;
    n.flags.float_mark = e.float_mark ? 1 : 0;
    if (!cold.bound.empty())
        n.shared = base::make_rc<NodeShared>(NodeShared{cold.bound, std::nullopt});

    // Node mode, and the mode the children receive.
    const std::uint8_t t = in.mode, s = e.mode;
    std::uint8_t y;
    if (!e.cold().anchor_)
        y = (t == 1 && s != 0) ? 2 : t;
    else
        y = (t == 2 || (s & 1)) ? 0 : t;
    n.flags.mode = y;
    const bool parent_growth = parent && parent->settings && parent->settings->growth;
    const std::uint8_t child_mode = (y == 0 && parent_growth) ? static_cast<std::uint8_t>(s + 1) : y;

    bool measure = false;
    std::uint64_t measure_key = 0;
    if (n.text) {
        measure_key = prepare_text(n, in.scale);
        measure = true;
    }
    const bool secure_text = n.text && n.text->secure;

    // Inherited values.
    n.flags.subtree_mark = e.subtree_mark != 0 ? e.subtree_mark : (parent ? parent->flags.subtree_mark : 0);
    if (e.surface_off & 1)
        n.flags.surface = 0;
    else
        n.flags.surface = ((e.surface & 1) || !parent) ? e.surface : parent->flags.surface;
    std::optional<std::array<const char*, 2>> text_pair = e.cold().inherited_text_pair;
    if (!text_pair && parent && parent->settings)
        text_pair = parent->settings->inherited_text_pair;
    n.inherited = e.cold().subtree_spring ? *e.cold().subtree_spring : in.inherited;

    // Motion pair: the element's own, an anchor's, or the parent's.
    if (e.visuals && e.visuals->motion_pair) {
        n.motion_pair = e.visuals->motion_pair;
    } else if (const auto& anchor = e.cold().anchor_) {
        for (std::size_t i = 0; i < index; ++i)
            if (nodes[i].key == anchor->key) {
                n.motion_pair = nodes[i].motion_pair;
                break;
            }
    } else if (parent) {
        n.motion_pair = parent->motion_pair;
    }

    // The children's group mode and flags.
    const std::uint64_t n_children = (body ? body->children.size() : 0) + e.children_.size();
    // The element's own style, until a step below changes it: then a copy.
    const layout::Style* style = &e.style;
    Later<layout::Style> changed;
    auto edit = [&]() -> layout::Style& {
        if (!changed.get())
            style = &changed.make(e.style);
        return *changed.get();
    };
    GroupMember child_group = GroupMember::None;
    bool child_align = false;
    if (e.grouped != el::OptionalFlag::Unset && e.group_layout != el::GroupLayout::None) {
        if (n_children == 1) {
            child_group = GroupMember::Only;
            edit().flex_direction = layout::FlexDirection::Row;
        } else {
            child_group = GroupMember::OneOfMany;
            if (e.group_layout == el::GroupLayout::Row)
                edit().flex_direction = layout::FlexDirection::Row;
        }
        child_align = e.group_layout != el::GroupLayout::Row;
    }
    const bool child_row = is_row(style->flex_direction);

    // A group member's width and alignment.
    if (in.group_mode != GroupMember::None) {
        layout::Style& st = edit();
        const Dimension member = group_member_width(in);
        const bool full = st.size.width == Dimension::percent(1.0f);
        if (in.group_mode == GroupMember::OneOfMany) {
            if (st.size.width.is_auto()) {
                st.size.width = member;
            } else if (full) {
                st.size.width = member;
                if (st.min_size.width.is_auto())
                    st.min_size.width = Dimension::percent(1.0f);
            }
        } else if (st.size.width.is_auto() || full) {
            st.size.width = member;
            if (st.min_size.width.is_auto())
                st.min_size.width = Dimension::percent(1.0f);
        }
        st.flex_shrink = 0.0f;
        if (in.align && !st.align_items) {
            st.align_items = GROUP_MEMBER_ALIGN;
            st.align_self = GROUP_MEMBER_ALIGN;
        }
    }

    // An image sized along one axis follows the image's pixel ratio along the other.
    bool image_fit = false;
    float image_ratio = 0.0f;
    if (e.visuals && e.visuals->image && !style->aspect_ratio &&
        style->size.width.is_auto() != style->size.height.is_auto()) {
        image_fit = true;
        image_ratio = pixel_ratio(*e.visuals->image);
        if (image_ratio > 0.0f)
            edit().aspect_ratio = image_ratio;
    }

    // An aspect box grows into its maximum size; the relayout fixes it with `fitted`.
    Later<types::AspectRecord> aspect;
    if (const float ratio = cold.aspect; ratio > 0.0f) {
        aspect.make(ratio, *style);
        layout::Style& st = edit();
        st.size = {st.max_size.width, st.max_size.height};
        if (st.min_size.width.is_auto())
            st.min_size.width = Dimension::points(0.0f);
        if (st.min_size.height.is_auto())
            st.min_size.height = Dimension::points(0.0f);
        const Dimension main_max = in.row ? st.max_size.width : st.max_size.height;
        st.flex_basis = main_max.is_auto() ? Dimension::points(0.0f) : Dimension::automatic();
        st.aspect_ratio.reset();
        st.flex_grow = 1.0f;
        st.flex_shrink = 1.0f;
        st.align_items = ASPECT_ALIGN;
        st.align_self = ASPECT_ALIGN;
    }

    n.settings = settings_of(e, text_pair, image_fit, image_ratio, aspect.get());

    const std::size_t stack_base = cx.stack.size();
    Inherit child{true,        index,      0,           child_mode,
                  child_group, child_row,  child_align, nodes[index].inherited,
                  in.scale,    n_children, path_kept};
    if (body) {
        prefetch_first_text(body->children);
        for (std::size_t i = 0; i < body->children.size(); ++i) {
            prefetch_siblings(body->children, i);
            const std::uint64_t id = flatten_child(body->children[i], false, child, cx);
            cx.stack.push_back(id);
            ++child.index;
        }
        // Unless the body had none, and the own children were fetched above already.
        if (!body->children.empty())
            prefetch_first_children(e.children_);
    }
    prefetch_first_text(e.children_);
    for (std::size_t i = 0; i < e.children_.size(); ++i) {
        prefetch_siblings(e.children_, i);
        memo_reuse::prefetch_ahead(e.children_, i, cx);
        const std::uint64_t id = flatten_el(e.children_[i], owned, child, cx);
        cx.stack.push_back(id);
        ++child.index;
    }
    // Owned children are dropped now, while they are still in cache, not with the whole tree
    // after the pass (a memo hit's placeholder is a full element record).
    if (owned)
        e.children_.clear();

    KESTRIN_ASSERT(text::el_text::is_char_boundary(cx.path, path_len), "path cut inside a character");
    cx.path.resize(path_len);

    const std::uint64_t id = sync_layout(
        cx, {index, nodes[index].path, path_hash, *style,
             std::span<const std::uint64_t>(cx.stack.data() + stack_base, cx.stack.size() - stack_base),
             measure, measure_key, secure_text});
    cx.stack.resize(stack_base);
    nodes[index].layout_node = id;

    if (span) {
        nodes[index].flags.memo_root = 1;
        span->start = index;
        span->count = nodes.size() - index;
        cx.spans.push_back(std::move(*span));
    }
    if (owned) {
        e.memo_body.reset();
        e.memo_built.reset();
    }
    return id;
}

} // namespace

layout::Dimension group_member_width(const Inherit& in) {
    // Members share a row group's width equally and fill a column group's (or a lone
    // member's) whole width.
    if (in.group_mode == GroupMember::OneOfMany && in.row && in.group_size > 1)
        return Dimension::percent(1.0f / static_cast<float>(in.group_size));
    return Dimension::percent(1.0f);
}

std::uint64_t flatten_with_buf(el::El root, Inherit in, Context& cx) {
    if (cx.path.capacity() - cx.path.size() < 128)
        cx.path.reserve(cx.path.size() + 128);
    // A list with no room yet (a new window) gets room for one node per element, and so does
    // the layout tree: growing them node by node would move every node several times and
    // touch twice the memory. A window's later passes start with the previous pass's room, so
    // they skip the count. The builders keep the count; the tree is walked only when the root
    // has none. A count left low by direct writes to `children_` only lets the lists grow.
    if (cx.nodes.capacity() - cx.nodes.size() < 64) {
        const std::size_t elements =
            root.descendants > 0 ? std::size_t{root.descendants} + 1 : count_elements(root);
        cx.nodes.reserve(cx.nodes.size() + elements);
        cx.layout.reserve(elements);
        cx.layout_nodes.reserve(cx.layout_nodes.size() + elements);
    }
    in.group_mode = GroupMember::None;
    in.align = false;
    return flatten_el(root, true, in, cx);
}

float pixel_ratio(const el::ImageRef& image) {
    if (image.width == 0 || image.height == 0)
        return 0.0f;
    return static_cast<float>(image.width) / static_cast<float>(image.height);
}

layout::Style fitted(const layout::Style& style, float ratio, float max_width, float available_height) {
    layout::Style s = style;
    const float width = std::max(0.0f, std::min(max_width, ratio * available_height));
    const float height = width / ratio;
    s.size = {Dimension::points(width), Dimension::points(height)};
    s.aspect_ratio.reset();
    s.flex_basis = Dimension::automatic();
    s.flex_shrink = 0.0f;
    return s;
}

std::vector<std::pair<std::size_t, std::string>> dedupe_keys(std::vector<std::string>& keys) {
    std::vector<std::pair<std::size_t, std::string>> out;
    for (auto& r : key_diagnostics::dedup_keys(keys))
        out.emplace_back(r.position, std::move(r.old_key));
    return out;
}

void collect_virtual_inputs(const el::El& e, std::string_view parent_path, std::uint64_t index,
                            bool clear_focus, std::unordered_map<std::string, el::BoundInput>& kept) {
    if (!memo::has_focused_input(e))
        return;
    const bool counts = e.input && e.input->edit.focused && static_cast<bool>(e.input->state_accessor);
    const el::MemoBody* body = el::memo_body_of(e);
    if (!counts && e.children_.empty() && (!body || body->children.empty()))
        return;
    const std::string path = types::child_path(
        parent_path, e.key_ ? std::optional<std::string_view>(*e.key_) : std::nullopt, index);
    const bool clear = clear_focus || e.subtree_mark != 0;
    if (counts) {
        el::BoundInput copy = *e.input;
        if (clear)
            copy.edit.focused = false;
        kept.insert_or_assign(path, std::move(copy));
    }
    std::uint64_t i = 0;
    if (body) {
        if (body->has_focused_input)
            for (const el::El& c : body->children)
                collect_virtual_inputs(c, path, i++, clear, kept);
        else
            i = body->children.size();
    }
    for (const el::El& c : e.children_)
        collect_virtual_inputs(c, path, i++, clear, kept);
}

} // namespace quarn::runtime::flatten
