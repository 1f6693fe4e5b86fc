/*
 * Builds the process's menu bar and turns a chosen standard item into a key press for the focused
 * window. The menu half makes the main menu, adds the rows of ACTIONS and settles which entry
 * keeps a shared shortcut. The key half works around a synchronous call to the window's send: a
 * record is parked, the press is sent, key handling may collect the record through take_unhandled,
 * and whatever is left is dropped or run. The bar is reached on the main thread only, and the
 * parked record is thread-local.
 */
#include "quarn/quarn/native_menu/standard.hpp"

#include <errno.h>

#include <thread>

#include "base/check.hpp"
#include "base/utf8.hpp"
#include "quarn/quarn/shortcuts/keys.hpp"
#include "quarn/quarn/shortcuts/parse.hpp"

namespace quarn::native_menu {

namespace keys = shortcuts::keys;
using quarn::keys::KeyInput;
using quarn::keys::LogicalKey;

namespace {

// Static initialisation runs on the thread that starts the process.
const std::thread::id MAIN_THREAD = std::this_thread::get_id();

Bar& the_bar() {
    static Bar b;
    return b;
}

// One slot, not a queue: parking replaces what it held, and each sender empties it once its press
// has gone through the window.
thread_local std::optional<PendingKey> t_pending;

std::string utf8_of(char32_t c) {
    std::string s;
    base::utf8::append(s, c);
    return s;
}

std::shared_ptr<Entry> app_item(std::string title, Role role, std::string_view key = {},
                                std::uint32_t mask = 0) {
    auto e = Entry::item(std::move(title), role);
    e->set_key_equivalent(key);
    e->set_key_equivalent_modifier_mask(mask);
    return e;
}

} // namespace

// The result can index ACTIONS directly, because each row number there equals its position;
// perform_action and refresh_key_equivalents rely on that too, so a reordered table needs
// renumbered rows.
std::optional<std::uint8_t> action_for_selector(std::string_view selector) {
    for (const StandardAction& a : ACTIONS)
        if (a.selector == selector)
            return a.row;
    return std::nullopt;
}

bool on_main_thread() { return std::this_thread::get_id() == MAIN_THREAD; }

Bar& bar() {
    KESTRIN_ASSERT(on_main_thread(), "the menu bar is used off the main thread");
    return the_bar();
}

// Clears the installed and checked flags along with the menus, so install makes its first-call
// decision again. The name given to set_app_name stays.
void reset_bar() { bar() = Bar{}; }

namespace {

std::string& given_name() {
    static std::string name;
    return name;
}

} // namespace

// An empty given name counts as none, so setting an empty string brings back the executable's
// name.
std::string app_name() {
    if (!given_name().empty())
        return given_name();
    return program_invocation_short_name ? program_invocation_short_name : "Quarn";
}

void set_app_name(std::string name) { given_name() = std::move(name); }

// The parked menu and the first item's submenu are the same object, so filling the parked one
// later fills what the bar already shows.
void empty_root() {
    Bar& b = bar();
    auto app = Menu::titled(app_name());
    auto root = Menu::titled("Main");
    auto item = Entry::item(app_name());
    item->submenu = app;
    root->append(item);
    b.main = root;
    b.parked_app = app;
}

// Appends without looking for earlier entries, so a second call on one menu would double them;
// callers take the menu out of parked_app first. About in front and Quit at the end is the shape
// is_default looks for.
void fill_app_menu(Menu& app) {
    const std::string name = app_name();
    app.append(app_item("About " + name, Role::About));
    app.append(Entry::separator_item());
    auto services = app_item("Services", Role::Services);
    services->submenu = Menu::titled("Services");
    app.append(services);
    app.append(app_item("Hide " + name, Role::Hide, "h", keys::MASK_COMMAND));
    app.append(app_item("Hide Others", Role::HideOthers, "h", keys::MASK_COMMAND | keys::MASK_OPTION));
    app.append(app_item("Show All", Role::ShowAll));
    app.append(Entry::separator_item());
    app.append(app_item("Quit " + name, Role::Quit, "q", keys::MASK_COMMAND));
}

// An existing main menu comes back as it is, even when its application menu is still parked, as
// after add_items made the root; ensure fills it in that case.
Menu& main_menu() {
    Bar& b = bar();
    if (b.main)
        return *b.main;
    empty_root();
    std::shared_ptr<Menu> app = std::exchange(b.parked_app, nullptr);
    KESTRIN_ASSERT(app != nullptr, "empty_root leaves its app menu");
    fill_app_menu(*app);
    return *b.main;
}

void ensure() {
    main_menu();
    if (auto app = std::exchange(bar().parked_app, nullptr))
        fill_app_menu(*app);
}

// Entries between the first and the last aren't compared, so a change there still counts as the
// default.
bool is_default(const Menu* main) {
    if (!main || main->items.size() != 1)
        return false;
    const auto& sub = main->items[0]->submenu;
    return sub && !sub->items.empty() && sub->items.front()->role == Role::About &&
           sub->items.back()->role == Role::Quit;
}

// Only a strictly higher rank stops the search, so menus of equal rank keep the order they were
// added in. With application, File, Edit, Window, a new "View" (3) passes File (1) and Edit (2)
// and stops at Window (4), giving index 3. The title at index 0 is never ranked, since it is the
// program's name.
std::size_t insert_index(std::string_view title, const std::vector<std::string_view>& titles) {
    const auto rank = [](std::string_view t) {
        return t == "File" ? 1 : t == "Edit" ? 2 : t == "Window" ? 4 : t == "Help" ? 5 : 3;
    };
    if (titles.size() < 2)
        return titles.size();
    for (std::size_t j = 1; j < titles.size(); ++j)
        if (rank(titles[j]) > rank(title))
            return j;
    return titles.size();
}

std::pair<std::shared_ptr<Entry>, std::shared_ptr<Menu>> add_menu(Menu& main, std::string title) {
    auto menu = Menu::titled(title);
    auto item = Entry::item(std::move(title));
    item->submenu = menu;
    std::vector<std::string_view> titles;
    titles.reserve(main.items.size());
    for (const auto& e : main.items)
        titles.push_back(e->title);
    // Reads the title back from the item because the parameter has been moved from by now.
    main.insert(insert_index(item->title, titles), item);
    return {item, menu};
}

// An unforced call needs the main menu made beforehand: with none, is_default answers false and
// the single unforced try is used up. After that only force gets the items in.
void install(bool force) {
    if (!on_main_thread())
        return;
    Bar& b = bar();
    if (b.installed)
        return;
    if (!b.checked) {
        b.checked = true;
        if (!force && !is_default(b.main.get()))
            return;
    } else if (!force) {
        return;
    }
    b.installed = true;
    add_items();
}

void add_items() {
    Bar& b = bar();
    if (!b.main)
        empty_root();
    Menu& main = *b.main;
    for (const StandardAction& a : ACTIONS) {
        std::shared_ptr<Entry> top = main.top_level(a.menu);
        if (!top)
            top = add_menu(main, std::string(a.menu)).first;
        Menu& sub = *top->submenu;
        bool present = false;
        // Matching on role and row rather than title lets a repeated run add only the missing
        // items.
        for (const auto& e : sub.items)
            present = present || (e->role == Role::Standard && e->row == a.row);
        if (present)
            continue;
        // No separator opens a menu. A fresh Edit menu gets Undo, Redo, a separator, then Cut,
        // Copy, Paste and Select All.
        if (a.separator_before && !sub.items.empty())
            sub.append(Entry::separator_item());
        auto item = Entry::item(std::string(a.item), Role::Standard);
        // The tag and row are how refresh_key_equivalents finds this item again and knows which
        // key to restore.
        item->row = a.row;
        item->tag = STANDARD_TAG;
        item->set_key_equivalent(utf8_of(a.key));
        item->set_key_equivalent_modifier_mask(keys::MASK_COMMAND | (a.shift ? keys::MASK_SHIFT : 0));
        sub.append(item);
    }
    refresh_key_equivalents();
}

// Collects the chords of the other entries first, then decides each standard item afresh, so a
// shortcut given up earlier returns once the clashing entry is gone.
void refresh_key_equivalents() {
    Bar& b = bar();
    if (!b.main)
        return;
    struct Combo {
        char32_t key;
        quarn::keys::Modifiers mods;
    };
    std::vector<Combo> taken;
    walk(*b.main, [&](const Menu&, Entry& e) {
        if (e.tag != STANDARD_TAG && !e.separator && e.chord_key() != 0)
            taken.push_back({e.chord_key(), e.chord_mods()});
    });
    for (const auto& top : b.main->items) {
        if (!top->submenu)
            continue;
        for (const auto& e : top->submenu->items) {
            if (e->tag != STANDARD_TAG || e->role != Role::Standard)
                continue;
            const StandardAction& a = ACTIONS[e->row];
            // Modifiers must match exactly: another entry on Command+Shift+Z takes the key from
            // Redo and leaves Undo its Command+Z.
            const quarn::keys::Modifiers want = quarn::keys::Modifiers(quarn::keys::Modifier::Command)
                                                    .with(quarn::keys::Modifier::Shift, a.shift);
            bool clash = false;
            for (const Combo& c : taken)
                clash = clash || (c.key == a.key && c.mods == want);
            // Only the key is cleared; the modifier mask stays, so putting the key back is enough
            // to restore the shortcut.
            e->set_key_equivalent(clash ? std::string() : utf8_of(a.key));
        }
    }
}

void park_pick(std::shared_ptr<const std::function<void()>> pick) {
    t_pending = PendingKey{std::nullopt, PendingKey::Kind::Pick, std::move(pick)};
}

void park_standard_action(char32_t character, std::optional<PendingKey::Kind> action, bool allowed) {
    // Only close and minimise have something for the window to carry out afterwards.
    if (allowed && (action == PendingKey::Kind::Close || action == PendingKey::Kind::Minimise))
        t_pending = PendingKey{character, *action, nullptr};
    else
        t_pending.reset();
}

std::optional<PendingKey> take_unhandled(const quarn::keys::KeyEvent* press) {
    if (!press)
        return std::nullopt;
    // The slot is emptied before the press is compared, so a close or minimise that doesn't match
    // is dropped, not kept for the next press.
    std::optional<PendingKey> record = std::exchange(t_pending, std::nullopt);
    if (!record || record->kind == PendingKey::Kind::Pick)
        return record;
    // A key of another kind becomes 0 and matches nothing. Capitals are folded, W (87) to w (119),
    // and Shift isn't checked.
    char32_t c = press->key.kind() == quarn::keys::KeyKind::Command ? press->key.command_char() : 0;
    if (c >= U'A' && c <= U'Z')
        c += 32;
    if (c != 0 && record->character == c && !press->mods.alt() && !press->mods.control())
        return record;
    return std::nullopt;
}

const std::optional<PendingKey>& pending_key() { return t_pending; }

namespace {

// The typed press is the row's own shortcut: its key, Shift as the row has it, Command and
// neither Control nor Alt.
bool own_shortcut(const StandardAction& a, const KeyInput* current) {
    if (!current || !current->pressed || current->unmodified.kind() != LogicalKey::Kind::Character)
        return false;
    // Case is folded here, so Undo and Redo, both on z, are told apart by the Shift comparison
    // below.
    std::string_view t = current->unmodified.text();
    std::size_t pos = 0;
    char32_t c = t.empty() ? 0 : base::utf8::next(t, pos);
    if (c >= U'A' && c <= U'Z')
        c += 32;
    const auto& m = current->modifiers;
    return c == a.key && m.shift() == a.shift && m.command() && !m.control() && !m.alt();
}

// For Redo the logical key is "Z" while the unmodified one stays "z", as a typed Shift press would
// read.
KeyInput synthesised(const StandardAction& a, bool pressed) {
    KeyInput k;
    char32_t shown = a.key;
    if (a.shift && shown >= U'a' && shown <= U'z')
        shown -= 32;
    k.logical = LogicalKey::character(utf8_of(shown));
    k.unmodified = LogicalKey::character(utf8_of(a.key));
    k.code = a.code;
    k.pressed = pressed;
    // The pointer chose the item: no key is held once the press is over.
    if (pressed)
        k.modifiers = (quarn::keys::Modifier::Command | quarn::keys::Modifier::Logo)
                          .with(quarn::keys::Modifier::Shift, a.shift);
    return k;
}

} // namespace

void perform_action(std::uint8_t row, const KeyInput* current) {
    KESTRIN_ASSERT(row < ACTIONS.size(), "a standard action row out of range");
    const StandardAction& a = ACTIONS[row];
    KeyWindow* w = bar().key_window;
    bool allowed = false;
    // Rows other than close and minimise stay disallowed, which makes the parking call below empty
    // the slot. A panel still receives the press, but with no record.
    if (w && !w->panel)
        allowed = row == ROW_CLOSE ? w->can_close : row == ROW_MINIMISE ? w->can_minimise : false;
    using Kind = PendingKey::Kind;
    const std::optional<Kind> action = row == ROW_CLOSE      ? std::optional{Kind::Close}
                                       : row == ROW_MINIMISE ? std::optional{Kind::Minimise}
                                                             : std::nullopt;
    park_standard_action(a.key, action, allowed);
    if (w && w->send) {
        if (own_shortcut(a, current)) {
            w->send(*current);
        } else {
            w->send(synthesised(a, true));
            w->send(synthesised(a, false));
        }
    }
    // A record nobody took must not outlive this press, or a later matching one could close or
    // minimise the window.
    t_pending.reset();
}

bool route_key_equivalent(std::shared_ptr<const std::function<void()>> pick, const KeyInput* current) {
    // Every refusal comes before parking, so a declined call leaves the slot untouched and the
    // pick unrun.
    if (!on_main_thread() || !current || !current->pressed)
        return false;
    KeyWindow* w = bar().key_window;
    if (!w || w->panel || !w->send)
        return false;
    park_pick(pick);
    w->send(*current);
    // Emptied before the pick runs, so the pick starts with a free slot. If key handling already
    // took the record, nothing runs here, yet the result is still true because the press was
    // delivered.
    std::optional<PendingKey> left = std::exchange(t_pending, std::nullopt);
    if (left && left->pick)
        (*left->pick)();
    return true;
}

} // namespace quarn::native_menu
