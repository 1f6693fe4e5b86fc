#include "quarn/kit/gallery/gallery.hpp"

#include <algorithm>

#include "base/json/write.hpp"
#include "quarn/kit/actions/actions.hpp"
#include "quarn/kit/dialog/dialog.hpp"
#include "quarn/kit/feedback/feedback.hpp"
#include "quarn/kit/keybind/keybind.hpp"
#include "quarn/kit/markdown/markdown.hpp"
#include "quarn/kit/menu/menu.hpp"
#include "quarn/kit/overlay/overlay.hpp"
#include "quarn/kit/rolling_text/rolling_text.hpp"
#include "quarn/kit/select/select.hpp"
#include "quarn/kit/shell/sidebar.hpp"
#include "quarn/kit/shell/split.hpp"
#include "quarn/kit/switch/switch.hpp"
#include "quarn/kit/text_input/text_input.hpp"
#include "quarn/quarn/el/key_handlers.hpp"
#include "quarn/quarn/el/names.hpp"

namespace quarn_kit::gallery {

namespace {

using actions::Button;
using actions::ButtonSize;
using actions::ButtonVariant;
using actions::IconButton;
using actions::IconButtonVariant;
using namespace quarn::el::names;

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

// Binds a field's input to the page's own edit state: typing edits it, a cut is logged with
// the text it took, and Return logs the text (of a secret, only its length).
Modifier bind_field(std::size_t i, std::string name) {
    return [i, name = std::move(name)](El input) {
        input = quarn::el::bind_edit<GalleryState>(
            std::move(input), [i](GalleryState& st) -> quarn::edit::TextEdit& { return st.fields[i]; });
        input = quarn::el::on_submit<GalleryState>(
            std::move(input), [i, name](GalleryState& st, quarn::el_tx::Tx&) {
                // A secret is never written out, not even to the page's own log.
                const quarn::edit::TextEdit& ed = st.fields[i];
                log(st, ed.secure ? name + " holds " + std::to_string(ed.text().size()) + " bytes"
                                  : name + " \"" + std::string(ed.text()) + "\"");
            });
        return quarn::el::on_input_key<GalleryState>(
            std::move(input), [i, name](GalleryState& st, const quarn::keys::KeyEvent& e, quarn::el_tx::Tx&) {
                const quarn::edit::TextEdit& ed = st.fields[i];
                if (e.key.kind() == quarn::keys::KeyKind::Command && e.key.command_char() == U'x' &&
                    !ed.secure && !ed.selected().empty())
                    log(st, name + " cut \"" + std::string(ed.selected()) + "\"");
                return false;
            });
    };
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
                   .map_input(bind_field(i, name))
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

namespace md = quarn_kit::markdown;

// Cards for the Markdown pages. Every block kind the renderer knows, in one card.
constexpr std::string_view EVERY_BLOCK = R"(# Spaced repetition

Recall *beats* **re-reading**: see https://example.org/recall and `review()`.
A hard break follows\
then &amp; an entity, ~~struck~~ text and a [link](https://example.org).

###### Deep heading

- [x] read the chapter
- [ ] make cards
  1. one
  2. two

> Quoted text
> > nested

```python
def due(card):
    return card.next
```

    indented code

| term | meaning |
| :--- | ---: |
| ~~old~~ | [link](http://a.b) |

---

![alt text](img.png) www.example.com.
)";

constexpr std::string_view RUST = R"(```rust
// The next review, if any.
fn next(cards: &[Card]) -> Option<&Card> {
    cards.iter().filter(|c| c.due <= now()).min_by_key(|c| c.due)
}
```)";

constexpr std::string_view PYTHON = R"(```python
@dataclass
class Card:
    front: str
    due: float = 0.0  # seconds

    def is_due(self, now: float) -> bool:
        return self.due <= now
```)";

constexpr std::string_view TSX = R"(```tsx
export function Due({ count }: { count: number }) {
  return <span className="due">{count} due</span>;
}
```)";

constexpr std::string_view DIFF = R"(```diff
--- a/deck.md
+++ b/deck.md
@@ -1,3 +1,3 @@
 # Greek
-alpha
+alpha, beta
```)";

constexpr std::string_view TABLE = R"(| word | meaning | count | source |
| :--- | :---: | ---: | --- |
| `λόγος` | word | 12 | [wiki](https://example.org/logos) |
| `ἔργον` | work | 3 | [wiki](https://example.org/ergon) |
)";

constexpr std::string_view TASKS = R"(- [x] read the chapter
- [ ] make cards
  - [ ] review them
)";

constexpr std::string_view FIND = R"(Cards are due when their interval runs out. Review the cards that are due
today; cards not yet due wait.
)";

constexpr std::string_view CUT_MID_TABLE = R"(Table so far:

| front | back |
| --- | :-: |
| q1 | a1 |
| q2 | a)";

constexpr std::string_view CUT_MID_FENCE = R"(Intro line.

```rust
fn main() {
    let x = 1;
    println!("{x}")";

constexpr std::string_view LONG_LINE = R"(```text
a line of code far longer than the card is wide, which scrolls sideways instead of wrapping: 0123456789
```)";

El card(const kit::Kit& kit, El content, float width, std::string_view key) {
    return quarn::el::col()
        .key(key)
        .width(width)
        .padding(12.0f)
        .radius(kit.radius_lg)
        .fill(kit.palette.bg_layer_01)
        .border(kit.palette.border_muted, 0.5f)
        .child(std::move(content));
}

El markdown_card(const kit::Kit& kit, md::Markdown m, float width, std::string_view key) {
    return card(kit, std::move(m).render(md::style::MarkdownStyle::from_kit(kit)), width, key);
}

md::Markdown source(std::string_view text) {
    md::Markdown m;
    m.source = std::string(text);
    return m;
}

// All the places `word` occurs in `text`.
std::vector<md::Range> occurrences(std::string_view text, std::string_view word) {
    std::vector<md::Range> out;
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1))
        out.push_back({at, at + word.size()});
    return out;
}

El markdown_page(const GalleryState& s, const kit::Kit& kit) {
    if (s.page == "markdown-code") {
        return quarn::el::row()
            .gap(16.0f)
            .align_items(AlignItems::Start)
            .child(quarn::el::col()
                       .gap(12.0f)
                       .child(markdown_card(kit, source(RUST), 480.0f, "rust"))
                       .child(markdown_card(kit, source(PYTHON), 480.0f, "python")))
            .child(quarn::el::col()
                       .gap(12.0f)
                       .child(markdown_card(kit, source(TSX), 480.0f, "tsx"))
                       .child(markdown_card(kit, source(DIFF), 480.0f, "diff")));
    }
    if (s.page == "markdown-table") {
        md::Markdown interactive = source(TASKS);
        interactive.on_task_toggle = std::make_shared<const md::render::TaskToggle>(
            [](El row, std::shared_ptr<const std::string>, std::uint64_t at, bool to) {
                return std::move(row).on_click<GalleryState>([at, to](GalleryState& st, quarn::el_tx::Tx&) {
                    log(st, "task at " + std::to_string(at) + (to ? " checked" : " unchecked"));
                });
            });
        md::Markdown read_only = source(TASKS);
        read_only.on_task_toggle = interactive.on_task_toggle;
        read_only.tasks_read_only = true;
        md::Markdown found = source(FIND);
        found.marks.emplace_back().ranges = occurrences(FIND, "due");
        found.marks.emplace_back().ranges = {occurrences(FIND, "cards").front()};
        found.marks.back().current = true;
        return quarn::el::col()
            .gap(12.0f)
            .child(markdown_card(kit, source(TABLE), 560.0f, "table"))
            .child(quarn::el::row()
                       .gap(16.0f)
                       .align_items(AlignItems::Start)
                       .child(markdown_card(kit, std::move(interactive), 272.0f, "tasks"))
                       .child(markdown_card(kit, std::move(read_only), 272.0f, "tasks-read-only")))
            .child(markdown_card(kit, std::move(found), 560.0f, "find"));
    }
    if (s.page == "markdown-stream") {
        md::Markdown table = source(CUT_MID_TABLE);
        table.streaming = true;
        md::Markdown fence = source(CUT_MID_FENCE);
        fence.streaming = true;
        md::Markdown wide = source(LONG_LINE);
        wide.code_scroll = true;
        return quarn::el::col()
            .gap(12.0f)
            .child(quarn::el::row()
                       .gap(16.0f)
                       .align_items(AlignItems::Start)
                       .child(markdown_card(kit, std::move(table), 272.0f, "cut-mid-table"))
                       .child(markdown_card(kit, std::move(fence), 272.0f, "cut-mid-fence")))
            .child(markdown_card(kit, std::move(wide), 360.0f, "code-scroll"));
    }
    return markdown_card(kit, source(EVERY_BLOCK), 560.0f, "every-block");
}

// A click handler that changes the state and logs what happened.
template <class Body>
quarn::el::HandlerFn<quarn::el::ClickSig> act(Body body) {
    return quarn::el::make_handler<GalleryState, quarn::el::ClickSig>(
        [body](GalleryState& s, quarn::el_tx::Tx&) { body(s); });
}

El trigger_button(const kit::Kit& kit, std::string_view label, std::string_view key) {
    return Button(label).build(kit).key(key);
}

menu::MenuItem logged_item(std::string label, bool GalleryState::*open) {
    const std::string line = "chose " + label;
    return menu::MenuItem(std::move(label)).on_select(act([line, open](GalleryState& s) {
        log(s, line);
        s.*open = false;
    }));
}

// A menu with icons, shortcuts, a badge, checks, a section label, a separator, a disabled row
// and a submenu; in the current or the legacy look.
El menu_demo(const GalleryState& s, const kit::Kit& kit, bool legacy, std::vector<El>& overlays) {
    bool GalleryState::*open = legacy ? &GalleryState::legacy_menu_open : &GalleryState::menu_open;
    menu::Menu m(legacy ? "edit" : "file");
    m.open = s.*open;
    m.legacy = legacy;
    std::vector<menu::MenuEntry> formats;
    formats.emplace_back(std::make_unique<menu::MenuItem>(logged_item("Markdown", open)));
    formats.emplace_back(std::make_unique<menu::MenuItem>(logged_item("Plain text", open)));
    m = std::move(m)
            .trigger(trigger_button(kit, legacy ? "Edit" : "File", legacy ? "edit-button" : "file-button"))
            .toggle_trigger(act([open](GalleryState& st) { st.*open = !(st.*open); }))
            .on_dismiss(act([open](GalleryState& st) {
                st.*open = false;
                log(st, "menu closed");
            }))
            .push_text("Cards")
            .item(logged_item("New card", open).icon(*kit.icon_copy).shortcut("Ctrl+N"))
            .item(logged_item("Find", open).icon(*kit.icon_search).shortcut("Ctrl+F").badge("New"));
    // The current look dims a disabled row as a group, which pictures can't show yet; the legacy
    // look shows it in weak text.
    if (legacy)
        m = std::move(m).item(logged_item("Locked", open).icon(*kit.icon_lock).disabled(true));
    m = std::move(m)
            .separator()
            .item(menu::MenuItem("Wrap lines").checked(s.wrap_lines).on_select(act([open](GalleryState& st) {
                st.wrap_lines = !st.wrap_lines;
                log(st, st.wrap_lines ? "wrap on" : "wrap off");
                st.*open = false;
            })))
            .item(menu::MenuItem("Show hidden").checked(false))
            .item(menu::MenuItem("Export as").entries(std::move(formats), !legacy && s.submenu_open));
    return std::move(m).build(kit, overlays);
}

El overlays_page(const GalleryState& s, const kit::Kit& kit, std::vector<El>& overlays) {
    El details =
        overlay::Popover("details")
            .trigger(trigger_button(kit, "Details", "details-button").on_click(act([](GalleryState& st) {
                st.popover_open = !st.popover_open;
            })))
            .title("Spanish")
            .description("Cards due today and next.")
            .child(quarn::el::text("12 due, 4 new").key("counts").font(kit.body).color(kit.palette.text_base))
            .on_close(act([](GalleryState& st) {
                st.popover_open = false;
                log(st, "popover closed");
            }))
            .placement(overlay::Placement::BottomStart)
            .open(s.popover_open)
            .build(kit, overlays);

    El file = menu_demo(s, kit, false, overlays);

    select::Select pick("deck");
    pick.field = true;
    pick.width = 200;
    pick.open = s.select_open;
    pick.placeholder = "Choose a deck";
    pick.modify.emplace([](El e) {
        return std::move(e).on_click(act([](GalleryState& st) { st.select_open = !st.select_open; }));
    });
    pick.on_select = [](const std::string& label) {
        return Modifier([label](El e) {
            return std::move(e).on_click(act([label](GalleryState& st) {
                st.deck = label;
                st.select_open = false;
                log(st, "deck " + label);
            }));
        });
    };
    const auto close_select = act([](GalleryState& st) { st.select_open = false; });
    pick.backdrop.emplace(
        quarn::el::el()
            .key("deck-backdrop")
            .role("none")
            .pin(0.0f, 0.0f, std::nullopt, std::nullopt)
            .width(quarn::layout::Dimension::percent(1))
            .height(quarn::layout::Dimension::percent(1))
            .on_click(close_select),
        Modifier([close_select](El e) { return std::move(e).on_click_outside(close_select); }));
    El deck = std::move(pick)
                  .option("Spanish", "Languages")
                  .option("Greek", "Languages")
                  .option("Physics", "Science")
                  .option("Chemistry", "Science")
                  .option("Inbox")
                  .current(s.deck)
                  .build(kit, overlays);

    El edit = menu_demo(s, kit, true, overlays);

    const auto close_dialog = act([](GalleryState& st) {
        st.dialog_open = false;
        log(st, "dialog closed");
    });
    El open_dialog = Button("Delete deck…")
                         .with_variant(ButtonVariant::Danger)
                         .build(kit)
                         .key("dialog-button")
                         .on_click(act([](GalleryState& st) { st.dialog_open = true; }));
    dialog::Dialog("delete", "Delete this deck?")
        .description("Its 42 cards and their reviews go too.")
        .child(quarn::el::row()
                   .key("actions")
                   .padding(16, 16, 0, 16)
                   .gap(8)
                   .justify(quarn::layout::JustifyContent::End)
                   .child(Button("Cancel").build(kit).key("cancel").on_click(close_dialog))
                   .child(Button("Delete")
                              .with_variant(ButtonVariant::Danger)
                              .build(kit)
                              .key("delete")
                              .on_click(act([](GalleryState& st) {
                                  st.dialog_open = false;
                                  log(st, "deleted");
                              }))))
        .fit(true)
        .dismiss_on_click_outside(s.dialog_dismiss_outside)
        .open(s.dialog_open)
        .on_close(close_dialog)
        .build(kit, overlays);

    El edge =
        overlay::Popover("edge")
            .trigger(trigger_button(kit, "At the edge", "edge-button").on_click(act([](GalleryState& st) {
                st.edge_popover_open = !st.edge_popover_open;
            })))
            .title("Flipped")
            .child(quarn::el::text("No room below: drawn above.").font(kit.body).color(kit.palette.text_base))
            .placement(overlay::Placement::Bottom)
            .open(s.edge_popover_open)
            .build(kit, overlays);

    return quarn::el::col()
        .gap(12.0f)
        .flex(1, 1, quarn::layout::Dimension::points(0))
        .child(heading(kit, "Popover, menu and select"))
        // Apart enough that the open lists, and the submenu, don't cover each other.
        .child(quarn::el::row()
                   .width(quarn::layout::Dimension::percent(1.0f))
                   .child(std::move(details))
                   .child(quarn::el::el().width(180.0f))
                   .child(std::move(file))
                   .child(quarn::el::el().flex(1, 1, quarn::layout::Dimension::points(0)))
                   .child(std::move(deck)))
        .child(quarn::el::el().height(200))
        .child(heading(kit, "Legacy menu and dialog"))
        .child(row_of({}).gap(24.0f).child(std::move(edit)).child(std::move(open_dialog)))
        .child(quarn::el::el().flex(1, 1, quarn::layout::Dimension::points(0)))
        .child(quarn::el::row()
                   .key("edge-row")
                   .justify(quarn::layout::JustifyContent::Center)
                   .child(std::move(edge)));
}

// ---- the window shell ----

using shell::pane::PaneState;
using shell::sidebar::RowStatus;
using shell::sidebar::SidebarRow;
using shell::sidebar::SidebarSection;

PaneState& sidebar_pane(GalleryState& s) { return s.sidebar; }

// The pages the shell can frame, by name; the shell and sidebar pages aren't among them.
constexpr std::array<std::string_view, 5> FRAMED = {"buttons", "fields", "toggles", "rolling", "markdown"};

El page_of(const GalleryState& s, std::string_view name, const kit::Kit& kit, std::vector<El>& overlays);

// The newest lines of what the handlers did.
El log_text(const GalleryState& s, const kit::Kit& kit) {
    std::string lines;
    const std::size_t from = s.log.size() > LOG_LINES ? s.log.size() - LOG_LINES : 0;
    for (std::size_t i = from; i < s.log.size(); ++i) {
        if (!lines.empty())
            lines.push_back('\n');
        lines += s.log[i];
    }
    return quarn::el::text(lines).key("log").font(kit.mono).color(kit.palette.text_muted).wrap();
}

// The gallery framed as an application's window: its pages in the sidebar, the chosen one in
// the main pane, with the application's settings and a peek of the gallery's own.
El shell_page(const GalleryState& s, const kit::Kit& kit, std::vector<El>& overlays) {
    SidebarSection pages;
    pages.key = "pages";
    pages.header.title = "Pages";
    pages.header.count = std::to_string(FRAMED.size());
    pages.header.disclosure = shell::sidebar::Disclosure::None;
    for (std::size_t i = 0; i < FRAMED.size(); ++i) {
        const std::string_view name = FRAMED[i];
        SidebarRow r{std::string(name)};
        r.icon = kit.icon_eye;
        r.selected = s.framed == name;
        r.modifiers.push_back([name](El e) {
            return std::move(e)
                .key("page-row-" + std::string(name))
                .on_click<GalleryState>([name](GalleryState& st, quarn::el_tx::Tx&) {
                    st.framed = std::string(name);
                    log(st, "framed " + std::string(name));
                });
        });
        // Down and Up select the next and the previous page; focus follows the selection.
        r.modifiers.push_back([i](El e) {
            return quarn::el::on_key<GalleryState>(
                std::move(e), [i](GalleryState& st, const quarn::keys::KeyEvent& event, quarn::el_tx::Tx&) {
                    const auto kind = event.key.kind();
                    if (kind != quarn::keys::KeyKind::Down && kind != quarn::keys::KeyKind::Up)
                        return false;
                    const std::size_t to = kind == quarn::keys::KeyKind::Down
                                               ? std::min(i + 1, FRAMED.size() - 1)
                                               : (i == 0 ? 0 : i - 1);
                    st.framed = std::string(FRAMED[to]);
                    return true;
                });
        });
        pages.rows.push_back(std::move(r).build(kit));
    }
    El main = quarn::el::col()
                  .key("framed")
                  .padding(24.0f)
                  .gap(16.0f)
                  .width(quarn::layout::Dimension::percent(1.0f))
                  .child(page_of(s, s.framed, kit, overlays))
                  .child(log_text(s, kit));

    shell::split::SplitView split = shell::split::SplitView(std::move(main)).window_settings();
    split.inset = s.shell_inset;
    shell::split::PeekConfig peek;
    peek.edge_delay = std::chrono::milliseconds(300);
    peek.toggle_delay = std::chrono::milliseconds(500);
    peek.hold_delay = std::chrono::milliseconds(300);
    peek.edge_width = 8;
    peek.hold_margin = 24;
    split.peek = peek;
    El shell = std::move(split)
                   .sidebar(&sidebar_pane, s.sidebar,
                            shell::sidebar::Sidebar{}.title("Pages").section(std::move(pages)).build(kit))
                   .toolbar(shell::toolbar::Toolbar{}.title(std::string(s.framed)))
                   .build(kit);
    // Ctrl+Shift+B (or Ctrl+S) from anywhere in the window.
    return quarn::el::on_key<GalleryState>(
        std::move(shell), [](GalleryState& st, const quarn::keys::KeyEvent& event, quarn::el_tx::Tx&) {
            if (!event.mods.command() || !shell::pane::is_sidebar_toggle(event))
                return false;
            st.sidebar.toggle();
            return true;
        });
}

// A sidebar with every kind of row: counts, a badge, a spinner, a warning dot, the selected
// row, two lines, a rename field, a lifted row and a collapsed section.
El sidebar_page(const GalleryState& s, const kit::Kit& kit) {
    const auto row = [&](std::string label) {
        SidebarRow r{std::move(label)};
        r.icon = kit.icon_eye;
        return r;
    };
    SidebarSection decks;
    decks.key = "decks";
    decks.header.title = "Decks";
    decks.header.count = "6";
    decks.header.on_toggle = logs("toggled Decks");
    SidebarRow spanish = row("Spanish");
    spanish.selected = true;
    spanish.badge = "12";
    SidebarRow rust = row("Rust");
    rust.status = RowStatus::of(RowStatus::Kind::Spinner);
    SidebarRow greek = row("Greek");
    greek.status = RowStatus::of(RowStatus::Kind::Warning);
    greek.on_close = logs("closed Greek");
    SidebarRow basics = row("Kestrin basics");
    basics.subtitle = "5 new · 2 due";
    basics.status = RowStatus::of(RowStatus::Kind::Dot);
    SidebarRow italian = row("Italian");
    italian.rename = shell::sidebar::RenameField{&s.rename, [](El e) { return e; }};
    SidebarRow french = row("French");
    french.depth = 1;
    std::vector<SidebarRow> rows;
    rows.push_back(std::move(spanish));
    rows.push_back(std::move(rust));
    rows.push_back(std::move(greek));
    rows.push_back(std::move(basics));
    rows.push_back(std::move(italian));
    rows.push_back(std::move(french));
    // Row 1 lifted on its way past row 2: row 2 makes room.
    for (std::uint64_t i = 0; i < rows.size(); ++i) {
        rows[i].drag = shell::sidebar::RowDrag{true, 1, 2, 14, 28, i};
        decks.rows.push_back(std::move(rows[i]).build(kit));
    }
    SidebarSection archive;
    archive.key = "archive";
    archive.header.title = "Archive";
    archive.header.count = "7";
    archive.header.disclosure = shell::sidebar::Disclosure::Collapsed;
    archive.header.on_toggle = logs("toggled Archive");
    archive.collapsed = true;
    archive.rows.push_back(row("Latin").build(kit));
    return quarn::el::col()
        .key("sidebar-frame")
        .width(260.0f)
        .height(560.0f)
        .fill(kit.palette.bg_deep)
        .radius(kit.radius_lg)
        .padding(0, 0, 8, 0)
        .child(shell::sidebar::Sidebar{}
                   .title("Decks")
                   .section(std::move(decks))
                   .section(std::move(archive))
                   .footer(row("Sync").build(kit))
                   .build(kit));
}

El page_of(const GalleryState& s, std::string_view name, const kit::Kit& kit, std::vector<El>& overlays) {
    if (name == "overlays")
        return overlays_page(s, kit, overlays);
    if (name == "fields")
        return fields_page(s, kit);
    if (name == "toggles")
        return toggles_page(s, kit);
    if (name == "rolling")
        return rolling_page(s, kit);
    if (name.starts_with("markdown"))
        return markdown_page(s, kit);
    if (name == "sidebar")
        return sidebar_page(s, kit);
    return buttons_page(kit);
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

GalleryState scene_state(std::string_view scene) {
    GalleryState s;
    if (scene == "dialog" || scene == "dialog-outside" || scene == "menus") {
        s.page = "overlays";
        s.popover_open = s.menu_open = s.legacy_menu_open = s.select_open = s.edge_popover_open = false;
        s.dialog_open = scene != "menus";
        s.dialog_dismiss_outside = scene == "dialog-outside";
    } else if (scene.starts_with("shell")) {
        s.page = "shell";
        s.sidebar.open = scene != "shell-closed" && scene != "shell-peek";
        s.sidebar.peek = scene == "shell-peek" ? quarn_kit::shell::pane::Peek::FloatingIn
                                               : quarn_kit::shell::pane::Peek::None;
        s.shell_inset = scene == "shell-inset";
    } else {
        s.page = std::string(scene);
    }
    return s;
}

std::vector<std::string_view> pages() {
    return {"buttons",       "fields",         "toggles",         "rolling", "overlays", "markdown",
            "markdown-code", "markdown-table", "markdown-stream", "sidebar", "shell"};
}

namespace {

// The floating parts go above the page, in the order their builders appended them.
El with_overlays(El content, std::vector<El> overlays) {
    if (overlays.empty())
        return content;
    return quarn::el::el()
        .key("gallery")
        .width(quarn::layout::Dimension::percent(1.0f))
        .height(quarn::layout::Dimension::percent(1.0f))
        .child(std::move(content))
        .children(std::move(overlays));
}

} // namespace

El view(const GalleryState& state, const kit::Kit& kit) {
    std::vector<El> overlays;
    // The shell is the window's root, as an application's is.
    if (state.page == "shell") {
        El shell = shell_page(state, kit, overlays);
        return with_overlays(std::move(shell), std::move(overlays));
    }
    El page = page_of(state, state.page, kit, overlays);
    El content = quarn::el::col()
                     .key("page-" + state.page)
                     .padding(24.0f)
                     .gap(16.0f)
                     .width(quarn::layout::Dimension::percent(1.0f))
                     .height(quarn::layout::Dimension::percent(1.0f))
                     .fill(kit.palette.bg_base)
                     .child(std::move(page))
                     .child(log_text(state, kit));
    return with_overlays(std::move(content), std::move(overlays));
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
    // Children an element shares through a body (a kept Markdown block's) come first, as the
    // runtime reads them.
    std::vector<const El*> children;
    if (const quarn::el::MemoBody* body = quarn::el::memo_body_of(e))
        for (const El& c : body->children)
            children.push_back(&c);
    for (const El& c : e.children_)
        children.push_back(&c);
    if (!children.empty()) {
        out += ", \"children\": [\n";
        for (std::size_t i = 0; i < children.size(); ++i) {
            write_tree(out, *children[i], depth + 1);
            out += i + 1 < children.size() ? ",\n" : "\n";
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
