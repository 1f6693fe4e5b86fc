// A key equivalent the menu bar matched, typed into a window: the menu's part waits for the
// press's frame and is carried out only when no handler took the press; a held key runs an
// item again with every repeat but never closes or minimises the window again.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/quarn/el/key_handlers.hpp"
#include "quarn/quarn/host/runtime_adapter.hpp"
#include "quarn/quarn/keys/x11_keys.hpp"
#include "quarn/quarn/native_menu/registry.hpp"
#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"

namespace quarn::host {
struct Keyed {
    bool takes = false; // the focused element takes every key
};
} // namespace quarn::host

template class quarn::runtime::Runtime<quarn::host::Keyed>;

namespace quarn::host {
namespace {

namespace nm = native_menu;

// SDL's scancodes.
constexpr std::uint16_t SC_K = 14, SC_M = 16, SC_W = 26;

class MenuKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        nm::reset_bar();
        registry = std::make_shared<nm::Registry>();
        nm::MenuItem search;
        search.id = "search";
        search.title = "Search";
        search.placement = nm::Placement::menu("Tools");
        search.shortcut = *shortcuts::parse::Shortcut::from_str("cmd+k");
        search.window_first = true;
        registry->add(std::move(search));
    }
    void TearDown() override {
        host.reset();
        rt.reset();
        nm::reset_bar();
    }
    void make(bool takes) {
        rt = runtime::Runtime<Keyed>::make(
            Keyed{takes},
            [](const Keyed&, runtime::cx::Cx&) {
                return el::on_key<Keyed>(el::el().key("field").width(50).height(20).focusable(true),
                                         [](Keyed& s, const keys::KeyEvent&, el_tx::Tx&) { return s.takes; });
            },
            200, 100, 1.0f);
        host = std::make_unique<RuntimeAdapter<Keyed>>(*rt, Hooks<Keyed>{});
        host->attach_menus(
            registry, [] {}, true);
        rt->frame(0);
        runtime::focus::set_focus(rt->core(), std::string(rt->core().nodes.back().path.view()), true);
        rt->frame(0);
    }
    // Ctrl and a letter, as the X11 backend reads the press.
    bool press(std::uint16_t scancode, std::string_view letter, bool repeat) {
        keys::X11Key k;
        k.keysym = keys::LogicalKey::character(letter);
        k.unmodified = keys::LogicalKey::character(letter);
        k.scancode = scancode;
        k.pressed = true;
        k.repeat = repeat;
        k.ctrl = true;
        return host->key(keys::neutral_key(std::move(k)));
    }
    // What the menu's part did since the last look.
    std::string outcome() {
        std::string out;
        if (!registry->take_picks().empty())
            out += "pick ";
        if (host->take_request() == host::RuntimeRequest::Close)
            out += "close ";
        if (host->take_minimise())
            out += "minimise ";
        return out.empty() ? "nothing" : out.substr(0, out.size() - 1);
    }

    std::shared_ptr<nm::Registry> registry;
    std::unique_ptr<runtime::Runtime<Keyed>> rt;
    std::unique_ptr<RuntimeAdapter<Keyed>> host;
};

TEST_F(MenuKeys, TheMenusPartWaitsForThePressAndRunsOnlyWhenNoHandlerTookIt) {
    struct Case {
        std::string_view name;
        std::uint16_t scancode;
        std::string_view letter;
        bool takes;
        std::vector<std::string> outcomes; // the press, then two repeats
    };
    const Case cases[] = {
        {"an item's key: once per press and per repeat", SC_K, "k", false, {"pick", "pick", "pick"}},
        {"an item's key a handler takes", SC_K, "k", true, {"nothing", "nothing", "nothing"}},
        {"Close: once, not on repeat", SC_W, "w", false, {"close", "nothing", "nothing"}},
        {"Close's key a handler takes", SC_W, "w", true, {"nothing", "nothing", "nothing"}},
        {"Minimize: once, not on repeat", SC_M, "m", false, {"minimise", "nothing", "nothing"}},
    };
    for (const Case& c : cases) {
        make(c.takes);
        std::vector<std::string> got;
        for (const bool repeat : {false, true, true}) {
            EXPECT_TRUE(press(c.scancode, c.letter, repeat)) << c.name;
            EXPECT_EQ(outcome(), "nothing") << c.name << ": nothing before the press's frame";
            rt->frame(0);
            got.push_back(outcome());
        }
        EXPECT_EQ(got, c.outcomes) << c.name;
        EXPECT_FALSE(nm::pending_key()) << c.name;
    }
}

} // namespace
} // namespace quarn::host
