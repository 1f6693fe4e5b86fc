/*
 * Carries out the desktop's window operations by passing them to the window's host, its port and
 * the runtime core, and turns their answers into the desktop's own types. Input is replayed at
 * window-local points, and picks, chords and dialog answers come back as results. Drawing fills
 * the texture the desktop hands over, through the program's hook if there is one and otherwise
 * through the runtime. A trace has to be started before frames are written to it; until then they
 * are passed over.
 */
#include "quarn/quarn/tooling_run/hosted_window.hpp"

#include <utility>

#include "quarn/quarn/gpu/vk.hpp"
#include "quarn/quarn/render/renderer.hpp"
#include "quarn/quarn/runtime/draw/draw.hpp"
#include "quarn/quarn/runtime/frame/file_dialogs.hpp"
#include "quarn/quarn/runtime/frame/popups.hpp"
#include "quarn/quarn/runtime/frame/viewport.hpp"
#include "quarn/quarn/runtime/hit/links.hpp"
#include "quarn/quarn/tooling_run/trace.hpp"
#include "quarn/quarn/tooling_run/tree.hpp"

namespace quarn::tooling {

namespace {

// The calls wrapped here report failure as text: no text is success, and any text, even an empty
// one, becomes an InvalidParams error carrying it.
base::Result<void> refused(const std::optional<std::string>& error) {
    if (error)
        return base::Error::new_with(base::Code::InvalidParams, *error);
    return base::ok();
}

// Copies the bytes of one texture into another of the same size and texel size.
void copy_texels(gpu::Encoder& e, const std::shared_ptr<gpu::Texture>& from,
                 const std::shared_ptr<gpu::Texture>& to) {
    // Vulkan does not order a copy after earlier drawing by itself, so the barrier has to come
    // before the copy reads what was just drawn into `from`.
    e.barrier();
    VkImageCopy region{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = region.srcSubresource;
    region.extent = {to->w, to->h, 1};
    vkCmdCopyImage(e.cmd, from->image, VK_IMAGE_LAYOUT_GENERAL, to->image, VK_IMAGE_LAYOUT_GENERAL, 1,
                   &region);
    e.transfers = true;
    // The copy command was given bare image handles, which own nothing, so the encoder is handed
    // the shared pointers as well.
    e.keep(from);
    e.keep(to);
}

} // namespace

// `replay_` is built from `p_` after the move into it, which works because `p_` is declared first
// in the class. `core` and `adapter` are dereferenced here, so neither may be null.
HostedWindow::HostedWindow(HostedParts parts)
    : p_(std::move(parts)), replay_{*p_.core, *p_.adapter, nullptr} {}

// The trace writes its last lines and the renderer lets its GPU objects go while the runtime
// they read is still there.
HostedWindow::~HostedWindow() {
    trace_.reset();
    renderer_.reset();
}

void HostedWindow::start_trace(const std::string& path, double fps, float scale, bool all) {
    // The trace is opened with the window's size at this moment.
    const desktop::Rect f = frame();
    trace_ = Trace::open(path, f.width, f.height, fps, scale);
    trace_->trace_all = all;
    p_.core->trace_open = true;
    p_.core->trace_notes.clear();
}

desktop::Asked HostedWindow::service_requests(const virtual_desktop::VirtualDesktop&, double t) {
    const auto [raise, make_key] = host().turn(t);
    return {raise, make_key};
}

void HostedWindow::step(double dt) {
    host().frame(dt);
    // Runs after the frame, so a popup that the frame leaves pending is opened within the same
    // step.
    p_.adapter->open_pending_popup();
}

std::optional<bool> HostedWindow::background_darkness() const {
    // A three-way answer in one byte: 2 means not known and gives nullopt, 1 means dark, and any
    // other value is reported as not dark.
    const std::uint8_t dark = host().background_is_dark();
    if (dark == 2)
        return std::nullopt;
    return dark == 1;
}

void HostedWindow::replay_script_event(const tooling::Ev& event, desktop::Point local) {
    replay_.apply(event, std::array<float, 2>{local.x, local.y});
}

std::optional<desktop::Point> HostedWindow::point_of_key(std::string_view key) {
    if (const auto at = runtime::links::link_probe(*p_.core, key))
        return desktop::Point{(*at)[0], (*at)[1]};
    return std::nullopt;
}

std::optional<desktop::Point> HostedWindow::pointer_position() const {
    const runtime::RuntimeCore& rt = *p_.core;
    // The coordinates have no empty state of their own, so `inside` decides whether there is a
    // position to report.
    if (!rt.pointer.inside)
        return std::nullopt;
    return desktop::Point{rt.pointer.x, rt.pointer.y};
}

base::Result<void> HostedWindow::deliver_chord(const tooling::kind::Chord& chord) {
    return refused(p_.adapter->press_shortcut(chord.chord));
}

desktop::ReopenSummary HostedWindow::summary() const {
    const window::HostStatus s = host().status();
    return {s.last_activation, s.app_window, s.shown, false, !p_.declared};
}

desktop::Asked HostedWindow::reopen_default() {
    const auto [raise, make_key] = host().show({window::Visibility::Kind::Activate, std::nullopt});
    return {raise, make_key};
}

base::Result<void> HostedWindow::menu_pick(std::string_view id) { return refused(p_.adapter->pick_menu(id)); }

base::Result<void> HostedWindow::answer_popup_menu(const std::optional<std::string>& id) {
    return refused(runtime::finish_popup_menu(*p_.core, id));
}

base::Result<void> HostedWindow::answer_file_dialog(const std::optional<std::string>& path) {
    // One path becomes a list of one. No path is passed on as nullopt, not as an empty list.
    std::optional<std::vector<std::string>> paths;
    if (path)
        paths = std::vector<std::string>{*path};
    return refused(runtime::answer_file_dialog(*p_.core, std::move(paths)));
}

void HostedWindow::render(const desktop::WindowTarget& target) {
    runtime::RuntimeCore& rt = *p_.core;
    // The format the window's own run would draw it in, so it looks the same composed.
    const bool srgb = rt.options.blends_srgb;
    const gpu::Format format = srgb ? gpu::Format::Rgba8Srgb : gpu::Format::Rgba8Unorm;
    // The renderer lives on between frames. `blends_srgb` is read again at each one, so a change
    // to it switches the format of the existing renderer.
    if (!renderer_)
        renderer_ = std::make_unique<render::Renderer>(target.device, format);
    else if (renderer_->format() != format)
        renderer_->set_format(format);
    std::shared_ptr<gpu::Texture> into = target.texture;
    if (!srgb) {
        // Kept from frame to frame and made again only when the target's size differs, since the
        // copy below needs both textures to be the same size.
        if (!plain_ || plain_->w != target.width || plain_->h != target.height)
            plain_ = target.device->create_texture(target.width, target.height, format,
                                                   VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                                       VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
        into = plain_;
    }
    auto encoder = target.device->encoder();
    if (p_.hook) {
        // `f` holds raw pointers, one of them to the local `into`, so it is good only for the
        // length of this call.
        const HookFrame f{target.device.get(), encoder.get(), &into,    &rt,          renderer_.get(), format,
                          target.width,        target.height, target.t, target.cpu_ms};
        (void)p_.hook->record(f);
    } else {
        const auto c = runtime::root_clear_color(rt, p_.transparent, srgb);
        runtime::draw::draw_frame(rt, *renderer_, *encoder, into, {c[0], c[1], c[2], c[3]},
                                  {target.width, target.height});
    }
    // Recorded in the same encoder, after the drawing and before the submit. An image copy
    // converts nothing: a byte of 128 arrives as 128, whereas drawing that value straight into an
    // sRGB texture would encode it to about 188.
    if (!srgb)
        copy_texels(*encoder, plain_, target.texture);
    renderer_->submit(std::move(encoder));
}

std::string HostedWindow::tree_json(double t, const std::vector<TreeWindow>& windows) {
    return tree_text(*p_.core, t, host().placed(), windows);
}

void HostedWindow::trace_frame(double t_ms, double cpu_ms) {
    // The empty braces leave the frame's timing at its defaults; only the two times given are
    // passed on.
    if (trace_)
        trace_->write_frame(*p_.core, {}, t_ms, cpu_ms);
}

std::optional<std::string> HostedWindow::closing_note() {
    if (!p_.hook)
        return std::nullopt;
    return p_.hook->closing();
}

} // namespace quarn::tooling
