#include "quarn/quarn/text/svg_icon.hpp"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "quarn/quarn/text/svg_path.hpp"
#include "quarn/quarn/text/svg_xml.hpp"

namespace quarn::text {
namespace {

using svg_path::Point;
using svg_path::Segment;
using Kind = Segment::Kind;

std::string kinds(const std::vector<Segment>& segs) {
    std::string s;
    for (const Segment& g : segs)
        s += "MLCQZ"[static_cast<int>(g.kind)];
    return s;
}

TEST(SvgPath, CommandsRepeatAndEndAtTheFirstFault) {
    struct Case {
        std::string_view d;
        std::string_view kinds;
        Point end; // the last segment's end point
    };
    const Case cases[] = {
        {"M1 2 L3 4 5 6", "MLL", {5, 6}},        // a second pair repeats L
        {"m1 1 2 2", "ML", {3, 3}},              // after relative m the pair is a relative line
        {"M0,0 h5 v5 H0 V0", "MLLLL", {0, 0}},   // one comma between numbers
        {"M0 0 L1,,2", "M", {0, 0}},             // two commas: malformed number, stop
        {"L1 1 M2 2", "", {0, 0}},               // must start with a moveto
        {"M0 0L1.5.5", "ML", {1.5f, 0.5f}},      // a second '.' starts the next number
        {"M0 0 L1e1 2E-1", "ML", {10, 0.2f}},    // exponents
        {"M0 0 L1 2 X 3 4", "ML", {1, 2}},       // unknown letter stops
        {"M0 0 L1 2 3", "ML", {1, 2}},           // half a pair is dropped
        {"M0 0 L1e39 2", "M", {0, 0}},           // a non-finite number is unparsable
        {"M 1 1 L 2 2 Z L 5 5", "MLZL", {5, 5}}, // drawing after Z starts at the subpath
        {"M0 0 Q1 1 2 0 T4 0", "MQQ", {4, 0}},
        {"M0 0 C0 1 1 1 1 0 S2 -1 2 0", "MCC", {2, 0}},
        {"M0 0 A5 5 0 01 10 0", "MCC", {10, 0}}, // flags written without a separator
        {"M0 0 A0 5 0 0 1 10 0", "ML", {10, 0}}, // a zero radius is a straight line
        {"M3 3 A5 5 0 0 1 3 3", "M", {3, 3}},    // an arc to its start adds nothing
        {"M0 0 A5 5 0 2 1 10 0", "M", {0, 0}},   // a flag must be 0 or 1
    };
    for (const Case& c : cases) {
        auto segs = svg_path::parse(c.d);
        EXPECT_EQ(kinds(segs), c.kinds) << c.d;
        if (!segs.empty() && segs.back().kind != Kind::Close) {
            EXPECT_NEAR(segs.back().end().x, c.end.x, 1e-5) << c.d;
            EXPECT_NEAR(segs.back().end().y, c.end.y, 1e-5) << c.d;
        }
    }
}

TEST(SvgPath, SmoothCurvesReflectOnlyAfterTheirOwnKind) {
    auto s = svg_path::parse("M0 0 C1 2 3 2 4 0 S7 -2 8 0");
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[2].p[0], (Point{5, -2})); // (3, 2) mirrored about (4, 0)
    auto after_line = svg_path::parse("M0 0 L4 0 S7 -2 8 0");
    ASSERT_EQ(after_line.size(), 3u);
    EXPECT_EQ(after_line[2].p[0], (Point{4, 0}));
    auto t = svg_path::parse("M0 0 Q2 2 4 0 t4 0");
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[2].p[0], (Point{6, -2}));
    EXPECT_EQ(t[2].p[1], (Point{8, 0}));
}

TEST(SvgPath, ArcsFollowTheEllipseAndScaleRadiiThatCannotReach) {
    // A half circle of radius 5 from (0, 0) to (10, 0): every cubic's points lie on or near it.
    std::vector<Segment> out;
    svg_path::arc_to(out, {0, 0}, false, true, 5, 5, 0, {10, 0});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out.back().p[2], (Point{10, 0}));
    Point mid = out[0].p[2];
    EXPECT_NEAR(std::hypot(mid.x - 5, mid.y), 5, 1e-4);
    EXPECT_LT(mid.y, 0) << "sweep 1 with y down bends up";
    // Radius 1 cannot span 10 units: scaled to 5, the same half circle.
    std::vector<Segment> small;
    svg_path::arc_to(small, {0, 0}, false, true, 1, 1, 0, {10, 0});
    ASSERT_EQ(small.size(), 2u);
    EXPECT_NEAR(small[0].p[2].x, mid.x, 1e-4);
    EXPECT_NEAR(small[0].p[2].y, mid.y, 1e-4);
    // The large arc of a radius-10 circle through both points turns more than half a circle.
    std::vector<Segment> large;
    svg_path::arc_to(large, {0, 0}, true, false, 10, 10, 0, {10, 0});
    EXPECT_GE(large.size(), 3u);
    EXPECT_EQ(large.back().p[2], (Point{10, 0}));
    // A rotated ellipse still ends exactly at the end point.
    std::vector<Segment> rotated;
    svg_path::arc_to(rotated, {1, 2}, false, false, 8, 3, 0.7f, {9, -4});
    EXPECT_EQ(rotated.back().p[2], (Point{9, -4}));
}

