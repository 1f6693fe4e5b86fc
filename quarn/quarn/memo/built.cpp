/*
 * Turns an element into a shared Built whose children live in a reference-counted MemoBody, and
 * makes the placeholders that stand for it. new_built detaches the key, primes text layout keys,
 * moves the children into a body and records there whether they need measuring, hold focus, repeat
 * keys or are inert. Those flags let inert and has_focused_input answer for a body without walking
 * its children again.
 */
#include "quarn/quarn/memo/built.hpp"

#include <atomic>

#include "quarn/quarn/el/key_access.hpp"
#include "quarn/quarn/key_diagnostics/check.hpp"
#include "quarn/quarn/text/hash.hpp"

namespace quarn::memo {

namespace {

// Relaxed increments are enough, as ids only have to be distinct and order nothing else.
std::atomic<std::uint64_t> next_id{1};

bool focused(const el::El& e) { return e.input && e.input->edit.focused; }

bool any_repeat(const el::El& e, std::vector<std::uint64_t>& scratch) {
    return !key_diagnostics::subtree_keys_unique<el::KeyAccess>(scratch, e);
}

bool image_follows_ratio(const el::El& e) {
    if (!e.visuals || !e.visuals->image || e.style.aspect_ratio)
        return false;
    // True when exactly one side is auto. A fixed width with an auto height qualifies; two fixed
    // or two auto sides do not.
    return e.style.size.width.is_auto() != e.style.size.height.is_auto();
}

} // namespace

bool has_focused_input(const el::El& e) {
    if (focused(e))
        return true;
    // The flag was worked out when the body was made and covers all its children.
    if (const el::MemoBody* body = el::memo_body_of(e); body && body->has_focused_input)
        return true;
    for (const el::El& c : e.children_)
        if (has_focused_input(c))
            return true;
    return false;
}

void prime_text_keys(el::El& e, float scale) {
    // Inputs, secure texts, texts with a case change and texts with rings are passed over. A key
    // made for another scale is computed again, so one made at 1 is replaced at 2.
    if (!e.input && e.text && !e.text->secure && e.text->text_case == text::el_text::Case::Unchanged &&
        e.text->rings.empty() && (!e.text->layout_key || e.text->layout_key->scale != scale))
        text::hash::element_layout_key(e.text_spec_mut(), scale);
    for (el::El& c : e.children_)
        prime_text_keys(c, scale);
}

// Any single obstacle in the element or below it makes the answer false. The element's own fields
// come first, being cheaper than the walk through its children, and a body answers through its
// flags.
bool inert(const el::El& e) {
    const el::ElCold& k = e.cold();
    if (k.row_extent || k.growth_ || k.anchor_ || k.aspect > 0.0f || !k.items.empty() || e.input)
        return false;
    if (e.handlers && e.handlers->click_outside_mode != el::ClickOutside::NotModal)
        return false;
    if (e.grouped != el::OptionalFlag::Unset && e.group_layout != el::GroupLayout::None)
        return false;
    if (e.text && (e.text->secure || e.text->live_text))
        return false;
    if (image_follows_ratio(e))
        return false;
    if (const el::MemoBody* body = el::memo_body_of(e);
        body && (!body->inert_children || body->has_duplicate_keys))
        return false;
    for (const el::El& c : e.children_)
        if (!inert(c))
            return false;
    return true;
}

std::pair<base::Rc<el::Built>, std::optional<std::string>> new_built(el::El element, float scale) {
    std::optional<std::string> key = std::move(element.key_);
    // Moving out of an optional leaves it engaged, so the reset is what makes the root keyless.
    element.key_.reset();
    // A placeholder built again as a root keeps standing for its build's children.
    element.drop_build();
    base::Rc<el::MemoBody> body;
    // A body that is already there is shared as it is, flags included, and only the root's own
    // text still needs priming.
    if (element.children_.empty() && element.memo_body) {
        body = std::move(element.memo_body);
        prime_text_keys(element, scale);
    } else {
        element.expand_memo();
        // Must come before the children move out, because the priming walks children_.
        prime_text_keys(element, scale);
        el::MemoBody b;
        b.children = std::move(element.children_);
        element.children_.clear();
        std::vector<std::uint64_t>& scratch = key_diagnostics::thread_scratch();
        // Siblings are compared here and each child's subtree in the loop below. A root with a row
        // extent skips the sibling test, though repeats inside a child still count.
        bool duplicates = !element.cold().row_extent && !key_diagnostics::siblings_keys_unique<el::KeyAccess>(
                                                            std::vector<el::El>{}, b.children, scratch);
        for (const el::El& c : b.children) {
            b.needs_measure |= c.needs_measure;
            if (has_focused_input(c))
                b.has_focused_input = 1;
            if (!duplicates && any_repeat(c, scratch))
                duplicates = true;
        }
        b.has_duplicate_keys = duplicates;
        bool all_inert = !b.needs_measure && !duplicates;
        for (const el::El& c : b.children)
            if (all_inert && !inert(c))
                all_inert = false;
        b.inert_children = all_inert;
        body = base::make_rc<el::MemoBody>(std::move(b));
    }
    // The root's own byte with its body's, so a placeholder copies it without reading the body.
    element.needs_measure = (element.cold().row_extent ? 1 : 0) | body->needs_measure;
    // Must run before the element moves into the build. The body is lent only for the test, and
    // the reset leaves the build's own pointer to hold it.
    const bool is_inert = body->inert_children && !body->has_duplicate_keys && [&] {
        // The root's own test, with the body standing in for its children.
        element.memo_body = body;
        const bool r = inert(element);
        element.memo_body.reset();
        return r;
    }();
    auto built = base::make_rc<el::Built>();
    built->element = std::move(element);
    built->body = std::move(body);
    built->id = next_id.fetch_add(1, std::memory_order_relaxed);
    built->inert = is_inert;
    return {std::move(built), std::move(key)};
}

el::El make_placeholder(const base::Rc<el::Built>& built, std::string_view key, bool keyed) {
    el::El p(static_cast<const el::ElRecord&>(built->element));
    // The input is owned through a unique pointer, so the placeholder gets its own copy.
    if (built->element.input)
        p.input = std::make_unique<el::BoundInput>(*built->element.input);
    // The separate flag lets an empty key differ from no key.
    if (keyed)
        p.key_.emplace(key);
    // The body is reached through the build, which keeps it alive: no count of its own.
    p.memo_built = built;
    return p;
}

} // namespace quarn::memo
