// A run's windows: each followed by its children and theirs, keys that must differ, and the
// window --window names (the first without it).

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "quarn/quarn/tooling/tool_window.hpp"

namespace quarn::tooling {
namespace {

class Named final : public ToolWindow {
  public:
    explicit Named(std::string key, ToolWindows children = {})
        : key_(std::move(key)), children_(std::move(children)) {}
    std::string key() const override { return key_; }
    ToolWindows take_children() override { return std::exchange(children_, {}); }
    void run_headless(const args::Args&) override {}
    // Only listed and chosen here, never composed.
    std::unique_ptr<desktop::DesktopWindow> desktop_window(const args::Args&, bool, float) override {
        std::abort();
    }

  private:
    std::string key_;
    ToolWindows children_;
};

std::unique_ptr<ToolWindow> w(std::string key, std::vector<std::unique_ptr<ToolWindow>> children = {}) {
    return std::make_unique<Named>(std::move(key), std::move(children));
}

template <class... W>
ToolWindows list(W... ws) {
    ToolWindows out;
    (out.push_back(std::move(ws)), ...);
    return out;
}

std::vector<std::string> keys(const ToolWindows& flat) {
    std::vector<std::string> out;
    for (const auto& x : flat)
        out.push_back(x->key());
    return out;
}

TEST(ToolWindows, ChildrenFollowTheirWindowInPreOrder) {
    const ToolWindows flat =
        flatten_windows(list(w("main"), w("a", list(w("b", list(w("c"))), w("d"))), w("e")));
    EXPECT_EQ(keys(flat), (std::vector<std::string>{"main", "a", "b", "c", "d", "e"}));
}

TEST(ToolWindows, KeysAreCheckedAndChosen) {
    EXPECT_FALSE(check_window_keys(flatten_windows(list(w("main"), w("tool")))));
    EXPECT_EQ(check_window_keys(flatten_windows(list(w("main"), w("a", list(w("main")))))),
              "empty or duplicate window key: main");
    EXPECT_EQ(check_window_keys(flatten_windows(list(w("main"), w("")))), "empty or duplicate window key: ");

    const ToolWindows flat = flatten_windows(list(w("main"), w("inspector", list(w("palette")))));
    args::Args a;
    EXPECT_EQ(select_window(flat, a).value(), 0u);
    a.window = "palette";
    EXPECT_EQ(select_window(flat, a).value(), 2u);
    a.window = "nope";
    EXPECT_EQ(select_window(flat, a).error().message, "no window nope; use --list-windows");
    EXPECT_EQ(select_window({}, args::Args{}).error().message, "the app created no windows");
}

} // namespace
} // namespace quarn::tooling
