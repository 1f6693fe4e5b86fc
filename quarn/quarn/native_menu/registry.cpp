/*
 * Menu items live in a `Registry` behind a mutex, and `Menus::sync` copies them to the native bar
 * whenever the generation has moved on. A choice travels back the other way: an entry's target
 * calls its `PickHandler`, `dispatch_pick` queues the item's id with the generation and wakes the
 * app, and `run_pick` later looks the item up again and runs its action. The generation ties the
 * two ways together, so a pick made on an older set of items does nothing. `Native` puts the
 * entries into the bar and remembers them, so that it can take them out again.
 */
#include "quarn/quarn/native_menu/registry.hpp"

#include <cstdio>
#include <utility>

#include "base/trim.hpp"
#include "quarn/quarn/native_menu/rows.hpp"
#include "quarn/quarn/native_menu/standard.hpp"
#include "quarn/quarn/shortcuts/keys.hpp"

namespace quarn::native_menu {

namespace {

void print(const MenuError& e) { std::fprintf(stderr, "quarn: %s\n", e.message().c_str()); }

} // namespace

// Returns the first problem only. Separators are checked for their menu's title but need no id or
// title of their own. Blank means empty after trimming, but ids are compared as written, so "a"
// and " a" are two ids.
std::optional<MenuError> validate(const std::vector<MenuItem>& items) {
    std::vector<std::string_view> seen;
    for (const MenuItem& m : items) {
        if (const auto* menu = std::get_if<Placement::Menu>(&m.placement.where);
            menu && base::trim_ascii_space(menu->title).empty())
            return MenuError::invalid("empty menu title");
        if (m.separator)
            continue;
        if (base::trim_ascii_space(m.id).empty() || base::trim_ascii_space(m.title).empty())
            return MenuError::invalid("empty id or title");
        for (std::string_view s : seen)
            if (s == m.id)
                return MenuError::invalid("duplicate id " + m.id);
        seen.push_back(m.id);
    }
    return std::nullopt;
}

void Registry::add(MenuItem item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    // Makes the next `sync` rebuild the menu, and makes picks from the present one stale.
    ++generation_;
}

Expected<std::size_t> Registry::lookup(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return lookup_locked(key);
}

// The caller must hold `mutex_`. An id wins over a title: for "Open", an item with that id is
// taken even if others have it as their title. Titles are tried only when no id fits, and must
// then be unique.
Expected<std::size_t> Registry::lookup_locked(std::string_view key) const {
    if (!installed_)
        return MenuError::of(MenuError::Kind::NotRunning);
    std::optional<std::size_t> match;
    for (std::size_t i = 0; i < items_.size() && !match; ++i)
        if (!items_[i].separator && items_[i].id == key)
            match = i;
    if (!match) {
        std::size_t count = 0;
        // `count++ == 0` keeps the first match while the loop goes on counting, so that two items
        // with one title are reported as ambiguous.
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (!items_[i].separator && items_[i].title == key && count++ == 0)
                match = i;
        if (count == 0)
            return MenuError::unknown_item(std::string(key));
        if (count > 1)
            return MenuError::ambiguous_title(std::string(key));
    }
    // Checked last, so a disabled item still makes its title ambiguous.
    if (!items_[*match].enabled)
        return MenuError::disabled(std::string(key));
    return *match;
}

std::uint64_t Registry::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

bool Registry::installed() const {
    std::lock_guard lock(mutex_);
    return installed_;
}

std::vector<MenuError> Registry::errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

std::vector<MenuItem> Registry::items() const {
    std::lock_guard lock(mutex_);
    std::vector<MenuItem> out;
    out.reserve(items_.size());
    for (const MenuItem& m : items_) {
        MenuItem copy = m;
        // Actions stay in the registry; `run_pick` is what fetches them.
        copy.action = nullptr;
        out.push_back(std::move(copy));
    }
    return out;
}

std::vector<PostedPick> Registry::take_picks() {
    std::lock_guard lock(mutex_);
    // Empties the queue under the lock, so each pick is handed out once.
    return std::exchange(picks_, {});
}

bool Registry::picks_pending() const {
    std::lock_guard lock(mutex_);
    return !picks_.empty();
}

void Registry::set_waker(std::function<void()> waker) {
    std::lock_guard lock(mutex_);
    waker_ = std::move(waker);
}

void Registry::report(const MenuError& e) {
    // Printed before the lock is taken, so a slow stderr doesn't hold up other threads.
    print(e);
    std::lock_guard lock(mutex_);
    errors_.push_back(e);
}

void PickHandler::operator()(std::string_view id) const {
    // The handler doesn't keep the registry alive: an entry chosen after the registry is gone does
    // nothing.
    std::shared_ptr<Registry> r = registry_.lock();
    if (!r)
        return;
    if (Expected<Done> done = Menus::dispatch_pick(r, id, true, generation_); !done)
        print(done.error());
}

// ---- Native ----

Expected<std::unique_ptr<Native>> Native::make() {
    if (!on_main_thread())
        return MenuError::native("menus require the main thread");
    Bar& b = bar();
    // One `Native` at a time may fill the bar; its destructor gives the claim back.
    if (b.owned)
        return MenuError::of(MenuError::Kind::Owned);
    b.owned = true;
    return std::unique_ptr<Native>(new Native());
}

Native::~Native() {
    // The entries have to leave the bar before another owner can claim it.
    clear();
    bar().owned = false;
}

namespace {

std::shared_ptr<Entry> make_item(const MenuItem& m, const std::shared_ptr<const PickHandler>& handler) {
    if (m.separator)
        return Entry::separator_item();
    auto e = Entry::item(m.title, Role::Program);
    e->target = std::make_shared<Target>(Target{m.id, handler, m.enabled, m.window_first});
    e->enabled = m.enabled;
    e->checked = m.checked;
    shortcuts::keys::set_key_equivalent(*e, m.shortcut);
    return e;
}

} // namespace

Expected<Done> Native::set(const std::vector<MenuItem>& items, std::shared_ptr<const PickHandler> handler) {
    // The tray serves the Dock items: there is no delegate hook that could refuse them.
    const std::vector<std::shared_ptr<Entry>> made =
        make_items(std::span(items), [&](const MenuItem& m) { return make_item(m, handler); });
    // The old entries go only after the new ones are made, and before any parent is looked up,
    // since clearing can remove menus and drops the Dock menu.
    clear();
    Bar& b = bar();
    // Counts up so that app menu items keep their order ahead of what is already there: the first
    // goes to position 0, the second to 1. Inserting each at 0 would reverse them.
    std::size_t app_index = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::shared_ptr<Menu> parent;
        if (std::holds_alternative<Placement::Dock>(items[i].placement.where)) {
            if (!b.dock)
                b.dock = Menu::titled("Dock");
            parent = b.dock;
            parent->append(made[i]);
            installed_.push_back({parent, made[i]});
            continue;
        }
        Menu& main = main_menu();
        // The first entry of the main menu serves as the app menu, so an empty bar gets one before
        // any titled menu is added; otherwise "File" could take its place.
        if (main.items.empty()) {
            auto top = Entry::item("Application");
            top->submenu = Menu::titled("Application");
            main.append(top);
            created_.push_back({b.main, top});
        }
        if (std::holds_alternative<Placement::AppMenu>(items[i].placement.where)) {
            std::shared_ptr<Entry> first = main.items.front();
            if (!first->submenu) {
                auto top = Entry::item("Application");
                top->submenu = Menu::titled("Application");
                main.insert(0, top);
                created_.push_back({b.main, top});
                first = top;
            }
            parent = first->submenu;
            parent->insert(app_index++, made[i]);
        } else {
            const std::string& title = std::get<Placement::Menu>(items[i].placement.where).title;
            std::shared_ptr<Entry> top = main.top_level(title);
            // A menu that is already there is shared and not noted in `created_`, so `clear` won't
            // remove it.
            if (!top) {
                top = add_menu(main, title).first;
                created_.push_back({b.main, top});
            }
            parent = top->submenu;
            parent->append(made[i]);
        }
        installed_.push_back({parent, made[i]});
    }
    refresh_key_equivalents();
    return Done{};
}

