#pragma once
// The kit's single-line text field: the framework's text input over a copy of the caller's
// edit state, in a styled box with an optional leading icon, trailing element and a Copy or
// Clear button. Editing belongs to the input and the edit model; the caller attaches what
// the buttons do through the modifier lists.

#include <optional>
#include <string>
#include <string_view>

#include "quarn/kit/kit/interaction.hpp"
#include "quarn/kit/kit/kit.hpp"
#include "quarn/quarn/edit/text_edit.hpp"
#include "quarn/quarn/el/el.hpp"

namespace quarn_kit::text_input {

using quarn::el::El;
using quarn::text::Font;
using quarn::text::icon::IconGlyph;

struct TextInput {
    std::optional<El> trailing_;
    quarn::edit::TextEdit edit;
    std::optional<Font> font;   // none: the kit's `label_compact`
    std::string placeholder;    // shown while empty; also the box's accessible label
    Modifiers input_modifiers;  // the inner input, unless disabled
    Modifiers base_modifiers;   // the inner input, in every state
    Modifiers action_modifiers; // the Copy or Clear button, unless disabled
    std::optional<float> height;
    std::optional<float> width = 280.0f; // none: the parent's full width
    const IconGlyph* icon = nullptr;
    float icon_size = 16.0f;
    bool tall = false; // 32 high instead of 28
    bool bare = false; // no box decoration
    bool copyable = false;
    bool clearable = false;
    bool invalid = false;
    Interaction state = Interaction::Rest;

    // A copy of the caller's state; the copy shares its undo history.
    explicit TextInput(const quarn::edit::TextEdit& edit) : edit(edit) {}

    TextInput&& trailing(El e) &&;
    // The input's layout changes animate while its text is edited.
    TextInput&& animate_edit_layout() &&;
    TextInput&& map_input(Modifier m) &&;

    // Conveniences over the fields.
    TextInput&& with_placeholder(std::string_view text) && {
        placeholder = std::string(text);
        return std::move(*this);
    }
    TextInput&& with_width(std::optional<float> w) && {
        width = w;
        return std::move(*this);
    }
    TextInput&& with_icon(const IconGlyph& glyph) && {
        icon = &glyph;
        return std::move(*this);
    }
    TextInput&& with_state(Interaction s) && {
        state = s;
        return std::move(*this);
    }
    TextInput&& map_base(Modifier m) && {
        base_modifiers.push_back(std::move(m));
        return std::move(*this);
    }
    TextInput&& map_action(Modifier m) && {
        action_modifiers.push_back(std::move(m));
        return std::move(*this);
    }

    El build(const kit::Kit& kit) &&;
};

// The box look: corners, fill, gradient, spring, and the disabled, invalid, focused or
// resting decoration.
El style_box(El e, const kit::Kit& kit, Interaction state, bool invalid, bool focused);

// `base` in order, then `input` in order unless disabled; what is not applied is dropped.
El apply_input_modifiers(Modifiers base, Modifiers input, El e, bool disabled);

} // namespace quarn_kit::text_input
