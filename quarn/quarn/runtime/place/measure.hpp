#pragma once
// The measure and rebuild step: the only place the view runs. One call builds the element tree
// inside the window's memo scope, repairs repeated sibling keys, mounts the window of every
// virtual stack, flattens the tree (reusing unchanged memoised subtrees), lays it out, runs
// again while a virtual list's mounted rows fall short of its viewport, and hands the result
// to the apply phase. A flush that nothing but layout can have caused lays the retained nodes
// out again without the view.

#include <functional>

#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/runtime/cx/cx.hpp"
#include "quarn/quarn/runtime/place/apply.hpp"

namespace quarn::runtime::place {

// The window's view over its state: the root element for a build context.
using View = std::function<el::El(cx::Cx&)>;

// From this iteration of a pass on, every virtual list mounts all its rows.
inline constexpr std::uint32_t MOUNT_ALL_FROM = 9;

// One measure pass: the build the apply phase takes. The runtime's node list (the tree on
// screen) is left whole; the new list is written into the spare node buffer.
place::Build measure_pass(RuntimeCore& rt, const el_tx::Tx& tx, const View& view);

// Gives up a build that another pass will replace: the nodes memo reuse moved go back to the
// tree on screen, the buffers back to the runtime, and the id index describes the tree on
// screen again.
void absorb(RuntimeCore& rt, place::Build build);

// Answers the reads a build noted against its own layout; when one moved, the build is given
// up and the view runs again with the new values, at most twice. Returns the build to apply.
place::Build deliver_layout_reads(RuntimeCore& rt, place::Build build, const el_tx::Tx& tx, const View& view);

// Whether the retained nodes may be laid out again without the view: only an image's aspect
// ratio changed, the scale and colour blending are those of the last build, no playground,
// and no node carries what the view would have to work out again (an aspect box, an anchor
// that fits itself, live bindings, an image supplying its aspect).
bool layout_only(const RuntimeCore& rt, const el_tx::Tx& tx);

// The step: a build (layout-only when it may, else a pass), then the apply, then the memo
// cache drops what this build did not meet.
void measure(RuntimeCore& rt, el_tx::Tx& tx, const View& view);

// The height in points the view's content wants, built and laid out once outside the frame
// (for a window that sizes itself to its content): the root's height, the viewport's when the
// view builds nothing, as `content_height` rounds it. The tree on screen stays as it is.
float measure_content(RuntimeCore& rt, const View& view);
// Rounded up to whole device pixels, with a thousandth of a point of slack so float noise
// never adds a pixel, and at least 1 point.
float content_height(float height, float pixel_scale);

} // namespace quarn::runtime::place
