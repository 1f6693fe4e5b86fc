#include "quarn/quarn/runtime/frame/popups.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/quarn/runtime/frame/finish.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"
#include "quarn/quarn/runtime/hit/layout_read.hpp"

namespace quarn::runtime {

// What a program's pop-up menu handler heard (outside the anonymous namespace: the runtime is
// instantiated for it like for a program's state).
struct PopupPicks {
    std::vector<std::string> heard;
};

template class Runtime<PopupPicks>;

namespace {

using popup_menu::PopupMenu;
using Item = PopupMenu::Item;

PopupMenu edit_menu() {
    PopupMenu menu;
    menu.item("copy", "Copy");
    Item off = Item::make("off", "Off");
    off.enabled = false;
    menu.item(std::move(off));
    menu.item(Item::submenu_of("More", {Item::make("again", "Again")}));
    return menu;
}

// Queues the menu as a handler does; its pick copies, or asks for another menu.
void queue_menu(RuntimeCore& c, std::vector<std::string>& host) {
    el_tx::Tx tx;
    tx.popup_menu_for<PopupPicks>(edit_menu(), popup_menu::PopupAnchor::at(5, 5),
                                  [](PopupPicks& s, std::optional<std::string_view> id, el_tx::Tx& tx) {
                                      s.heard.push_back(id ? std::string(*id) : "none");
                                      if (id == "copy")
                                          tx.copy("copied");
                                      if (id == "again")
                                          tx.popup_menu(edit_menu(), "next");
                                  });
    tx.popup_menus.front()->completion = [&host](std::optional<std::string_view> id) {
        host.push_back(id ? std::string(*id) : "none");
    };
    c.popups.push_back(std::move(tx.popup_menus.front()));
}

TEST(PopupFinish, ThePickRunsWithTheStateAndItsRequestsApply) {
    auto rt = Runtime<PopupPicks>::make(
        PopupPicks{}, [](const PopupPicks&, cx::Cx&) { return el::El{}; }, 400, 300, 1);
    RuntimeCore& c = rt->core();
    std::vector<std::string> host;
    EXPECT_EQ(finish_popup_menu(c, "copy"), "no pop-up menu is open");

    queue_menu(c, host);
    struct Refusal {
        const char* id;
        const char* error;
    };
    for (const Refusal& r : {Refusal{"nope", "the pop-up menu has no item nope"},
                             Refusal{"off", "pop-up menu item off is disabled"},
                             Refusal{"More", "the pop-up menu has no item More"}}) {
        EXPECT_EQ(finish_popup_menu(c, r.id), r.error) << r.id;
        EXPECT_EQ(c.popups.size(), 1u) << r.id << ": a refused pick leaves the menu queued";
    }
    EXPECT_TRUE(rt->state().heard.empty());

    EXPECT_EQ(finish_popup_menu(c, "copy"), std::nullopt);
    EXPECT_TRUE(c.popups.empty());
    ASSERT_TRUE(c.records.clipboard);
    EXPECT_EQ(c.records.clipboard->text.view(), "copied") << "the pick's copy is applied";

    queue_menu(c, host);
    c.log_events = true;
    EXPECT_EQ(finish_popup_menu(c, std::nullopt), std::nullopt);
    EXPECT_EQ(c.event_log, event_log::EventLog{"popup-menu:cancel"});
    queue_menu(c, host);
    EXPECT_EQ(finish_popup_menu(c, "again"), std::nullopt);
    ASSERT_EQ(c.popups.size(), 1u) << "a pick may ask for the next menu";
    EXPECT_EQ(c.popups.front()->anchor.key, "next");

    EXPECT_EQ(rt->state().heard, (std::vector<std::string>{"copy", "none", "again"}));
    EXPECT_EQ(host, rt->state().heard) << "the host's completion hears each end too";
}

// Two elements keyed "a": under "list" at y 0, under "other" at y 50.
el::El anchors(const PopupPicks&, cx::Cx&) {
    auto a = [](float w) { return el::el().key("a").width(w).height(20); };
    return el::col()
        .key("root")
        .width(400)
        .height(300)
        .child(el::col().key("list").height(50).child(a(100)))
        .child(el::col().key("other").height(50).child(a(200)));
}

TEST(PopupAnchors, KeysNameElementsByKeyOrPathAndPointsStandForThemselves) {
    auto rt = Runtime<PopupPicks>::make(PopupPicks{}, anchors, 400, 300, 1);
    RuntimeCore& c = rt->core();
    rt->frame(0);
    struct Case {
        const char* name;
        popup_menu::PopupAnchor anchor;
        std::string want; // "x,y width" of the show, or the error
    };
    const Case cases[] = {
        {"a point", popup_menu::PopupAnchor::at(10, 20), "10,20 0"},
        {"a key alone: its first element", popup_menu::PopupAnchor::from("a"), "0,20 100"},
        {"a path's end", popup_menu::PopupAnchor::from("other/a"), "0,70 200"},
        {"a whole path", popup_menu::PopupAnchor::from("root/other/a"), "0,70 200"},
        {"a path's end begins after a slash", popup_menu::PopupAnchor::from("ther/a"),
         "no element keyed ther/a to anchor to"},
        {"no such element", popup_menu::PopupAnchor::from("gone"), "no element keyed gone to anchor to"},
    };
    const auto show = [&](popup_menu::PopupAnchor anchor, PopupMenu menu) {
        c.popups.clear();
        c.popups.push_back(base::make_rc<popup_menu::Request>(
            popup_menu::Request{std::move(menu), std::move(anchor), nullptr, nullptr}));
        const base::Result<popup_menu::Show> s = front_popup_show(c);
        if (!s)
            return s.error().message;
        return std::to_string(int(s->x)) + "," + std::to_string(int(s->y)) + " " +
               std::to_string(int(s->min_width));
    };
    for (const Case& k : cases)
        EXPECT_EQ(show(k.anchor, edit_menu()), k.want) << k.name;

    // A menu that can't be shown is reported before an anchor that can't be found.
    EXPECT_EQ(show(popup_menu::PopupAnchor::from("gone"), PopupMenu().item("x", "X").item("x", "Again")),
              "duplicate item id x");

    // The first element keyed "a" leaves: the next one in tree order takes its place.
    for (const Node& n : c.nodes)
        if (n.key == "a") {
            c.scene.remove(n.stamp);
            break;
        }
    EXPECT_EQ(show(popup_menu::PopupAnchor::from("a"), edit_menu()), "0,70 200");
}

// A key is found the same way whether the first menu after a rebuild looks it up (in the
// apply's key hashes), a later one (in the key index), or neither serves the list (a scan);
// and the hashes follow the nodes when a prune drops one ahead of them.
TEST(PopupAnchors, EveryWayOfFindingAKeyAgrees) {
    auto rt = Runtime<PopupPicks>::make(PopupPicks{}, anchors, 400, 300, 1);
    RuntimeCore& c = rt->core();
    rt->frame(0);
    const auto anchor = [&](std::string_view key) {
        c.popups.clear();
        c.popups.push_back(base::make_rc<popup_menu::Request>(popup_menu::Request{
            edit_menu(), popup_menu::PopupAnchor::from(std::string(key)), nullptr, nullptr}));
        const base::Result<popup_menu::Show> s = front_popup_show(c);
        // The menu's place below its anchor, and the anchor's width.
        return s ? std::to_string(int(s->y)) + " " + std::to_string(int(s->min_width)) : s.error().message;
    };
    struct Case {
        const char* key;
        const char* want;
    };
    const Case cases[] = {
        {"a", "20 100"}, {"other", "100 400"}, {"root", "300 400"}, {"b", "no element keyed b to anchor to"}};
    for (const Case& k : cases) {
        ++c.node_generation; // a list nothing was asked about yet
        c.key_hashes_generation = c.node_generation;
        EXPECT_EQ(anchor(k.key), k.want) << k.key << " by the hashes";
        EXPECT_EQ(anchor(k.key), k.want) << k.key << " by the key index";
        ASSERT_TRUE(c.key_index.is_built_for(layout_read::NodesView(c.nodes), c.node_generation));
        ++c.node_generation;
        EXPECT_EQ(anchor(k.key), k.want) << k.key << " by a scan";
    }

    rt->set_state([](PopupPicks&) {});
    rt->frame(0.016);
    ASSERT_EQ(c.key_hashes_generation, c.node_generation);
    for (const Node& n : c.nodes)
        if (n.key == "a") {
            c.scene.remove(n.stamp);
            break;
        }
    finish::prune(c);
    ASSERT_EQ(c.key_hashes_generation, c.node_generation) << "the prune kept the hashes";
    EXPECT_EQ(anchor("a"), "70 200");
    EXPECT_EQ(anchor("other"), "100 400");
}

} // namespace

} // namespace quarn::runtime
