/*
 * Follows the desktop's look over D-Bus and hands it on as one Appearance. `start` posts a task to
 * the bus thread that subscribes to changes and then asks for the settings; `on_read_all` and
 * `on_changed` both feed values through `apply` into the shared State, and `tell` passes the
 * result on. Changes are held back until the first answer, which goes out even when the portal
 * fails, so the caller isn't left waiting. The slots and the appearance are touched on the bus
 * thread, and the destructor posts there too to end the subscription.
 */
#include "quarn/quarn/portal/settings.hpp"

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include <systemd/sd-bus.h>

#include "quarn/quarn/portal/bus.hpp"
#include "quarn/quarn/portal/message.hpp"

namespace quarn::portal {

namespace {

// These names are both the filter sent with ReadAll and what `apply` matches, so a new one belongs
// in both places.
constexpr const char* APPEARANCE = "org.freedesktop.appearance";
constexpr const char* INTERFACE = "org.gnome.desktop.interface";
constexpr const char* WINDOW_MANAGER = "org.gnome.desktop.wm.preferences";

} // namespace

// Compares the result with a copy taken before, so a repeated value is no change: color-scheme 1
// on top of 1 returns false.
bool apply(Appearance& a, std::string_view name_space, std::string_view key, const SettingValue& value) {
    const Appearance before = a;
    const auto* number = std::get_if<std::uint32_t>(&value);
    if (name_space == APPEARANCE) {
        if (key == "color-scheme" && number)
            a.color_scheme = *number;
        else if (key == "contrast" && number)
            a.contrast = *number;
        else if (const auto* rgb = std::get_if<std::array<double, 3>>(&value); key == "accent-color" && rgb) {
            // One channel out of range drops the whole accent: (0.2, 1.5, 0.5) clears it, and so
            // does a NaN, which fails both comparisons.
            bool inside = true;
            for (const double c : *rgb)
                inside = inside && c >= 0.0 && c <= 1.0;
            a.accent = inside ? std::optional(*rgb) : std::nullopt;
        }
    } else if (name_space == INTERFACE && key == "enable-animations") {
        if (const auto* on = std::get_if<bool>(&value))
            a.enable_animations = *on;
    } else if (name_space == WINDOW_MANAGER && key == "action-double-click-titlebar") {
        if (const auto* action = std::get_if<std::string>(&value))
            a.titlebar_double_click = *action;
    }
    return !(a == before);
}

struct SettingsWatch::State {
    std::function<void(const Appearance&)> update;
    Appearance appearance;
    Slot changed;
    Slot read;
    bool told = false; // the first answer went out
    // Until the start task runs this is the default id, which equals no running thread's.
    std::atomic<std::thread::id> bus_thread;

    void tell() {
        told = true;
        if (update)
            update(appearance);
    }
};

namespace {

// Reading the two strings leaves the message at the variant, where `read_variant` starts. `apply`
// comes before `told` in the condition so that an early change is still stored.
int on_changed(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* s = static_cast<SettingsWatch::State*>(userdata);
    const char* name_space = nullptr;
    const char* key = nullptr;
    if (sd_bus_message_read(m, "ss", &name_space, &key) < 0)
        return 0;
    // A change before the first answer is part of that answer.
    if (apply(s->appearance, name_space, key, read_variant(m)) && s->told)
        s->tell();
    return 0;
}

int on_read_all(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* s = static_cast<SettingsWatch::State*>(userdata);
    s->read.reset();
    if (!sd_bus_message_is_method_error(m, nullptr)) {
        s->appearance.answered = true;
        // Namespaces outside, keys inside. Entering gives 0 at an array's end and a negative
        // number on failure; both end the loops.
        if (sd_bus_message_enter_container(m, 'a', "{sa{sv}}") > 0) {
            while (sd_bus_message_enter_container(m, 'e', "sa{sv}") > 0) {
                const char* name_space = nullptr;
                if (sd_bus_message_read(m, "s", &name_space) < 0)
                    break;
                if (sd_bus_message_enter_container(m, 'a', "{sv}") > 0) {
                    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
                        const char* key = nullptr;
                        if (sd_bus_message_read(m, "s", &key) < 0)
                            break;
                        apply(s->appearance, name_space, key, read_variant(m));
                        sd_bus_message_exit_container(m);
                    }
                    sd_bus_message_exit_container(m);
                }
                sd_bus_message_exit_container(m);
            }
            sd_bus_message_exit_container(m);
        }
    }
    // Also reached on an error reply or a timeout, with `answered` still false.
    s->tell();
    return 0;
}

} // namespace

std::unique_ptr<SettingsWatch> SettingsWatch::start(Bus& bus, std::function<void(const Appearance&)> update) {
    auto state = std::make_shared<State>();
    state->update = std::move(update);
    bus.post([state](sd_bus* b) {
        state->bus_thread = std::this_thread::get_id();
        if (!b) {
            state->tell();
            return;
        }
        // Subscribed before the read, so a change between the two isn't lost.
        sd_bus_slot* slot = nullptr;
        if (sd_bus_match_signal_async(b, &slot, PORTAL_NAME, PORTAL_PATH, "org.freedesktop.portal.Settings",
                                      "SettingChanged", on_changed, nullptr, state.get()) >= 0)
            state->changed.reset(slot);
        sd_bus_message* call = nullptr;
        if (sd_bus_message_new_method_call(b, &call, PORTAL_NAME, PORTAL_PATH,
                                           "org.freedesktop.portal.Settings", "ReadAll") < 0) {
            state->tell();
            return;
        }
        Message owned(call);
        slot = nullptr;
        // The 3 counts the strings that follow and must match them, since the arguments are
        // variadic.
        if (sd_bus_message_append(call, "as", 3, APPEARANCE, INTERFACE, WINDOW_MANAGER) < 0 ||
            sd_bus_call_async(b, &slot, call, on_read_all, state.get(), SETTINGS_TIMEOUT_US) < 0) {
            state->tell();
            return;
        }
        state->read.reset(slot);
    });
    return std::unique_ptr<SettingsWatch>(new SettingsWatch(bus, std::move(state)));
}

SettingsWatch::~SettingsWatch() {
    // The subscription ends on the bus thread; once that ran, `update` is never called again.
    std::promise<void> done;
    std::future<void> ended = done.get_future();
    // True when the watch is dropped from within `update`: waiting would then block the very
    // thread that has to run the task. The task gets `here` as well, so that it leaves `done`
    // alone, which is gone by then.
    const bool here = state_->bus_thread.load() == std::this_thread::get_id();
    bus_.post([state = state_, &done, here](sd_bus*) {
        state->update = nullptr;
        state->changed.reset();
        state->read.reset();
        if (!here)
            done.set_value();
    });
    if (!here)
        ended.wait();
}

} // namespace quarn::portal
