/*
 * Lays text out with the real text system and returns it as a LineLayout. lay_out turns the spec
 * into a request to one shared system; the Owned it returns holds the built layout and passes each
 * question to a view of it.
 */
#include "replay_layout.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"

#include "quarn/quarn/edit_text_layout/text_layout.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace quarn::edit::tools {

namespace {

// Keeps the laid-out text alive beside the view of it.
class Owned final : public LineLayout {
  public:
    explicit Owned(text::text_system::LayoutRc rc) : rc_(std::move(rc)), view_(*rc_) {}
    std::uint64_t line_edge(std::uint64_t offset, bool forward) const override {
        return view_.line_edge(offset, forward);
    }
    std::optional<std::uint64_t> vertical_move(std::uint64_t offset, bool down) const override {
        return view_.vertical_move(offset, down);
    }

  private:
    // Must stay declared before view_, which refers to the layout held here: members are built in
    // this order and destroyed in reverse.
    text::text_system::LayoutRc rc_;
    edit_text_layout::TextLayout view_;
};

text::text_system::TextSystem& system() {
    // The text tests' fonts, so that the goldens don't depend on the machine's.
    static const auto dir = quarn::testing::fonts::use_standard_fonts();
    // Built after dir, so the fonts are set up first, and kept for later calls.
    static text::text_system::TextSystem sys{{}, {"DejaVu Sans", "DejaVu Sans Mono"}};
    return sys;
}

} // namespace

bool layouts_available() { return true; }

std::unique_ptr<LineLayout> lay_out(const LayoutSpec& spec, std::string_view text) {
    text::el_text::TextStyle style;
    // Any name other than "mono" gives the sans font.
    style.font =
        spec.font == "mono" ? text::el_text::TextStyle::Font::Mono : text::el_text::TextStyle::Font::Sans;
    style.size = spec.size;
    text::text_system::BuildInput in;
    in.text = text;
    in.style = &style;
    in.scale = 1.0f;
    in.max_width = spec.width;
    in.cacheable = false;
    return std::make_unique<Owned>(system().build_layout(in));
}

} // namespace quarn::edit::tools
