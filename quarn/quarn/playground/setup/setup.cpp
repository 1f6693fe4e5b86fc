#include "quarn/quarn/playground/setup/setup.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "quarn/quarn/prefs/prefs.hpp"

namespace quarn::playground {

bool hidden_by_env() {
    const char* v = std::getenv("QUARN_PLAYGROUND");
    return v && std::strcmp(v, "0") == 0;
}

namespace widths {

namespace {

// Sets one width, saving at once, or removes it; true when a removal is left to save.
bool store(prefs::Prefs& p, std::string_view key, float value, float fallback) {
    if (std::fabs(value - fallback) < 0.5f)
        return p.values.erase(std::string(key)) > 0;
    if (p.get_f32(key) == value)
        return false;
    (void)p.set_f32(key, value); // saves; a failure leaves the file as it was
    return false;
}

} // namespace

playground_controls::widths::Pair load_from_prefs(std::string_view app_id) {
    const prefs::Prefs p = prefs::Prefs::open(app_id);
    return {p.get_f32(SIDEBAR_KEY).value_or(SIDEBAR_DEFAULT), p.get_f32(SIDE_KEY).value_or(SIDE_DEFAULT)};
}

void save_to_prefs(std::string_view app_id, float sidebar, float side) {
    prefs::Prefs p = prefs::Prefs::open(app_id);
    const bool removed_sidebar = store(p, SIDEBAR_KEY, sidebar, SIDEBAR_DEFAULT);
    const bool removed_side = store(p, SIDE_KEY, side, SIDE_DEFAULT);
    // A key that was never there is not a change: the file isn't touched.
    if (removed_sidebar || removed_side)
        (void)p.save();
}

Widths Widths::prefs(std::string app_id) {
    Widths w;
    w.loader = [app_id] { return load_from_prefs(app_id); };
    w.saver = std::make_shared<const std::function<void(float, float)>>(
        [app_id](float sidebar, float side) { save_to_prefs(app_id, sidebar, side); });
    return w;
}

} // namespace widths

} // namespace quarn::playground
