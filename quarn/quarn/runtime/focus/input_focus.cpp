#include "quarn/quarn/runtime/focus/input_focus.hpp"

#include "quarn/quarn/el/key_handlers.hpp"

namespace quarn::runtime::focus {

namespace {

// The program's edit state behind a bound input; none when the accessor has none to give
// (the program closed what the input showed since it was built).
edit::TextEdit* live_edit(const RuntimeCore& rt, const el::BoundInput& input) {
    const auto* accessor = dynamic_cast<const el::Handler<el::EditSig>*>(input.state_accessor.get());
    return accessor ? accessor->call(rt.state) : nullptr;
}

} // namespace

bool sync_input_focus(RuntimeCore& rt, std::size_t i, bool focused) {
    el::BoundInput& input = *rt.nodes[i].input;
    edit::TextEdit* edit = input.state_accessor ? live_edit(rt, input) : nullptr;
    if (!edit) {
        input.edit.focused = focused;
        return false;
    }
    bool changed = false;
    const auto mode =
        input.single_line ? edit::model::LineMode::SingleLine : edit::model::LineMode::MultiLine;
    if (edit->line_mode != mode) {
        edit->line_mode = mode;
        changed = true;
    }
    if (input.edit.secure && !edit->secure) {
        edit->set_secure(true);
        changed = true;
    }
    if (edit->focused != focused) {
        edit->focused = focused;
        changed = true;
        if (focused || !edit->preedit)
            edit->break_history_group();
    }
    // Unfocused, a composition has no input method left to finish it; its text is zeroed as
    // it goes.
    if (!focused && edit->preedit) {
        edit->clear_preedit();
        edit->break_history_group();
        changed = true;
    }
    if (changed)
        input.edit = *edit;
    return changed;
}

} // namespace quarn::runtime::focus
