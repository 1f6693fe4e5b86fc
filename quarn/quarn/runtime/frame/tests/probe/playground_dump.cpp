/*
 * Stands in for a playground and prints what the runtime told it about keyboard focus. Attaching
 * hands the runtime a record that points at one route object; the runtime's calls leave the latest
 * area and label there, and the dump reads them back. Route and record are shared by the whole
 * process, so values stay from one runtime to the next, and attaching has to come before the
 * frames whose focus is to be noted.
 */
#include "playground_dump.hpp"

#include <iostream>
#include <optional>

#include "base/json/write.hpp"

namespace probe {

namespace {

namespace el = quarn::el;

// Open, and takes no key itself; it only remembers what it was told.
class NotedRoute final : public quarn::runtime::cx::KeyRoute {
  public:
    bool open() const override { return true; }
    bool toggle_chord(const quarn::keys::KeyEvent&) const override { return false; }
    bool story_state_shown() const override { return false; }
    bool forwards_keys(quarn::runtime::cx::StateRef) const override { return false; }
    std::optional<quarn::runtime::cx::StateRef> input_state(quarn::runtime::cx::StateRef app) const override {
        return app;
    }
    void focus_area(quarn::playground_controls::FocusArea area) override { area_ = area; }
    quarn::playground_controls::FocusArea area() const override { return area_; }
    // Reports whether the label differs from the last one, so "a" told twice gives true and then
    // false. The comparison has to come before the move, which empties the argument's string.
    bool focus_label(std::optional<std::string> key) override {
        const bool changed = key != label_;
        label_ = std::move(key);
        return changed;
    }
    bool story_key(const quarn::keys::KeyEvent&, quarn::el_tx::Tx&) override { return false; }
    bool filter_has_text() const override { return false; }
    void clear_filter() override {}
    void filter_pick(bool, quarn::el_tx::Tx&) override {}
    quarn::runtime::cx::KeyStep navigate(const quarn::keys::KeyEvent&, quarn::playground_controls::FocusArea,
                                         bool, quarn::el_tx::Tx&) override {
        return {};
    }

    const std::optional<std::string>& label() const { return label_; }

  private:
    quarn::playground_controls::FocusArea area_ = quarn::playground_controls::FocusArea::List;
    std::optional<std::string> label_;
};

// Both objects have static storage because the runtime is given plain pointers to them and may use
// them in any later frame.
NotedRoute route;
quarn::runtime::cx::StoryStates record;

el::El button(const char* key) { return el::el().key(key).width(40).height(20).focusable(true); }

} // namespace

bool playground_fixture(const std::string& name) { return name == "playground"; }

el::El playground_view() {
    return el::col()
        .key("root")
        .child(button("a"))
        .child(el::col().key("playground-side").child(button("s1")).child(button("s2")))
        .child(el::col().key("playground-stage-1").child(button("control")));
}

void attach_playground(quarn::runtime::RuntimeCore& rt) {
    record.keys = &route;
    rt.playground = &record;
}

bool dump_playground(const quarn::runtime::RuntimeCore& rt, const std::string& section) {
    if (section != "playground")
        return false;
    std::string out;
    base::json::Writer w(out);
    w.begin_object();
    w.key("playground");
    w.begin_object();
    w.key("label");
    // Null covers both a label that was never told and one that was cleared.
    if (route.label())
        w.string(*route.label());
    else
        w.null();
    // The names are indexed by the enumerator's number, so their order must follow FocusArea, and
    // a new area needs a new name here.
    static constexpr const char* AREAS[] = {"list", "stage", "side"};
    w.member("area", std::string(AREAS[static_cast<int>(route.area())]));
    // This value is read from the runtime's own focus record, not from the route.
    w.member("by_action", rt.focus.from_hover);
    w.end_object();
    w.end_object();
    std::cout << out << '\n';
    return true;
}

} // namespace probe
