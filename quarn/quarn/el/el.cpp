/*
 * Builds the elements of a view tree. Free functions make a starting element, and chained methods
 * on an rvalue set its properties and add children. Optional parts are made when first asked for
 * through the _mut accessors. Adding a child also carries its measuring flag and descendant count
 * up to the parent, so a subtree should be complete before it is added.
 */
#include "quarn/quarn/el/el.hpp"

#include <ostream>
#include <utility>

namespace quarn::el {

// Initialised at compile time, so it is ready even for code that runs during other files' static
// initialisation.
constinit const ElCold ElCold::DEFAULTS{};

std::ostream& operator<<(std::ostream& out, OptionalFlag flag) {
    switch (flag) {
    case OptionalFlag::No:
        return out << "no";
    case OptionalFlag::Yes:
        return out << "yes";
    case OptionalFlag::Unset:
        return out << "unset";
    }
    return out << "optional flag " << int(flag);
}

El::~El() = default;

// Assigning through ElRecord copies the base part alone. The children are then cloned recursively,
// and the input gets a BoundInput of its own.
El El::clone() const {
    El out;
    static_cast<ElRecord&>(out) = *this;
    out.children_ = clone_elements(children_);
    if (input)
        out.input = std::make_unique<BoundInput>(*input);
    return out;
}

std::vector<El> clone_elements(const std::vector<El>& els) {
    std::vector<El> out;
    out.reserve(els.size());
    for (const El& e : els)
        out.push_back(e.clone());
    return out;
}

namespace {
// An empty pointer gets a default-built object first, so callers have something to write to.
template <class T>
T& unique(base::Rc<T>& rc) {
    if (!rc)
        rc = base::make_rc<T>();
    return rc.make_mut();
}
} // namespace

Visuals& El::extras_mut() { return unique(visuals); }
Handlers& El::handlers_mut() { return unique(handlers); }
FocusProps& El::focus_mut() { return unique(focus); }

// Unlike the accessors above, this one creates nothing: the text must already be set, as
// text_from_str does.
TextSpec& El::text_spec_mut() {
    KESTRIN_ASSERT(text, "text_spec_mut on an element without text");
    return text.make_mut();
}

// A body already on the element wins. Otherwise memo_built must be set, and its body is taken
// before the reset lets go of it.
void El::keep_body_drop_build() {
    if (!memo_body)
        memo_body = memo_built->body;
    memo_built.reset();
}

// The child's flag and count are read before it is moved away. A child with 3 descendants adds 4,
// itself included.
void El::append_child(El&& c) {
    drop_build();
    needs_measure |= c.needs_measure;
    descendants += c.descendants + 1;
    children_.push_back(std::move(c));
}

El&& El::child(El c) && {
    append_child(std::move(c));
    return self();
}

// With no child the counts stay as they are, but the build is dropped all the same.
El&& El::child_opt(std::optional<El> c) && {
    drop_build();
    if (c) {
        const bool measure = c->needs_measure & 1;
        descendants += c->descendants + 1;
        children_.push_back(std::move(*c));
        if (measure)
            needs_measure |= 1;
    }
    return self();
}

void El::expand_memo() {
    drop_build();
    if (!memo_body)
        return;
    // Moved rather than copied: a second reference kept by this element would make the body look
    // shared, and its children would be cloned for nothing.
    base::Rc<MemoBody> body = std::move(memo_body);
    needs_measure |= body->needs_measure;
    // A body the cache still holds is copied, so the cache keeps what it cached.
    std::vector<El> cached = body.get_mut() ? std::move(body->children) : clone_elements(body->children);
    // Cached children come first: they were the subtree root's children when it was built.
    for (El& c : children_)
        cached.push_back(std::move(c));
    children_ = std::move(cached);
}

El&& El::key(std::string_view k) && {
    key_ = std::string(k);
    return self();
}

El&& El::label(std::string_view l) && {
    cold_mut().label_ = std::string(l);
    return self();
}

// An empty string removes the tooltip, and cold_mut is called for that only when there is one to
// remove. Either way tooltip_flag is cleared.
El&& El::tooltip(std::string_view t) && {
    if (t.empty()) {
        if (cold().tooltip_)
            cold_mut().tooltip_.reset();
    } else {
        cold_mut().tooltip_ = std::string(t);
    }
    tooltip_flag = false;
    return self();
}

El&& El::role(const char* r) && {
    role_ = r;
    return self();
}

El&& El::level(std::uint32_t l) && {
    cold_mut().level_ = l;
    return self();
}

El&& El::looping(const LoopSpec& spec) && {
    cold_mut().looping_ = spec;
    return self();
}

// ---- constructors ----

El row() { return El(); }
El el() { return row(); }

El col() {
    El e;
    e.style.flex_direction = layout::FlexDirection::Column;
    return e;
}

// Growing from a basis of zero makes spacers in one container share its free space equally: two of
// them with 100 points to spare get 50 each.
El spacer() {
    El e;
    e.style.flex_grow = 1.0f;
    e.style.flex_shrink = 1.0f;
    e.style.flex_basis = Dimension::points(0.0f);
    return e;
}

// The glyph is kept by address, so it must outlive the element.
El icon(const text::icon::Icon& glyph, float size) {
    El e;
    e.role_ = "icon";
    e.style.size = {Dimension::points(size), Dimension::points(size)};
    Visuals& v = e.extras_mut();
    v.icon = &glyph;
    v.icon_tint = Color{1, 1, 1, 1};
    return e;
}

// Only this parameter is wiped, so a caller that passes a copy still has its own bytes. The wipe
// covers the capacity, not just the length.
El text_from_string(std::string s) {
    El e;
    e.role_ = "text";
    e.text = base::make_rc<TextSpec>(s);
    // The owned text was copied into the record's wiped buffer; wipe the caller's too.
    base::wipe_bytes(s.data(), s.capacity());
    return e;
}

El text_from_str(std::string_view s) {
    El e;
    e.role_ = "text";
    e.text = base::make_rc<TextSpec>(s);
    return e;
}

El rich_text(std::string_view s, std::vector<TextSpan> spans) {
    El e = text_from_str(s);
    TextSpec& t = e.text_spec_mut();
    t.spans = text::span::flatten_spans(spans);
    t.wrap = true;
    return e;
}

// Works on a copy, so the caller's edit state stays as it was. The invariants are restored after
// the line mode changes and before the display text is taken from it.
El text_input(const edit::TextEdit& edit, const TextStyle& style) {
    edit::TextEdit copy = edit;
    copy.line_mode = edit::model::LineMode::Unbound;
    copy.sync_invariants();
    const edit::model::DisplayText shown = copy.display();
    El e = text_from_str(shown.text.view()).font(style);
    e.role_ = "textbox";
    e.secure = copy.secure != 0;
    TextSpec& t = e.text_spec_mut();
    t.wrap = true;
    t.break_anywhere = copy.secure != 0;
    t.secure = copy.secure != 0;
    e.input = std::make_unique<BoundInput>();
    // Moved only now, since the secure flag is read from the copy above. The input has to be in
    // place before the two syncs below.
    e.input->edit = std::move(copy);
    e.sync_input_pills();
    e.sync_input_rich();
    return e;
}

// An absolute box of full width and height covers its containing block without taking room from
// its siblings. The size does the stretching, as two of the insets are automatic.
El pressable(std::string key, HandlerFn<ClickSig> handler) {
    El e = row();
    e.key_ = std::move(key);
    e.role_ = "none";
    e.style.position = layout::Position::Absolute;
    e.style.inset = {Dimension::points(0), Dimension::automatic(), Dimension::points(0),
                     Dimension::automatic()};
    e.style.size = {Dimension::percent(1.0f), Dimension::percent(1.0f)};
    e.handlers_mut().on_click = std::move(handler);
    return e;
}

} // namespace quarn::el
