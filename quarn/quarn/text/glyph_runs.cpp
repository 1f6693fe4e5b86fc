#include "quarn/quarn/text/text_system.hpp"

// The glyph run cache lives with glyph emission; until it is here there is nothing to trim.
namespace quarn::text::text_system {

void TextSystem::trim_glyph_runs() {}
void TextSystem::drop_glyph_runs(const Layout&) {}

} // namespace quarn::text::text_system
