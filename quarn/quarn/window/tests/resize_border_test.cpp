// The invisible resize border of a window with its own title bar: which edge or corner a
// point lies on.

#include <gtest/gtest.h>

#include "quarn/quarn/window/resize_border.hpp"

namespace {

using quarn::window::resize_border::at;
using quarn::window::resize_border::Edge;

TEST(ResizeBorder, EdgesAndCornersOfA400By300Window) {
    struct Case {
        float x, y;
        Edge edge;
    };
    const Case cases[] = {
        {200, 150, Edge::Off}, // the content
        {200, 0, Edge::Top},           {200, 4.9f, Edge::Top},
        {200, 5, Edge::Off}, // past the band
        {200, 299, Edge::Bottom},      {200, 295, Edge::Bottom},
        {0, 150, Edge::Left},          {399, 150, Edge::Right},
        {0, 0, Edge::TopLeft},         {13, 2, Edge::TopLeft}, // along the top, within the corner's stretch
        {2, 13, Edge::TopLeft},        {14, 2, Edge::Top},     // past it
        {399, 0, Edge::TopRight},      {387, 1, Edge::TopRight},
        {0, 299, Edge::BottomLeft},    {399, 299, Edge::BottomRight},
        {397, 290, Edge::BottomRight}, {10, 10, Edge::Off},   // inside the corner's stretch but off the band
        {-1, 150, Edge::Off},          {400, 150, Edge::Off}, // outside the window
    };
    for (const Case& c : cases)
        EXPECT_EQ(at(400, 300, c.x, c.y), c.edge) << c.x << "," << c.y;
}

} // namespace
