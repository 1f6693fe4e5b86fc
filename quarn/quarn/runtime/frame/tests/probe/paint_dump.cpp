/*
 * Turns a runtime's painted frame into output a test can compare: single JSON lines on standard
 * output, and PNG files. The view built here supplies one card with enough decoration to fill
 * those dumps. The dump function picks one of the runtime's lists by section name, builds the
 * whole line in a string and prints it only when it is complete. The PNG function draws the same
 * runtime on a GPU device kept for the life of the process, cuts the picture if a key is given,
 * and prints its line once the file is written.
 */
#include "paint_dump.hpp"

#include <iostream>

#include "base/json/write.hpp"
#include "quarn/quarn/gpu/format.hpp"
#include "quarn/quarn/render/gpu.hpp"
#include "quarn/quarn/render/png.hpp"
#include "quarn/quarn/render/renderer.hpp"
#include "quarn/quarn/runtime/draw/draw.hpp"
#include "quarn/quarn/tooling/crop.hpp"
#include "quarn/quarn/tooling_run/elements.hpp"

namespace probe {

namespace {

using quarn::el::Color;
using quarn::el::El;
using quarn::render::F4;

// The two raw strings are adjacent literals, so they join into one path element. The fill is
// currentColor instead of a fixed colour, which leaves the shade to the element showing the icon.
const quarn::text::icon::Icon STAR{
    "star",
    R"(<path d="M8 1.5l1.9 4.1 4.5.5-3.3 3 .9 4.4L8 11.3l-3.9 2.2.9-4.4-3.3-3 4.5-.5z" )"
    R"(fill="currentColor"/>)",
    16, 16};

void f4(base::json::Writer& w, std::string_view key, F4 v) {
    w.key(key);
    w.begin_array();
    for (float x : {v.x, v.y, v.z, v.w})
        w.number(x);
    w.end_array();
}

void rect(base::json::Writer& w, std::string_view key, const std::array<float, 4>& r) {
    w.key(key);
    w.begin_array();
    for (float x : r)
        w.number(x);
    w.end_array();
}

// The newline does not flush the stream, so a reader on a pipe may see several lines arrive
// together.
void print(const std::string& s) { std::cout << s << '\n'; }

} // namespace

bool paint_fixture(const std::string& name) { return name == "card"; }

// The fixture name is ignored: the same card comes back whatever is passed, and only the label
// varies it, an empty one giving way to a fixed text. The keys "card", "bar" and "help" name the
// elements that a crop can ask for.
El paint_view(const std::string& fixture, const std::string& label) {
    (void)fixture;
    quarn::text::el_text::TextStyle style;
    style.size = 13;
    return quarn::el::col().padding(20).child(
        quarn::el::col()
            .key("card")
            .width(200)
            .padding(12)
            .gap(8)
            .radius(10)
            .fill(Color{1, 1, 1, 1})
            .border(Color{0.75f, 0.75f, 0.8f, 1}, 1)
            .box_shadow({0, 4, 12, 0, Color{0, 0, 0, 0.35f}, false})
            .child(quarn::el::row()
                       .gap(8)
                       .child(quarn::el::icon(STAR, 16).color(Color{0.9f, 0.6f, 0.05f, 1}))
                       .child(quarn::el::text(label.empty() ? std::string("Kestrin card") : label)
                                  .font(style)
                                  .color(Color{0.1f, 0.1f, 0.15f, 1})))
            .child(quarn::el::el().key("bar").height(24).radius(6).gradient(Color{0.3f, 0.5f, 1, 1},
                                                                            Color{0.1f, 0.2f, 0.6f, 1}))
            .child(quarn::el::el()
                       .key("help")
                       .width(60)
                       .height(20)
                       .radius(4)
                       .fill(Color{0.9f, 0.9f, 0.92f, 1})
                       .tooltip("Due tomorrow")));
}

// The section name doubles as the key of the printed object, so "hits" gives {"hits":[...]}. The
// array is opened before the name is checked, which is harmless because the text lives in a local
// string until the end.
bool dump_paint(const quarn::runtime::RuntimeCore& rt, const std::string& section) {
    const quarn::runtime::PaintOutputs& p = rt.paint;
    std::string out;
    base::json::Writer w(out);
    w.begin_object();
    w.key(section);
    w.begin_array();
    if (section == "instances") {
        for (const quarn::render::Instance& i : p.instances) {
            w.begin_object();
            w.member("kind", static_cast<std::int64_t>(i.kind()));
            f4(w, "rect", i.rect);
            f4(w, "fill", i.fill);
            f4(w, "clip", i.clip);
            w.end_object();
        }
    } else if (section == "hits") {
        for (const auto& h : rt.hit.list) {
            w.begin_object();
            w.member("id", static_cast<std::int64_t>(h.id));
            rect(w, "rect", h.rect.corners());
            w.end_object();
        }
    } else if (section == "regions") {
        // Tooltip regions come out before gesture regions. The lists are walked by pointer so that
        // the loop body can tell which one it is in by comparing addresses.
        for (const auto* list : {&p.tooltip_regions, &p.gesture_regions})
            for (const auto& r : *list) {
                w.begin_object();
                w.member("kind", list == &p.tooltip_regions ? "tooltip" : "gesture");
                w.member("id", static_cast<std::int64_t>(r.id));
                rect(w, "rect", r.rect.corners());
                w.member("hits", static_cast<std::int64_t>(r.hits));
                w.end_object();
            }
    } else if (section == "paint") {
        // Paint records and nodes are matched by index, and the loop stops at the shorter list:
        // with 5 nodes and 3 records, the last two nodes are left out.
        for (std::size_t i = 0; i < p.nodes.size() && i < rt.nodes.size(); ++i) {
            const quarn::runtime::NodePaint& n = p.nodes[i];
            w.begin_object();
            w.member("path", std::string(rt.nodes[i].path));
            const float s = rt.pixel_scale;
            // Dividing by the pixel scale takes the painted rectangle back to layout points: at
            // scale 2, an x of 40 prints as 20.
            rect(w, "screen", {n.rect.x / s, n.rect.y / s, n.rect.z / s, n.rect.w / s});
            w.member("on_screen", n.on_screen);
            w.member("opacity", static_cast<double>(n.opacity));
            // Two axis scales are reduced to the larger one, so 1 across and 1.5 down prints 1.5.
            w.member("scale", static_cast<double>(std::max(n.scale_x, n.scale_y)));
            w.end_object();
        }
    } else if (section == "poses") {
        for (const quarn::runtime::Node& n : rt.nodes) {
            w.begin_object();
            w.member("path", std::string(n.path));
            // A node the scene presents no pose for still gets an entry, with a null rect and
            // without opacity or phase, so the entries keep matching the node list one to one.
            if (const auto pose = rt.scene.presented(n.stamp)) {
                rect(w, "rect", {pose->rect.x, pose->rect.y, pose->rect.width, pose->rect.height});
                w.member("opacity", static_cast<double>(pose->opacity));
                w.member("phase", static_cast<std::int64_t>(pose->phase));
            } else {
                w.key("rect");
                w.null();
            }
            w.end_object();
        }
    } else {
        // The half-written text is dropped here and nothing has been printed, so a caller can
        // offer the same section to another dump.
        return false;
    }
    w.end_array();
    w.end_object();
    print(out);
    return true;
}

// An empty result means success; otherwise the string is the reason, starting with "png" and the
// picture's name. The drawability check comes first, so a frame that cannot be drawn never opens a
// device.
std::optional<std::string> write_png(quarn::runtime::RuntimeCore& rt, const std::string& dir,
                                     const std::string& name, const std::optional<std::string>& crop_key) {
    if (const auto why = quarn::runtime::draw::undrawable(rt))
        return "png " + name + ": " + *why;
    // Opened on the first call that needs it and shared by later ones. A failed open leaves it
    // empty, so the next call tries again.
    static std::optional<quarn::render::Gpu> gpu;
    if (!gpu) {
        auto opened = quarn::render::Gpu::try_for(quarn::render::Gpu::instance(), nullptr, 0, false);
        if (!opened)
            return "png " + name + ": " + opened.error().message;
        gpu = opened.value();
    }
    // Built from the device above and reused for later pictures. It is declared after the device,
    // so at exit it is destroyed before it.
    static std::unique_ptr<quarn::render::Renderer> renderer;
    if (!renderer)
        renderer = std::make_unique<quarn::render::Renderer>(gpu->device, quarn::gpu::Format::Rgba8Srgb);
    const std::string path = dir + "/" + name + ".png";
    auto [w, h] = quarn::runtime::draw::frame_size(rt);
    std::vector<std::uint8_t> rgba = quarn::runtime::draw::snapshot(rt, *renderer, gpu->device, {1, 1, 1, 1});
    if (crop_key) {
        namespace tooling = quarn::tooling;
        std::vector<std::string> rest;
        // The options are parsed from the same words a command line would hold, so the crop lookup
        // receives an ordinary Args value; words the parser does not take go to the list beside
        // it.
        const tooling::args::Args args =
            tooling::args::Args::parse_with_rest({"--snap", path, "--crop", *crop_key}, rest);
        if (const auto r = tooling::crop::resolve_key(tooling::crop_nodes(rt), args, w, h, rt.pixel_scale)) {
            // The crop needs the width of the uncut picture to find its rows, so the width and
            // height may be replaced only after this call.
            rgba = tooling::crop::crop(rgba, w, *r);
            w = r->w;
            h = r->h;
        }
    }
    // From here on the size is that of the cut picture if there was a cut, both in the file and in
    // the printed line.
    if (auto done = quarn::render::write_png(path, w, h, rgba); !done)
        return "png " + name + ": " + done.error().message;
    std::string out;
    base::json::Writer j(out);
    j.begin_object();
    j.member("png", name);
    j.member("width", static_cast<std::int64_t>(w));
    j.member("height", static_cast<std::int64_t>(h));
    j.end_object();
    print(out);
    return std::nullopt;
}

} // namespace probe
