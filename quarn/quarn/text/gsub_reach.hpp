#pragma once
// Whether a font's glyph substitutions can act on a text at all, read from its GSUB table. Some
// fonts spend most of a paragraph's shaping in lookups that can't match plain text (composing
// letters with combining marks); a text shown out of their reach is shaped without them.

struct hb_face_t;
struct hb_set_t;

namespace quarn::text::gsub_reach {

// True when none of the GSUB `lookups` can match a glyph sequence drawn only from `glyphs`, so
// leaving them out changes nothing. False whenever that can't be shown: a lookup type this
// reader doesn't follow, or a table that doesn't parse.
bool out_of_reach(hb_face_t* face, const hb_set_t* lookups, const hb_set_t* glyphs);

} // namespace quarn::text::gsub_reach