TEST(SvgXml, ElementsAndAttributeLookupKeepTheirQuirks) {
    auto els = svg_xml::elements("<svg viewBox=\"0 0 24 24\">\n <g><circle cx=\"1\"/></g>< /x></svg>");
    ASSERT_EQ(els.size(), 4u);
    EXPECT_EQ(els[0].name, "svg");
    EXPECT_EQ(els[1].name, "g");
    EXPECT_EQ(els[2].name, "circle");
    EXPECT_EQ(els[3].name, ""); // only a piece starting with "</" is a closing tag; this one's
                                // name ends at the space after '<'

    struct Case {
        std::string_view element, name;
        std::optional<std::string_view> want;
    };
    const Case cases[] = {
        {"path d=\"M0 0\"", "d", "M0 0"},
        {"path id=\"d\" d=\"M1 1\"", "d", "M1 1"}, // a match inside a value is skipped
        {"path data-d=\"x\" d=\"y\"", "d", "y"},   // no white space before: skipped
        {"path d='M0 0'", "d", std::nullopt},      // single quotes are not recognised
        {"path d = \"M0 0\"", "d", std::nullopt},  // nor spaces around '='
        {"rect\u00a0width=\"3\"", "width", "3"},   // any Unicode white space counts
        {"rect fill-rule=\"evenodd\"", "fill", std::nullopt},
        {"rect fill=\"red", "fill", std::nullopt}, // unterminated
        {"d=\"x\"", "d", std::nullopt},            // nothing before the name
    };
    for (const Case& c : cases)
        EXPECT_EQ(svg_xml::attribute_value(c.element, c.name), c.want) << c.element;
}

TEST(SvgIcon, ShapesBecomePathData) {
    EXPECT_EQ(svg_icon::shape_path("circle", "circle cx=\"12\" cy=\"12\" r=\"10\""),
              "M2 12a10 10 0 1 0 20 0a10 10 0 1 0 -20 0Z");
    EXPECT_EQ(svg_icon::shape_path("rect", "rect x=\"1\" y=\"2\" width=\"4\" height=\"3\""), "M1 2h4v3h-4Z");
    // rx past half the width makes a capsule: r = width / 2.
    EXPECT_EQ(svg_icon::shape_path("rect", "rect width=\"4\" height=\"10\" rx=\"9\""),
              "M2 0h0a2 2 0 0 1 2 2v6a2 2 0 0 1 -2 2h-0a2 2 0 0 1 -2 -2v-6a2 2 0 0 1 2 -2Z");
    EXPECT_EQ(svg_icon::shape_path("line", "line x1=\"1px\" y1=\" 2 \" x2=\"bad\" y2=\"4\""), "M1 2L0 4");
    EXPECT_EQ(svg_icon::shape_path("path", "path fill=\"x\""), "");
}

std::vector<std::uint8_t> cover(std::string_view body, std::uint32_t side = 48, float view = 24) {
    return svg_icon::icon_coverage(body, view, side);
}
int at(const std::vector<std::uint8_t>& c, int x, int y, int side = 48) { return c[y * side + x]; }

TEST(SvgIcon, CircleCoversTheScaledDisc) {
    auto c = cover("<svg><circle cx=\"12\" cy=\"12\" r=\"10\"/></svg>");
    ASSERT_EQ(c.size(), 48u * 48u);
    // Radius 20 px about (24, 24): full inside, empty outside, half on the edge.
    double sum = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            double r = std::hypot(x + 0.5 - 24, y + 0.5 - 24);
            if (r < 19) {
                EXPECT_EQ(at(c, x, y), 255) << x << "," << y;
            }
            if (r > 21) {
                EXPECT_EQ(at(c, x, y), 0) << x << "," << y;
            }
            sum += at(c, x, y) / 255.0;
        }
    // FreeType flattens curves into chords a little inside the circle.
    EXPECT_NEAR(sum, 3.14159265 * 400, 12);
}

