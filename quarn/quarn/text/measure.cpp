/*
 * Measures text with a TextSystem kept per thread, so the layout work itself runs outside the
 * lock. The shared configuration carries a generation that rises when fonts or families change.
 * Each call compares it with the thread's epoch and, if they differ, swaps the families or builds
 * a new system before laying out.
 */
#include "quarn/quarn/text/measure.hpp"

#include <cmath>
#include <mutex>

namespace quarn::text::measure {

namespace {

using text_system::FontData;
using text_system::FontFamilies;
using text_system::TextSystem;

struct Config {
    std::vector<FontData> fonts;
    FontFamilies families;
    std::uint64_t generation = 0;
    // The generation at which the fonts last changed. When it still matches a thread's copy, only
    // families differ and the system is kept.
    std::uint64_t fonts_generation = 0;
};

std::mutex config_lock;
std::optional<Config> config; // guarded by config_lock

// Compares addresses and sizes, not bytes, so the same font at another address counts as a change.
bool same_fonts(std::span<const FontData> a, std::span<const FontData> b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].data() != b[i].data() || a[i].size() != b[i].size())
            return false;
    return true;
}

struct State {
    std::unique_ptr<TextSystem> system;
    std::uint64_t epoch = 0;
    std::uint64_t fonts_generation = 0;
    std::uint32_t calls = 0;
};

} // namespace

void register_config(std::span<const FontData> fonts, const FontFamilies& families) {
    std::lock_guard g(config_lock);
    if (!config) {
        // Starts at 1 because font_epoch returns 0 for no configuration.
        config = Config{{fonts.begin(), fonts.end()}, families, 1, 1};
        return;
    }
    if (!same_fonts(config->fonts, fonts)) {
        ++config->generation;
        config->fonts_generation = config->generation;
    } else if (config->families == families) {
        return;
    } else {
        ++config->generation;
    }
    config->fonts.assign(fonts.begin(), fonts.end());
    config->families = families;
}

void update_families(const FontFamilies& families) {
    std::lock_guard g(config_lock);
    if (config && !(config->families == families)) {
        ++config->generation;
        config->families = families;
    }
}

std::uint64_t font_epoch() {
    std::lock_guard g(config_lock);
    return config ? config->generation : 0;
}

std::pair<float, float> measure(std::string_view text, std::span<const el_text::TextSpan> spans,
                                const el_text::TextStyle& style, std::optional<float> max_width) {
    thread_local State state;
    const std::uint64_t epoch = font_epoch();
    if (!state.system || state.epoch != epoch) {
        std::optional<Config> copy;
        {
            // Copied out so that the lock is free while the system is made: text systems call
            // register_config themselves, and this mutex can't be locked twice by one thread.
            std::lock_guard g(config_lock);
            copy = config;
        }
        if (!copy) {
            state.system =
                std::make_unique<TextSystem>(std::span<const FontData>{}, text_system::default_families());
        } else if (state.system && copy->fonts_generation == state.fonts_generation) {
            state.system->set_families(copy->families.sans, copy->families.mono);
        } else {
            state.system = std::make_unique<TextSystem>(copy->fonts, copy->families);
        }
        // Read again after the build, since making the system may itself have raised the
        // generation. Keeping the earlier epoch would rebuild on the next call.
        std::lock_guard g(config_lock);
        state.epoch = config ? config->generation : 0;
        state.fonts_generation = config ? config->fonts_generation : 0;
        state.calls = 0;
    }
    // No window ends frames here, so every 512 calls count as one frame, which lets idle cache
    // entries age and be evicted.
    if (++state.calls % 512 == 0)
        state.system->end_commit();
    text_system::BuildInput in;
    in.text = text;
    in.spans = spans;
    in.style = &style;
    in.scale = 1.0f;
    in.max_width = max_width;
    const auto layout = state.system->build_layout(in);
    // Empty or short text still gets one line's height: at size 16 with no line height set, 1.25 *
    // 16 = 20.
    const float line = style.line_height > 0.0f ? style.line_height : 1.25f * style.size;
    return {std::ceil(layout->width()), std::ceil(std::max(layout->height(), line))};
}

} // namespace quarn::text::measure
