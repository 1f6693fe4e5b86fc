// What the window does with the keyboard besides keys: secure entry while a protected field has
// it, and the Fn key's queued states reaching the runtime as its presses and releases.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/quarn/el/key_handlers.hpp"
#include "quarn/quarn/host/runtime_adapter.hpp"
#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"

namespace quarn::host {
// Neither field is protected by its type: entry() marks the password secure before the runtime
// takes the state.
struct Entry {
    edit::TextEdit name{"ann"};
    edit::TextEdit password{"secret"};
};
} // namespace quarn::host

// An explicit instantiation has to stand in a namespace that encloses the template, so it can't go
// inside quarn::host; that is why the namespace is closed above and opened again below.
template class quarn::runtime::Runtime<quarn::host::Entry>;

namespace quarn::host {
namespace {

// The pointer to member lets the binding find the field in whatever state it is given, instead of
// holding on to the edit drawn this time.
el::El field(const edit::TextEdit& e, std::string_view key, edit::TextEdit Entry::*member) {
    return el::bind_edit<Entry>(el::text_input(e, {}).key(key).width(100).height(20),
                                [member](Entry& s) -> edit::TextEdit& { return s.*member; });
}

std::unique_ptr<runtime::Runtime<Entry>> entry() {
    Entry s;
    s.password.secure = true;
    auto rt = runtime::Runtime<Entry>::make(
        std::move(s),
        [](const Entry& st, runtime::cx::Cx&) {
            return el::col()
                .key("form")
                .child(field(st.name, "name", &Entry::name))
                .child(field(st.password, "password", &Entry::password));
        },
        200, 100, 1.0f);
    // Builds the form once, so that paths such as "form/password" exist before a test focuses
    // them.
    rt->frame(0);
    return rt;
}

TEST(SecureInput, OnExactlyWhileAProtectedFieldHasTheKeysOfTheActiveWindow) {
    auto rt = entry();
    RuntimeAdapter<Entry> adapter(*rt, {});
    struct Step {
        const char* what;
        std::function<void()> act;
        bool on;
    };
    // Returns the step's action instead of running it. The frame after the focus change belongs to
    // the action: the adapter's answer is checked straight after it.
    const auto focus = [&](const char* path) {
        return [&rt, &adapter, path] {
            runtime::focus::set_focus(rt->core(), path, true);
            adapter.frame(0.016, 0);
        };
    };
    // The steps build on each other and can't be reordered. Secure entry needs both the password
    // focused and the window active: step one has only the first, step two adds the second. The
    // last step turns it off by request, with neither of the two changed.
    const Step steps[] = {
        {"the password focused before the window is active", focus("form/password"), false},
        {"the window becomes active", [&] { adapter.set_window_active(true); }, true},
        {"the window goes inactive", [&] { adapter.set_window_active(false); }, false},
        {"and comes back", [&] { adapter.set_window_active(true); }, true},
        {"the plain field takes the keys", focus("form/name"), false},
        {"the password again", focus("form/password"), true},
        {"the window hides", [&] { adapter.secure_input_off(); }, false},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(adapter.secure_input_on(), s.on) << s.what;
    }
}

// The Fn key's states reach the runtime as presses and releases of the physical key Fn, with
// no key event, once the window's services are polled.
TEST(FnKey, QueuedStatesBecomeTheKeysPressesAndReleasesInOrder) {
    auto rt = entry();
    RuntimeAdapter<Entry> untracked(*rt, {});
    EXPECT_EQ(untracked.fn_key(), nullptr) << "a window not asked to track it has no queue";

    RuntimeAdapter<Entry> adapter(*rt, {});
    adapter.track_fn_key();
    ASSERT_NE(adapter.fn_key(), nullptr);
    // Empties what is already queued, so that the list below starts from the pushes alone.
    rt->core().actions.take();
    // Pushing only fills the adapter's queue; poll_services moves it on to the runtime.
    for (const bool pressed : {true, false, true})
        adapter.fn_key()->push(pressed);
    EXPECT_TRUE(adapter.poll_services());
    std::vector<std::string> heard;
    // A key event attached to the change would add " +event" to the line, so the bare strings
    // expected below also prove there was none.
    for (const auto& entry : rt->core().actions.take())
        if (const auto* k = std::get_if<runtime::action::KeyInput>(&entry.action))
            heard.push_back(std::string(k->change.pressed ? "down " : "up ") +
                            (k->change.code == keys::Code::Fn ? "Fn" : "other") +
                            (k->entry ? " +event" : ""));
    EXPECT_EQ(heard, (std::vector<std::string>{"down Fn", "up Fn", "down Fn"}));
    EXPECT_TRUE(adapter.fn_key()->take().empty()) << "each state is delivered once";
    // With the queue drained there is nothing to deliver, so the answer turns false.
    EXPECT_FALSE(adapter.poll_services());
}

} // namespace
} // namespace quarn::host
