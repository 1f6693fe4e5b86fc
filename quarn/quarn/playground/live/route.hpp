#pragma once
// The playground's answers to the window's key path, over its model and its shown entry.

#include "quarn/quarn/playground/live/playground.hpp"
#include "quarn/quarn/runtime/cx/playground_keys.hpp"
#include "quarn/quarn/runtime/cx/stories.hpp"

namespace quarn::playground::live {

class Route : public runtime::cx::KeyRoute {
  public:
    explicit Route(Playground& p) : p_(p) {}

    bool open() const override { return p_.open(); }
    // The program drives an interactive window's playground itself; its chord then does nothing here.
    bool toggle_chord(const keys::KeyEvent& event) const override {
        return !p_.app_driven && p_.toggle_chord && p_.toggle_chord->matches_key(event);
    }
    bool story_state_shown() const override { return p_.open() && !p_.scene && p_.live_with_state(); }
    bool forwards_keys(runtime::cx::StateRef app) const override { return p_.call_on_target(app); }
    std::optional<runtime::cx::StateRef> input_state(runtime::cx::StateRef app) const override {
        return p_.input_state(app);
    }
    void focus_area(playground_controls::FocusArea area) override { p_.focus_area = area; }
    playground_controls::FocusArea area() const override { return p_.focus_area; }
    bool focus_label(std::optional<std::string> key) override {
        return p_.set_label_if_changed(std::move(key));
    }
    bool story_key(const keys::KeyEvent& event, el_tx::Tx& tx) override { return p_.story_key(event, tx); }
    bool filter_has_text() const override { return !p_.filter.text().empty(); }
    void clear_filter() override {
        p_.filter = edit::TextEdit{""};
        p_.model.filter.clear();
    }
    void filter_pick(bool enter, el_tx::Tx& tx) override;
    runtime::cx::KeyStep navigate(const keys::KeyEvent& event, playground_controls::FocusArea area,
                                  bool repeat, el_tx::Tx& tx) override;

  private:
    Playground& p_;
};

// Hands a window's runtime record the playground's key answers and its turn in each frame
// (the requests handlers queued, applied, then the shown entry's ticks). `p` and `route`
// outlive the record's use.
void attach(Playground& p, Route& route, runtime::cx::StoryStates& record);

} // namespace quarn::playground::live
