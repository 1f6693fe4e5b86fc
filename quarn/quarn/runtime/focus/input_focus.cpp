/*
 * Finds the nodes that hold a text input and carries focus changes into their edit states. The
 * program's live state is changed first and then copied whole into the node's own copy, so the two
 * agree. With no live state, the node's copy takes the flag alone and the result is false.
 */
#include "quarn/quarn/runtime/focus/input_focus.hpp"

#include "quarn/quarn/el/key_handlers.hpp"

namespace quarn::runtime::focus {

std::span<const std::uint32_t> input_nodes(RuntimeCore& rt) {
    const ListTag now{true, rt.node_generation, rt.nodes.size(), rt.nodes.data()};
    // A list that differs in generation, size or address is scanned again; otherwise the stored
    // indices still fit.
    if (rt.input_nodes_tag != now) {
        rt.input_nodes.clear();
        for (std::size_t i = 0; i < rt.nodes.size(); ++i)
            if (rt.nodes[i].input)
                rt.input_nodes.push_back(static_cast<std::uint32_t>(i));
        rt.input_nodes_tag = now;
    }
    return rt.input_nodes;
}

bool sync_input_focus(RuntimeCore& rt, std::size_t i, bool focused) {
    el::BoundInput& input = *rt.nodes[i].input;
    edit::TextEdit* edit = el::live_edit(input, rt.state);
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
        // On blur with a composition pending, the break waits for the branch below, which clears
        // the composition first.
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
