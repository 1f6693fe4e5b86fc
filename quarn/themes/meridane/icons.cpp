/*
 * Defines the icons this theme draws itself, each an SVG path passed to square_glyph with a name
 * and a number. The paths use currentColor rather than a fixed colour, and their coordinates stay
 * within the number given last, 16 or 20, so the two must change together. The kit stores the
 * addresses of these objects.
 */
#include "quarn/themes/meridane/meridane.hpp"

namespace quarn_theme_meridane::icons {

using quarn::text::icon::square_glyph;

const IconGlyph FILL_TRIANGLE_DOWN = square_glyph(
    "fill-triangle-down",
    R"(<path d="M5.37624 6.75194C5.18184 6.41861 5.42224 6 5.80814 6H10.1921C10.578 6 10.8184 6.41861 10.624 6.75194L8.43203 10.5096C8.23909 10.8404 7.76119 10.8404 7.56825 10.5096L5.37624 6.75194Z" fill="currentColor"/>)",
    16);
const IconGlyph CLOSE = square_glyph(
    "close",
    R"(<path d="M14.4446 5.55566L5.55566 14.4446M5.55566 5.55566L14.4446 14.4446" stroke="currentColor" stroke-linejoin="round"/>)",
    20);
const IconGlyph XMARK_SMALL = square_glyph(
    "xmark-small", R"(<path d="M4.25 11.75L11.75 4.25M11.75 11.75L4.25 4.25" stroke="currentColor"/>)", 16);
// The back sheet is an open line that stops at the front sheet's edges, so its covered corner is
// not drawn.
const IconGlyph COPY = square_glyph(
    "copy",
    R"(<path d="M6.2513 6.24935V2.91602H17.0846V13.7493H13.7513M13.7513 6.24935V17.0827H2.91797V6.24935H13.7513Z" stroke="currentColor" stroke-linecap="round"/>)",
    20);
// The handle ends on the lens's rim: 6.889 + 4.889 * 0.7071 is about 10.345.
const IconGlyph MAGNIFYING_GLASS = square_glyph(
    "magnifying-glass",
    R"(<path d="M14 14L10.3454 10.3454M6.88889 11.7778C9.58889 11.7778 11.7778 9.58889 11.7778 6.88889C11.7778 4.18889 9.58889 2 6.88889 2C4.18889 2 2 4.18889 2 6.88889C2 9.58889 4.18889 11.7778 6.88889 11.7778Z" stroke="currentColor"/>)",
    16);
// The even-odd rule turns the inner cross into a hole in the disc.
const IconGlyph CIRCLE_X = square_glyph(
    "circle-x",
    R"(<path fill-rule="evenodd" clip-rule="evenodd" d="M1.6665 10.0003C1.6665 5.39795 5.39746 1.66699 9.99984 1.66699C14.6022 1.66699 18.3332 5.39795 18.3332 10.0003C18.3332 14.6027 14.6022 18.3337 9.99984 18.3337C5.39746 18.3337 1.6665 14.6027 1.6665 10.0003ZM7.49984 6.91107L6.91058 7.50033L9.41058 10.0003L6.91058 12.5003L7.49984 13.0896L9.99984 10.5896L12.4998 13.0896L13.0891 12.5003L10.5891 10.0003L13.0891 7.50033L12.4998 6.91107L9.99984 9.41107L7.49984 6.91107Z" fill="currentColor"/>)",
    20);

} // namespace quarn_theme_meridane::icons
