#pragma once
// The names a view's source reads most, from the modules that define them, gathered in one
// namespace: a view file takes them all with `using namespace quarn::el::names;` rather than a
// line per name and a spelling per module.

#include "quarn/motion/easing.hpp"
#include "quarn/motion/layer.hpp"
#include "quarn/motion/spring.hpp"
#include "quarn/motion/transition.hpp"
#include "quarn/quarn/color/color.hpp"
#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/text/font.hpp"
#include "quarn/quarn/text/icon_glyph.hpp"

namespace quarn::el::names {

using color::Color;
using el::ClickSig;
using el::col;
using el::Dimension;
using el::El;
using el::make_handler;
using el::row;
using el::TextAlign;
using el_tx::Tx;
using layout::AlignItems;
using layout::JustifyContent;
using layout::Overflow;
using quarn_motion::easing::Easing;
using quarn_motion::layer::Layer;
using quarn_motion::layer::MotionSpec;
using quarn_motion::spring::Spring;
using quarn_motion::spring::SpringPair;
using quarn_motion::transition::Transition;
using text::Font;
using text::icon::IconGlyph;
using text::icon::square_glyph;

} // namespace quarn::el::names