void Native::clear() {
    for (const Placed& p : installed_) {
        // Without its target, an entry that something else still holds can no longer start a pick.
        p.item->target.reset();
        p.parent->remove(*p.item);
    }
    // Runs after the items are out, so an empty submenu means nobody else added to it. A created
    // menu that has gained other entries stays.
    for (const Placed& p : created_)
        if (p.item->submenu->items.empty())
            p.parent->remove(*p.item);
    installed_.clear();
    created_.clear();
    bar().dock.reset();
    refresh_key_equivalents();
}

// ---- Menus ----

Menus Menus::install(const std::shared_ptr<Registry>& registry, bool headless) {
    {
        std::lock_guard lock(registry->mutex_);
        registry->installed_ = true;
        registry->headless_ = headless;
        if (auto bad = validate(registry->items_)) {
            registry->items_.clear();
            // Stored directly because `report` takes the mutex that is held here.
            registry->errors_.push_back(*bad);
        }
    }
    Menus m;
    m.shared_ = registry;
    m.sync();
    return m;
}

Menus::~Menus() {
    // Detaching first makes late picks fail with `NotRunning` while the entries are being removed.
    detach();
    native_.reset();
}

void Menus::sync() {
    std::shared_ptr<Registry> r = shared_.lock();
    if (!r)
        return;
    std::vector<MenuItem> items;
    std::uint64_t generation = 0;
    bool headless = false;
    {
        std::lock_guard lock(r->mutex_);
        if (applied_ == r->generation_)
            return;
        generation = r->generation_;
        headless = r->headless_;
        items.reserve(r->items_.size());
        for (const MenuItem& m : r->items_) {
            MenuItem copy = m;
            copy.action = nullptr;
            items.push_back(std::move(copy));
        }
    }
    // Set before anything can fail, so a bad set or a bar owned by another is reported once and
    // not at every sync; the next try comes after the next `add`.
    applied_ = generation;
    if (auto bad = validate(items)) {
        r->report(*bad);
        return;
    }
    if (headless)
        return;
    if (items.empty()) {
        // With nothing to show, the claim on the bar is given up too.
        native_.reset();
        return;
    }
    if (!native_) {
        Expected<std::unique_ptr<Native>> made = Native::make();
        if (!made) {
            r->report(made.error());
            return;
        }
        native_ = made.take();
    }
    // Made anew for each set, since it carries the generation its entries belong to.
    auto handler = std::make_shared<const PickHandler>(r, generation);
    if (Expected<Done> done = native_->set(items, std::move(handler)); !done)
        r->report(done.error());
}

