#pragma once
// The program's menu items and where they go: the application menu, a named top-level menu
// or the Dock menu (a tray icon's menu here). The program adds its items to the registry of
// its shared handle before the loop starts; each window host installs the registry, syncs it
// into the menu bar whenever its generation moved, and detaches it when the host goes away.
// A pick travels from the bar to the registry, which queues it for the UI thread; there the
// host runs the item's action with the program's state.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <variant>
#include <vector>

#include "base/check.hpp"
#include "quarn/quarn/keys/logical.hpp"
#include "quarn/quarn/native_menu/error.hpp"
#include "quarn/quarn/native_menu/tree.hpp"
#include "quarn/quarn/shortcuts/parse.hpp"

namespace quarn::el_tx {
struct Tx;
}

namespace quarn::native_menu {

// The program's state as an action receives it; only the host that runs it knows the type.
class StateRef {
  public:
    template <class S>
    static StateRef of(S& s) {
        return StateRef(&s, &typeid(S));
    }
    template <class S>
    S& as() const {
        KESTRIN_ASSERT(*type_ == typeid(S), "a menu action run with another program's state");
        return *static_cast<S*>(state_);
    }

  private:
    StateRef(void* s, const std::type_info* t) : state_(s), type_(t) {}
    void* state_;
    const std::type_info* type_;
};

using Action = std::function<void(StateRef, el_tx::Tx&)>;

// An action over the program's own state type.
template <class S>
Action action(void (*f)(S&, el_tx::Tx&)) {
    return [f](StateRef s, el_tx::Tx& tx) { f(s.as<S>(), tx); };
}

struct Placement {
    struct AppMenu {};
    struct Menu {
        std::string title;
    };
    struct Dock {};
    std::variant<AppMenu, Menu, Dock> where = AppMenu{};

    static Placement app_menu() { return {}; }
    static Placement menu(std::string title) { return {Menu{std::move(title)}}; }
    static Placement dock() { return {Dock{}}; }
};

struct MenuItem {
    std::string id;
    std::string title;
    Placement placement;
    std::optional<shortcuts::parse::Shortcut> shortcut;
    bool window_first = false;
    bool enabled = true;
    bool checked = false;
    bool separator = false;
    Action action;

    static MenuItem separator_in(Placement p) {
        MenuItem m;
        m.placement = std::move(p);
        m.separator = true;
        return m;
    }
};

// The first problem of the list, as `Invalid`.
std::optional<MenuError> validate(const std::vector<MenuItem>& items);

// A pick waiting for the UI thread.
struct PostedPick {
    std::string id;
    std::uint64_t generation = 0;
};

class Registry {
  public:
    void add(MenuItem item);

    // The position of the enabled item an id (first) or a title (the only one) names.
    Expected<std::size_t> lookup(std::string_view key) const;
    std::uint64_t generation() const;
    bool installed() const;
    std::vector<MenuError> errors() const;
    // The items without their actions.
    std::vector<MenuItem> items() const;

    // Picks queued for the UI thread, in order; the waker runs after each one is queued.
    std::vector<PostedPick> take_picks();
    bool picks_pending() const;
    void set_waker(std::function<void()> waker);

  private:
    friend class Menus;
    friend bool run_pick(const std::weak_ptr<Registry>&, const PostedPick&, StateRef, el_tx::Tx&);
    Expected<std::size_t> lookup_locked(std::string_view key) const;
    void report(const MenuError& e);

    mutable std::mutex mutex_;
    std::vector<MenuItem> items_;
    std::vector<MenuError> errors_;
    std::uint64_t generation_ = 0;
    bool installed_ = false;
    bool headless_ = false;
    std::vector<PostedPick> picks_;
    std::function<void()> waker_;
};

// The callable every entry of one installation shares: a pick by id for its generation.
class PickHandler {
  public:
    PickHandler(std::weak_ptr<Registry> registry, std::uint64_t generation)
        : registry_(std::move(registry)), generation_(generation) {}
    void operator()(std::string_view id) const;
    std::uint64_t generation() const { return generation_; }

  private:
    std::weak_ptr<Registry> registry_;
    std::uint64_t generation_;
};

// One installation in the menu bar. At most one exists per process.
class Native {
  public:
    static Expected<std::unique_ptr<Native>> make();
    ~Native();
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    Expected<Done> set(const std::vector<MenuItem>& items, std::shared_ptr<const PickHandler> handler);
    // Removes everything this installation added; a created menu that something else filled
    // stays.
    void clear();

  private:
    Native() = default;
    struct Placed {
        std::shared_ptr<Menu> parent;
        std::shared_ptr<Entry> item;
    };
    std::vector<Placed> installed_;
    std::vector<Placed> created_;
};

// A window host's hold on the registry.
class Menus {
  public:
    static Menus install(const std::shared_ptr<Registry>& registry, bool headless);
    Menus(Menus&&) = default;
    Menus& operator=(Menus&&) = default;
    ~Menus();

    void sync();
    void detach();
    bool has_native() const { return native_ != nullptr; }

    // A pick by id or title; with `check`, a pick made for another generation is dropped.
    static Expected<Done> dispatch_pick(const std::shared_ptr<Registry>& registry, std::string_view key,
                                        bool check, std::uint64_t generation);

  private:
    Menus() = default;
    std::optional<std::uint64_t> applied_;
    std::unique_ptr<Native> native_;
    std::weak_ptr<Registry> shared_;
};

// Runs a posted pick on the UI thread: the item's action, when the registry is still
// installed at that generation and the item still answers to the id. Errors are dropped.
// True: the state may have changed.
bool run_pick(const std::weak_ptr<Registry>& registry, const PostedPick& pick, StateRef state, el_tx::Tx& tx);

// What choosing a program entry does: nothing when disabled; with `window_first`, the press
// (when there is one) goes through the focused window first.
void choose(const Target& target, const quarn::keys::KeyInput* press = nullptr);

} // namespace quarn::native_menu
