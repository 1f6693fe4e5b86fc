#include "quarn/kit/gallery/gallery.hpp"

#include <algorithm>

#include "base/json/write.hpp"
#include "quarn/kit/actions/actions.hpp"
#include "quarn/kit/feedback/feedback.hpp"
#include "quarn/kit/keybind/keybind.hpp"
#include "quarn/kit/rolling_text/rolling_text.hpp"
#include "quarn/kit/switch/switch.hpp"
#include "quarn/kit/text_input/text_input.hpp"

namespace quarn_kit::gallery {

namespace {

using actions::Button;
using actions::ButtonSize;
using actions::ButtonVariant;
using actions::IconButton;
using actions::IconButtonVariant;
using quarn::el::El;
using quarn::layout::AlignItems;
using quarn::text::color::Color;

// How many log lines a page shows, newest last.
constexpr std::size_t LOG_LINES = 8;

void log(GalleryState& s, std::string line) { s.log.push_back(std::move(line)); }

// A modifier that logs `line` on a click.
Modifier logs(std::string line) {
    return [line = std::move(line)](El e) {
        return std::move(e).on_click<GalleryState>(
            [line](GalleryState& s, quarn::el_tx::Tx&) { log(s, line); });
    };
}

El heading(const kit::Kit& kit, std::string_view text) {
    return quarn::el::text(text).font(kit.caption_strong).color(kit.palette.text_muted);
}

El row_of(std::vector<El> items) {
    return quarn::el::row().gap(8.0f).align_items(AlignItems::Center).children(std::move(items));
}

constexpr std::array<std::pair<ButtonVariant, std::string_view>, 10> VARIANTS = {{
    {ButtonVariant::Neutral, "Neutral"},
    {ButtonVariant::Danger, "Danger"},
    {ButtonVariant::Warning, "Warning"},
    {ButtonVariant::Outline, "Outline"},
    {ButtonVariant::Contrast, "Contrast"},
    {ButtonVariant::ContrastSoft, "Soft"},
    {ButtonVariant::Ghost, "Ghost"},
    {ButtonVariant::GhostMuted, "Muted"},
    {ButtonVariant::GhostFaint, "Faint"},
    {ButtonVariant::Static, "Static"},
}};

El buttons_page(const kit::Kit& kit) {
    std::vector<El> variants;
    for (const auto& [v, name] : VARIANTS) {
        const std::string key = "button-" + std::string(name);
        variants.push_back(Button(name)
                               .with_variant(v)
                               .map_element(logs("pressed " + std::string(name)))
                               .build(kit)
                               .key(key));
    }
    std::vector<El> states;
    states.push_back(Button("Disabled")
                         .disabled(true)
                         .map_element(logs("pressed Disabled"))
                         .build(kit)
                         .key("button-disabled"));
    states.push_back(Button("Selected")
                         .with_variant(ButtonVariant::GhostMuted)
                         .with_selected(true)
                         .map_element(logs("pressed Selected"))
                         .build(kit)
                         .key("button-selected"));
    states.push_back(Button("Search")
                         .with_icon(*kit.icon_search)
                         .help("Search")
                         .shortcut("cmd+k")
                         .map_element(logs("pressed Search"))
                         .build(kit)
                         .key("button-search"));
    states.push_back(Button("Hover").with_state(Interaction::Hover).build(kit).key("button-hover"));
    states.push_back(Button("Pressed").with_state(Interaction::Pressed).build(kit).key("button-pressed"));
    states.push_back(Button("Focused").with_state(Interaction::Focused).build(kit).key("button-focused"));

    std::vector<El> sizes;
    const std::array<std::pair<ButtonSize, std::string_view>, 8> size_names = {{
        {ButtonSize::xs(), "Xs"},
        {ButtonSize::sm(), "Sm"},
        {ButtonSize::md(), "Md"},
        {ButtonSize::lg(), "Lg"},
        {ButtonSize::xl(), "Xl"},
        {ButtonSize::alt_sm(), "Alt Sm"},
        {ButtonSize::alt_md(), "Alt Md"},
        {ButtonSize::alt_lg(), "Alt Lg"},
    }};
    for (const auto& [size, name] : size_names)
        sizes.push_back(Button(name)
                            .with_size(size)
                            .with_icon(*kit.icon_check)
                            .build(kit)
                            .key("size-" + std::string(name)));

    std::vector<El> icons;
    const std::array<std::pair<IconButtonVariant, std::string_view>, 5> icon_variants = {{
        {IconButtonVariant::Neutral, "Neutral"},
        {IconButtonVariant::Contrast, "Contrast"},
        {IconButtonVariant::Emphasis, "Emphasis"},
        {IconButtonVariant::Ghost, "Ghost"},
        {IconButtonVariant::Subtle, "Subtle"},
    }};
    for (const auto& [v, name] : icon_variants)
        icons.push_back(IconButton(*kit.icon_close)
                            .with_variant(v)
                            .label(name)
                            .help("Close")
                            .map_element(logs("pressed icon " + std::string(name)))
                            .build(kit)
                            .key("icon-" + std::string(name)));
    icons.push_back(IconButton(*kit.icon_close)
                        .help("Close")
                        .disabled(true)
                        .map_element(logs("pressed icon Disabled"))
                        .build(kit)
                        .key("icon-disabled"));

    return quarn::el::col()
        .gap(12.0f)
        .child(heading(kit, "Variants"))
        .child(row_of(std::move(variants)))
        .child(heading(kit, "States"))
        .child(row_of(std::move(states)))
        .child(heading(kit, "Sizes"))
        .child(row_of(std::move(sizes)))
        .child(heading(kit, "Icon buttons"))
        .child(row_of(std::move(icons)));
}

El fields_page(const GalleryState& s, const kit::Kit& kit) {
    struct Field {
        const char* key;
        const char* placeholder;
        bool icon, invalid, copyable, clearable, tall;
        Interaction state;
    };
    constexpr Field FIELDS[] = {
        {"field-plain", "Name", false, false, false, false, false, Interaction::Rest},
        {"field-search", "Search", true, false, false, true, false, Interaction::Rest},
        {"field-invalid", "Email", false, true, false, false, false, Interaction::Rest},
        {"field-focused", "Focused", false, false, false, false, false, Interaction::Focused},
        {"field-disabled", "Disabled", false, false, true, false, false, Interaction::Disabled},
        {"field-copy", "Token", false, false, true, false, true, Interaction::Rest},
        {"field-secure", "Password", false, false, true, false, false, Interaction::Rest},
    };
    std::vector<El> rows;
    for (std::size_t i = 0; i < std::size(FIELDS); ++i) {
        const Field& f = FIELDS[i];
        text_input::TextInput t(s.fields[i]);
        t.placeholder = f.placeholder;
        t.invalid = f.invalid;
        t.copyable = f.copyable;
        t.clearable = f.clearable;
        t.tall = f.tall;
        t.state = f.state;
        if (f.icon)
            t.icon = kit.icon_search;
        const std::string name = f.key;
        El e = std::move(t)
                   .map_action([name, i](El b) {
                       return std::move(b).on_click<GalleryState>(
                           [name, i](GalleryState& st, quarn::el_tx::Tx&) {
                               const quarn::edit::TextEdit& ed = st.fields[i];
                               log(st, name + " action on \"" + std::string(ed.text()) + "\"");
                           });
                   })
                   .build(kit)
                   .key(f.key);
        rows.push_back(std::move(e));
    }
    return quarn::el::col().gap(10.0f).child(heading(kit, "Text fields")).children(std::move(rows));
}

El toggles_page(const GalleryState& s, const kit::Kit& kit) {
    std::vector<El> switches;
    for (std::uint8_t step = 0; step < 5; ++step) {
        const std::size_t i = step;
        switches.push_back(
            switch_::Switch(s.switches[i])
                .label("Size " + std::to_string(step))
                .size(step)
                .modify([i](El e) {
                    return std::move(e).on_click<GalleryState>([i](GalleryState& st, quarn::el_tx::Tx&) {
                        st.switches[i] = !st.switches[i];
                        log(st, "switch " + std::to_string(i) + (st.switches[i] ? " on" : " off"));
                    });
                })
                .build(kit)
                .key("switch-" + std::to_string(i)));
    }
    std::vector<El> more;
    more.push_back(switch_::Switch(s.switches[5])
                       .label("Sync")
                       .description("Every minute")
                       .legacy()
                       .modify(logs("switch legacy"))
                       .build(kit)
                       .key("switch-legacy"));
    more.push_back(switch_::Switch(true)
                       .label("Off limits")
                       .state(Interaction::Disabled)
                       .modify(logs("switch disabled"))
                       .build(kit)
                       .key("switch-disabled"));
    more.push_back(
        switch_::Switch(false).label("Pressed").state(Interaction::Pressed).build(kit).key("switch-pressed"));
    more.push_back(
        switch_::Switch(true).label("Focused").state(Interaction::Focused).build(kit).key("switch-focused"));

    std::vector<El> busy;
    busy.push_back(feedback::Spinner{std::nullopt, 15.0f}.build(kit).key("spinner"));
    busy.push_back(feedback::Spinner{kit.palette.icon_muted, 12.0f}.build(kit).key("spinner-small"));
    busy.push_back(keybind::Keybind{{"⌘", "k"}}.build(kit).key("keys-search"));
    busy.push_back(keybind::Keybind{{"Esc"}, true}.build(kit).key("keys-escape"));

    return quarn::el::col()
        .gap(12.0f)
        .child(heading(kit, "Switches"))
        .child(quarn::el::col().gap(8.0f).children(std::move(switches)))
        .child(row_of(std::move(more)))
        .child(heading(kit, "Spinner and key caps"))
        .child(row_of(std::move(busy)));
}

El rolling_page(const GalleryState& s, const kit::Kit& kit) {
    rolling_text::RollingText counter;
    counter.key = "counter";
    counter.text = std::to_string(s.count);
    counter.value = static_cast<double>(s.count);
    counter.numeric = true;
    counter.font = kit.large_strong;
    std::vector<El> controls;
    controls.push_back(Button("Down")
                           .map_element([](El e) {
                               return std::move(e).on_click<GalleryState>(
                                   [](GalleryState& st, quarn::el_tx::Tx&) {
                                       st.count -= 1;
                                       log(st, "count " + std::to_string(st.count));
                                   });
                           })
                           .build(kit)
                           .key("count-down"));
    controls.push_back(Button("Up")
                           .map_element([](El e) {
                               return std::move(e).on_click<GalleryState>(
                                   [](GalleryState& st, quarn::el_tx::Tx&) {
                                       st.count += 1;
                                       log(st, "count " + std::to_string(st.count));
                                   });
                           })
                           .build(kit)
                           .key("count-up"));
    controls.push_back(Button(s.saved ? "Saved" : "Save")
                           .rolling("save-label")
                           .with_icon(*kit.icon_check)
                           .map_element([](El e) {
                               return std::move(e).on_click<GalleryState>(
                                   [](GalleryState& st, quarn::el_tx::Tx&) {
                                       st.saved = !st.saved;
                                       log(st, st.saved ? "saved" : "unsaved");
                                   });
                           })
                           .build(kit)
                           .key("save"));
    return quarn::el::col()
        .gap(12.0f)
        .child(heading(kit, "Rolling labels"))
        .child(std::move(counter).build(kit))
        .child(row_of(std::move(controls)));
}

} // namespace

GalleryState::GalleryState() {
    fields.emplace_back("");
    fields.emplace_back("cards due");
    fields.emplace_back("not an address");
    fields.emplace_back("");
    fields.emplace_back("read only");
    fields.emplace_back("kst_4f1c9a");
    fields.emplace_back("hunter2");
    fields.back().set_secure(true);
}

std::vector<std::string_view> pages() { return {"buttons", "fields", "toggles", "rolling"}; }

El view(const GalleryState& state, const kit::Kit& kit) {
    El page;
    if (state.page == "fields")
        page = fields_page(state, kit);
    else if (state.page == "toggles")
        page = toggles_page(state, kit);
    else if (state.page == "rolling")
        page = rolling_page(state, kit);
    else
        page = buttons_page(kit);
    std::string lines;
    const std::size_t from = state.log.size() > LOG_LINES ? state.log.size() - LOG_LINES : 0;
    for (std::size_t i = from; i < state.log.size(); ++i) {
        if (!lines.empty())
            lines.push_back('\n');
        lines += state.log[i];
    }
    return quarn::el::col()
        .key("page-" + state.page)
        .padding(24.0f)
        .gap(16.0f)
        .width(quarn::layout::Dimension::percent(1.0f))
        .height(quarn::layout::Dimension::percent(1.0f))
        .fill(kit.palette.bg_base)
        .child(std::move(page))
        .child(quarn::el::text(lines).key("log").font(kit.mono).color(kit.palette.text_muted).wrap());
}

namespace {

void write_tree(std::string& out, const El& e, int depth) {
    const std::string pad(static_cast<std::size_t>(depth) * 2, ' ');
    out += pad + "{\"role\": ";
    base::json::append_string(out, e.role_);
    if (e.key_) {
        out += ", \"key\": ";
        base::json::append_string(out, *e.key_);
    }
    if (e.cold().label_) {
        out += ", \"label\": ";
        base::json::append_string(out, *e.cold().label_);
    }
    if (e.text) {
        out += ", \"text\": ";
        base::json::append_string(out, e.text->content.view());
    }
    if (e.cold().tooltip_) {
        out += ", \"tooltip\": ";
        base::json::append_string(out, *e.cold().tooltip_);
    }
    if (e.focus && e.focus->focusable)
        out += ", \"focusable\": true";
    if (e.opacity_ != 1.0f) {
        out += ", \"opacity\": ";
        base::json::append_number(out, e.opacity_);
    }
    if (!e.children_.empty()) {
        out += ", \"children\": [\n";
        for (std::size_t i = 0; i < e.children_.size(); ++i) {
            write_tree(out, e.children_[i], depth + 1);
            out += i + 1 < e.children_.size() ? ",\n" : "\n";
        }
        out += pad + "]";
    }
    out += "}";
}

} // namespace

std::string tree_json(const El& root) {
    std::string out;
    write_tree(out, root, 0);
    out.push_back('\n');
    return out;
}

} // namespace quarn_kit::gallery