void Menus::detach() {
    std::shared_ptr<Registry> r = shared_.lock();
    if (!r)
        return;
    std::lock_guard lock(r->mutex_);
    r->installed_ = false;
    r->items_.clear();
}

// `key` may be an id or a title, but the id is what gets queued. Without `check`, the generation
// passed in is ignored and the pick is queued under the current one.
Expected<Done> Menus::dispatch_pick(const std::shared_ptr<Registry>& r, std::string_view key, bool check,
                                    std::uint64_t generation) {
    std::function<void()> waker;
    {
        std::lock_guard lock(r->mutex_);
        // A pick made on an older menu belongs to items that may no longer be there.
        if (check && generation != r->generation_)
            return Done{};
        Expected<std::size_t> found = r->lookup_locked(key);
        if (!found)
            return found.error();
        r->picks_.push_back({r->items_[*found].id, r->generation_});
        waker = r->waker_;
    }
    // Called without the lock, on a copy, so the waker may itself use the registry.
    if (waker)
        waker();
    return Done{};
}

bool run_pick(const std::weak_ptr<Registry>& registry, const PostedPick& pick, StateRef state,
              el_tx::Tx& tx) {
    Action action;
    if (std::shared_ptr<Registry> r = registry.lock()) {
        std::lock_guard lock(r->mutex_);
        // Looked up again because items can change, be disabled or go between the pick and this
        // call; in that case no action runs.
        if (r->installed_ && r->generation_ == pick.generation)
            if (Expected<std::size_t> found = r->lookup_locked(pick.id))
                action = r->items_[*found].action;
    }
    // Outside the lock: the action may add items or pick again.
    if (action)
        action(state, tx);
    return true;
}

void choose(const Target& target, const quarn::keys::KeyInput* press) {
    if (!target.enabled || !target.handler)
        return;
    // Holds its own copies of the handler and the id, so it can run after `target` is gone.
    auto pick = std::make_shared<const std::function<void()>>(
        [handler = target.handler, id = target.id] { (*handler)(id); });
    // When the window takes the pick, it must not run here as well.
    if (target.window_first && route_key_equivalent(pick, press))
        return;
    (*pick)();
}

} // namespace quarn::native_menu