TEST(SvgIcon, PaintRules) {
    struct Case {
        std::string_view body;
        int inside;  // coverage at (24, 24)
        int on_edge; // coverage at (4, 24), where a stroke of the 0..24 box's x = 2 line lies
    };
    const Case cases[] = {
        // Fill by default; a colour name fills like any other.
        {"<rect x=\"2\" y=\"2\" width=\"20\" height=\"20\"/>", 255, 255},
        {"<rect x=\"2\" y=\"2\" width=\"20\" height=\"20\" fill=\"#f00\"/>", 255, 255},
        // A stroke without fill draws only the stroke.
        {"<rect x=\"2\" y=\"2\" width=\"20\" height=\"20\" stroke=\"black\" stroke-width=\"2\"/>", 0, 255},
        {"<rect x=\"2\" y=\"2\" width=\"20\" height=\"20\" fill=\"none\" stroke=\"x\" stroke-width=\"2\"/>",
         0, 255},
        // stroke="none" without fill draws nothing at all.
        {"<rect x=\"2\" y=\"2\" width=\"20\" height=\"20\" stroke=\"none\"/>", 0, 0},
        // Opacities multiply; half of 255 rounds to 128.
        {"<rect x=\"0\" y=\"0\" width=\"24\" height=\"24\" opacity=\" 0.5 \"/>", 128, 128},
        {"<rect x=\"0\" y=\"0\" width=\"24\" height=\"24\" opacity=\"0.5\" fill-opacity=\"0.5\"/>", 64, 64},
        {"<rect x=\"0\" y=\"0\" width=\"24\" height=\"24\" opacity=\"2\"/>", 255, 255},
        {"<rect x=\"0\" y=\"0\" width=\"24\" height=\"24\" opacity=\"half\"/>", 255, 255},
        // Even-odd leaves the inner square of two nested ones empty.
        {"<path d=\"M0 0h24v24h-24Z M6 6h12v12h-12Z\" fill-rule=\"evenodd\"/>", 0, 255},
        {"<path d=\"M0 0h24v24h-24Z M6 6h12v12h-12Z\"/>", 255, 255},
        // Two overlapping opaque shapes stay at 255.
        {"<rect width=\"24\" height=\"24\"/><rect width=\"24\" height=\"24\"/>", 255, 255},
        // Elements inside unknown ones draw; unknown shapes do not.
        {"<g fill=\"none\"><polygon points=\"0,0 24,0 24,24\"/></g>", 0, 0},
    };
    for (const Case& c : cases) {
        auto cov = cover(c.body);
        EXPECT_EQ(at(cov, 24, 24), c.inside) << c.body;
        EXPECT_EQ(at(cov, 4, 24), c.on_edge) << c.body;
    }
}

TEST(SvgIcon, StrokeWidthIsReadVerbatim) {
    // Horizontal line at y = 12 (pixel row 24 at side 48): width 4 covers 8 px, while "4px" is
    // unparsable and falls back to one unit (2 px).
    auto rows = [](std::string_view width) {
        std::string body = "<line x1=\"0\" y1=\"12\" x2=\"24\" y2=\"12\" stroke=\"c\" stroke-width=\"";
        body += width;
        body += "\"/>";
        auto c = cover(body);
        int n = 0;
        for (int y = 0; y < 48; ++y)
            n += at(c, 24, y) > 128;
        return n;
    };
    EXPECT_EQ(rows("4"), 8);
    EXPECT_EQ(rows("4px"), 2);
    EXPECT_EQ(rows(" 4"), 2);
}

TEST(SvgIcon, SidesAndBrokenDocuments) {
    EXPECT_TRUE(cover("<rect width=\"24\" height=\"24\"/>", 0).empty());
    EXPECT_TRUE(cover("<rect width=\"24\" height=\"24\"/>", 2047).empty());
    EXPECT_EQ(cover("<rect width=\"24\" height=\"24\"/>", 4).size(), 16u);
    EXPECT_EQ(cover("<rect width=\"24\" height=\"24\"/>", 4, 0)[0], 0) << "a zero view draws nothing";
    // Garbage, huge and non-finite numbers draw nothing harmful.
    for (std::string_view body :
         {"<path d=\"M1e30 1e30 L-1e30 5 A1e30 1 0 1 1 3e38 -3e38Z\"/>", "<circle r=\"nan\" cx=\"inf\"/>",
          "<path d=\"M0 0 L 24 24 L 0 24\" stroke=\"a\" stroke-width=\"1e38\"/>", "<<<>>>", "<path d=\"",
          // Zero-length strokes (the stroker cannot take them).
          "<line x1=\"3\" y1=\"3\" x2=\"3\" y2=\"3\" stroke=\"x\"/>",
          "<path d=\"M3 3 L3 3 Q3 3 3 3 C3 3 3 3 3 3 Z M4 4\" stroke=\"x\" stroke-linecap=\"round\"/>"}) {
        auto c = cover(body);
        EXPECT_EQ(c.size(), 48u * 48u) << body;
    }
}

} // namespace
} // namespace quarn::text
