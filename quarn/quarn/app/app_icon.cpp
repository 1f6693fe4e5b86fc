/*
 * Decodes a PNG into the application icon and hands it from the setting thread to the windows. An
 * icon is first pending, then `apply_app_icon` makes it the applied one and raises a count, by
 * which a window can tell that `current_app_icon` has changed. The mutex guards both pointers.
 */
#include "quarn/quarn/app/app_icon.hpp"

#include <mutex>
#include <vector>

#include <png.h>

#include "quarn/quarn/clipboard/png_check.hpp"
#include "quarn/quarn/window/main_queue.hpp"

namespace quarn::app {

namespace {

std::mutex g_mutex;
std::shared_ptr<const window::IconImage> g_pending; // decoded once, when set
std::shared_ptr<const window::IconImage> g_applied;
std::atomic<std::uint64_t> g_generation{0};

} // namespace

std::optional<window::IconImage> decode_icon(std::span<const std::uint8_t> png) {
    // The header check bounds the size before libpng allocates anything.
    if (!clipboard::check_png(png))
        return std::nullopt;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return std::nullopt;
    if (image.width == 0 || image.height == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGBA;
    window::IconImage icon;
    icon.width = image.width;
    icon.height = image.height;
    icon.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, icon.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return icon;
}

base::Result<void> set_app_icon(std::span<const std::uint8_t> png) {
    // Decoding happens before the lock is taken, so readers of the current icon do not wait for
    // it.
    auto icon = decode_icon(png);
    if (!icon)
        return base::Error(base::Code::InvalidParams, "set_app_icon: the bytes aren't a PNG image");
    {
        std::lock_guard lock(g_mutex);
        // This replaces a pending icon that has not been applied yet.
        g_pending = std::make_shared<const window::IconImage>(std::move(*icon));
    }
    if (LAUNCHED.load(std::memory_order_acquire))
        window::on_main([] { apply_app_icon(); });
    return base::ok();
}

void apply_app_icon() {
    {
        std::lock_guard lock(g_mutex);
        // Two icons set in quick succession queue two calls; the first may apply the newer icon,
        // and the second then finds nothing and leaves the count alone.
        if (!g_pending)
            return;
        g_applied = std::exchange(g_pending, nullptr);
    }
    // The count rises after the swap, so whoever sees the new count gets this icon or a later one.
    g_generation.fetch_add(1, std::memory_order_acq_rel);
}

std::shared_ptr<const window::IconImage> current_app_icon() {
    std::lock_guard lock(g_mutex);
    // Null until an icon has been applied. The shared pointer keeps the image alive for its holder
    // after a newer one replaces it.
    return g_applied;
}

std::uint64_t app_icon_generation() { return g_generation.load(std::memory_order_acquire); }

} // namespace quarn::app
