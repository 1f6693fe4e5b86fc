// The frame a window keeps from one frame to the next: each frame draws anew only the boxes
// that differ from the frame kept (cleared to the frame's colour, every record drawn with the
// box as its scissor, the layers whose composites land in no box left as they are), then the
// kept frame is copied into the target.

#include "quarn/quarn/render/renderer_state.hpp"

namespace quarn::render {

namespace {

// Each box draws the records over it once more: more than this are drawn as fewer, larger ones.
constexpr size_t MOST_BOXES = 4;

constexpr VkImageUsageFlags KEPT_USAGE =
    VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;

} // namespace

void Renderer::State::note_changes(std::span<const Instance> list, GlyphAtlas& atlas, uint32_t width,
                                   uint32_t height) {
    changed.reset();
    kept_from.clear();
    ++prepared;
    if (keeping) {
        damage::Reach next = damage::reach(list, width, height);
        // What the lists don't show: lost uploads, atlas pages that came or went, springs and
        // surfaces that move without their records changing, the globals.
        const bool unknown = !kept_current || belt().lost() != lost_frames || spring_set || pages_changed ||
                             overflow.size() != atlas.overflow.size() ||
                             (surfaces && surfaces->draw_count() > 0) || !viewport ||
                             *viewport != std::pair{width, height} || cached_srgb != srgb_blend;
        if (!unknown) {
            const auto rows = [](const GlyphPage& p) {
                return p.dirty ? damage::Rows{p.dirty_begin, std::min(p.dirty_end, GLYPH_PAGE)}
                               : damage::Rows{};
            };
            written.glyph.assign(1, rows(atlas.main));
            for (const GlyphPage& p : atlas.overflow)
                written.glyph.push_back(rows(p));
            changed = damage::changed(mirror, reach, list, next, written, &kept_from);
        }
        reach = std::move(next);
    }
    kept_current = false;
    written = {};
    pages_changed = false;
}

std::vector<damage::Box> Renderer::draw_retained(gpu::Encoder& encoder,
                                                 const std::shared_ptr<gpu::Texture>& target, F4 clear) {
    State& s = *s_;
    const damage::Box whole{0, 0, int32_t(target->w), int32_t(target->h)};
    if (!s.keeping) {
        // The first frame kept: from now on every prepare works out what its frame reaches.
        s.keeping = true;
        s.reach = damage::reach(s.mirror, target->w, target->h);
    }
    const bool fresh =
        !s.kept || s.kept->w != target->w || s.kept->h != target->h || s.kept->fmt != target->fmt;
    if (fresh)
        s.kept = s.dev->create_texture(target->w, target->h, target->fmt, KEPT_USAGE);
    std::vector<damage::Box> boxes;
    if (fresh || !s.changed || !(s.kept_clear == clear) || !s.viewport ||
        *s.viewport != std::pair{target->w, target->h})
        boxes = {whole};
    else
        boxes = damage::settle(std::move(*s.changed), s.reach.backdrops, target->w, target->h, MOST_BOXES);
    s.changed.reset();

    if (boxes.size() == 1 && boxes.front() == whole) {
        encode_pass(encoder, s.kept, LoadOp{true, clear});
    } else if (!boxes.empty()) {
        s.encode_boxes(encoder, s.kept, clear, boxes);
    } else if (s.staging) {
        s.staging->flush(encoder); // atlas rows no record shows yet still go up
    }
    encoder.barrier();
    VkImageCopy copy{};
    copy.srcSubresource = copy.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.extent = {target->w, target->h, 1};
    vkCmdCopyImage(encoder.cmd, s.kept->image, VK_IMAGE_LAYOUT_GENERAL, target->image,
                   VK_IMAGE_LAYOUT_GENERAL, 1, &copy);
    encoder.keep(s.kept);
    encoder.keep(target);
    encoder.barrier();
    s.kept_current = true;
    s.kept_clear = clear;
    s.counters.redrawn = 0;
    for (const damage::Box& b : boxes)
        s.counters.redrawn += uint64_t(b.area());
    s.counters.redrawn_boxes = uint32_t(boxes.size());
    return boxes;
}

void Renderer::State::encode_boxes(gpu::Encoder& encoder, const std::shared_ptr<gpu::Texture>& target,
                                   F4 clear, std::span<const damage::Box> boxes) {
    programs_for(target->fmt, false);
    if (staging)
        staging->flush(encoder);
    encoder.barrier();
    // A layer whose composite lands in no box keeps what its target held: nothing shows it. One
    // whose target holds the frame before and shows it one to one (no blur or turn, its own or
    // around it) is drawn again only in the boxes.
    std::vector<LayerDraw> how(scopes.size(), LayerDraw::Whole);
    for (size_t i = 0; i < scopes.size(); ++i) {
        const layers::Scope& sc = scopes[i];
        if (!targeted[i] || sc.retained || sc.first >= reach.boxes.size())
            continue;
        // Its target holds this layer as the frame before left it.
        const Layer& rec = layer_records[i];
        const bool held = rec.valid_frame + 1 == prepared && sc.first < kept_from.size() &&
                          kept_from[sc.first] >= 0 && uint32_t(kept_from[sc.first]) == rec.valid_first &&
                          rec.valid_box == sc.target;
        const damage::Box at = reach.boxes[sc.first];
        if (std::none_of(boxes.begin(), boxes.end(), [&](const damage::Box& b) { return overlaps(b, at); })) {
            how[i] = held ? LayerDraw::Keep : LayerDraw::Skip;
            continue;
        }
        bool plain = true;
        for (int k = int(i); k >= 0 && plain; k = scopes[size_t(k)].parent)
            plain = scopes[size_t(k)].blur == 0.0f && !scopes[size_t(k)].turned;
        // A backdrop inside reads the target past the layer's clip, which the boxes don't cover.
        const auto effect = std::lower_bound(effects.begin(), effects.end(), sc.first);
        plain = plain && (effect == effects.end() || *effect > sc.end);
        if (plain && held)
            how[i] = LayerDraw::Boxes;
    }
    render_layers(encoder, &how, boxes);
    encoder.begin_pass(target, nullptr);
    PassState pass{&encoder, target->fmt};
    pass.w = target->w;
    pass.h = target->h;
    pass.target = target;
    VkClearAttachment colour{VK_IMAGE_ASPECT_COLOR_BIT, 0, {}};
    colour.clearValue.color = {{clear.x, clear.y, clear.z, clear.w}};
    for (const damage::Box& b : boxes) {
        const VkRect2D rect{{b.x0, b.y0}, {uint32_t(b.x1 - b.x0), uint32_t(b.y1 - b.y0)}};
        set_scissor(pass, rect);
        const VkClearRect area{rect, 0, 1};
        vkCmdClearAttachments(encoder.cmd, 1, &colour, 1, &area);
        pass.cull = b;
        draw_span(pass, 0, count);
    }
    encoder.end_pass();
    encoder.keep(globals);
}

} // namespace quarn::render
