// The commands that open the card editor, fill its tag suggestions, save and delete its card.
// The editor's own errors stay in the editor; only "Add a deck first" goes to the state's.

#include <cstdio>

#include "app/state/app.hpp"
#include "core/protocol.hpp"

namespace kestrin_desktop::state {

namespace {

CardEditor editor_of(const CardView& c) {
    return CardEditor::from_card(c.card.id, c.card.content, c.card.tags, c.card.deck_id);
}

} // namespace

void App::new_card() {
    if (!deck) {
        error = "Add a deck first";
        return;
    }
    settings.reset();
    editor = CardEditor::from_card(std::nullopt, "", {}, *deck);
    load_tag_suggestions();
}

void App::open_editor(const std::string& card_id) {
    const CardView* found = nullptr;
    for (const auto& c : cards)
        if (c.card.id == card_id)
            found = &c;
    if (!found)
        return;
    search.focused = false;
    CardEditor e = editor_of(*found);
    settings.reset();
    editor = std::move(e);
    load_tag_suggestions();
}

void App::edit_current_card() {
    if (!session)
        return;
    const CardView* current = session->current();
    if (!current)
        return;
    CardEditor e = editor_of(*current);
    e.in_place = true;
    session->reveal_changed = false;
    settings.reset();
    editor = std::move(e);
    load_tag_suggestions();
}

void App::load_tag_suggestions() {
    if (!editor)
        return;
    std::vector<std::string> names;
    if (auto tags = core.tags(editor->deck_id)) {
        for (auto& t : *tags)
            names.push_back(std::move(t.tag));
    } else {
        std::fprintf(stderr, "kestrin-desktop: no tag suggestions: %s\n", tags.error().message.c_str());
    }
    if (editor) {
        editor->known_tags = std::move(names);
        editor->tag_choice.reset();
    }
}

void App::save_editor() {
    if (!editor)
        return;
    CardEditor& e = *editor;
    std::string content = e.markdown();
    if (content.empty()) {
        e.error = "Write something on the card first";
        return;
    }
    std::vector<std::string> tags = e.tags;
    editor::add_tag(tags, e.tag_input.text());
    bool saved = false;
    if (!e.card_id) {
        auto created = core.create_card({e.deck_id, std::move(content), std::move(tags)});
        if (created)
            saved = true;
        else
            e.error = created.error().message;
    } else {
        auto updated = core.update_card({*e.card_id, std::move(content), std::move(tags), e.deck_id});
        if (updated)
            saved = true;
        else
            e.error = updated.error().message;
    }
    if (!saved)
        return;
    editor.reset();
    refresh();
}

void App::delete_editor_card() {
    if (!editor || !editor->card_id)
        return;
    if (!editor->delete_armed) {
        editor->delete_armed = true;
        return;
    }
    if (auto gone = core.delete_card(*editor->card_id); !gone) {
        editor->error = gone.error().message;
        return;
    }
    editor.reset();
    refresh();
}

void App::close_editor() { editor.reset(); }

} // namespace kestrin_desktop::state
