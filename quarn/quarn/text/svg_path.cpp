/*
 * Turns path text into segments with absolute coordinates, rewriting arcs as cubic curves on the
 * way. `parse` moves a `Cursor` over the text and handles one command's operands per pass,
 * carrying the current point, the subpath start and the last control points from pass to pass.
 * Operands are measured by `number_length` and then valued by `convert`, and `parse_number` uses
 * the same pair, so attributes and path data share one number syntax. A segment is appended only
 * once its operands have all been read, so bad data leaves no half-built segment behind.
 */
#include "quarn/quarn/text/svg_path.hpp"

#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>

namespace quarn::text::svg_path {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The length of the number at the start of `s` (0 when there is none): sign, digits, a
// fraction and an exponent. A second '.' ends the number, so "1.5.5" is two numbers.
std::size_t number_length(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    // Counts digits on both sides of the point, so "5." and ".5" are numbers while "." and "-"
    // give 0.
    std::size_t digits = 0;
    while (i < s.size() && is_digit(s[i]))
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return 0;
    // The exponent is taken only when a digit follows it: "2e3" has length 3, but "2em" has length
    // 1 and leaves the "em" unread.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            ++j;
        if (j < s.size() && is_digit(s[j])) {
            while (j < s.size() && is_digit(s[j]))
                ++j;
            i = j;
        }
    }
    return i;
}

// Converts a text `number_length` accepted whole; non-finite results (overflow) are refused.
bool convert(std::string_view s, float& out) {
    // std::from_chars does not accept a leading plus sign, though path data does.
    if (!s.empty() && s[0] == '+')
        s.remove_prefix(1);
    double v = 0.0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (end != s.data() + s.size() || (ec != std::errc() && ec != std::errc::result_out_of_range))
        return false;
    if (ec == std::errc::result_out_of_range && std::abs(v) > 1.0)
        return false; // overflow; an underflow is a (near) zero and stays a number
    // 1e39 fits a double but not a float, so finiteness has to be tested after narrowing.
    float f = static_cast<float>(v);
    if (!std::isfinite(f))
        return false;
    out = f;
    return true;
}

// Read position in the path text. A failed read leaves `i` where it was; a successful one also
// eats the separator after it, so the next read starts right on an operand or a command letter. A
// second comma is not eaten, which makes "1,,2" stop the parse.
struct Cursor {
    std::string_view s;
    std::size_t i = 0;

    void skip_space() {
        while (i < s.size() && is_space(s[i]))
            ++i;
    }
    // Whitespace, at most one comma, whitespace.
    void skip_separator() {
        skip_space();
        if (i < s.size() && s[i] == ',') {
            ++i;
            skip_space();
        }
    }
    // Looks at one character only: a lone '-' passes here and is then refused by `number`.
    bool at_number() const {
        return i < s.size() && (is_digit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.');
    }
    std::optional<float> number() {
        std::size_t n = number_length(s.substr(i));
        float v = 0.0f;
        if (n == 0 || !convert(s.substr(i, n), v))
            return std::nullopt;
        i += n;
        skip_separator();
        return v;
    }
    // Reads a single character, because arc flags may be written without separators: "0110" is
    // flag 0, flag 1 and then the number 10, where `number` would swallow it whole.
    std::optional<bool> flag() {
        if (i >= s.size() || (s[i] != '0' && s[i] != '1'))
            return std::nullopt;
        bool v = s[i++] == '1';
        skip_separator();
        return v;
    }
};

} // namespace

// The length must match the whole text, so "24px" and " 24" are refused; `out` is written only on
// success.
bool parse_number(std::string_view text, float& out) {
    std::size_t n = number_length(text);
    return n != 0 && n == text.size() && convert(text, out);
}

void arc_to(std::vector<Segment>& out, Point from, bool large_arc, bool sweep, float rx_in, float ry_in,
            float rotation, Point to) {
    using Kind = Segment::Kind;
    if (from == to)
        return;
    double rx = std::abs(double{rx_in}), ry = std::abs(double{ry_in});
    if (rx == 0.0 || ry == 0.0) {
        out.push_back({Kind::LineTo, {to}});
        return;
    }
    // Endpoint to centre parameterisation (SVG 1.1, appendix F.6.5 and F.6.6).
    double cos_phi = std::cos(double{rotation}), sin_phi = std::sin(double{rotation});
    // Half the chord between the end points, turned into the ellipse's own axes so that the radii
    // apply directly to x1 and y1.
    double dx = (double{from.x} - to.x) / 2.0, dy = (double{from.y} - to.y) / 2.0;
    double x1 = cos_phi * dx + sin_phi * dy;
    double y1 = -sin_phi * dx + cos_phi * dy;
    double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    // Above 1 the radii are too short to span the chord, and scaling by the root makes them just
    // reach. From (0,0) to (10,0) with both radii 3, lambda is 25/9 and the radii grow to 5.
    if (lambda > 1.0) {
        double k = std::sqrt(lambda);
        rx *= k;
        ry *= k;
    }
    double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // Once the radii have been scaled up, `num` is zero in theory and may round to slightly below
    // it; the clamp keeps the root from becoming NaN.
    double coef = den > 0.0 ? std::sqrt(std::max(num / den, 0.0)) : 0.0;
    // Two ellipses of this size pass through both points; the sign picks the centre that matches
    // the flags.
    if (large_arc == sweep)
        coef = -coef;
    double cx1 = coef * (rx * y1 / ry);
    double cy1 = coef * -(ry * x1 / rx);
    double cx = cos_phi * cx1 - sin_phi * cy1 + (double{from.x} + to.x) / 2.0;
    double cy = sin_phi * cx1 + cos_phi * cy1 + (double{from.y} + to.y) / 2.0;

    auto angle = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    double ux = (x1 - cx1) / rx, uy = (y1 - cy1) / ry;
    double vx = (-x1 - cx1) / rx, vy = (-y1 - cy1) / ry;
    double theta = angle(1.0, 0.0, ux, uy);
    double delta = angle(ux, uy, vx, vy);
    // atan2 gives the shorter way round, so a full turn is added when its direction disagrees with
    // `sweep`: -π/2 becomes 3π/2.
    if (!sweep && delta > 0.0)
        delta -= 2.0 * std::numbers::pi;
    else if (sweep && delta < 0.0)
        delta += 2.0 * std::numbers::pi;
    // Must come before the segment count, since converting a non-finite value to int is undefined.
    // The line still brings the path to `to`.
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(theta) || !std::isfinite(delta)) {
        out.push_back({Kind::LineTo, {to}});
        return;
    }

    // Quarter turns at most per cubic, with the usual 4/3 tan(θ/4) handle length.
    int count = std::max(1, static_cast<int>(std::ceil(std::abs(delta) / (std::numbers::pi / 2.0) - 1e-9)));
    // `step` keeps the sign of `delta`, and so does `handle`, which points the tangents along the
    // direction of travel. The 1e-9 taken off above keeps a half turn that rounds slightly over π
    // at two curves rather than three.
    double step = delta / count;
    double handle = 4.0 / 3.0 * std::tan(step / 4.0);
    auto on_ellipse = [&](double t, double& x, double& y, double& ddx, double& ddy) {
        double ct = std::cos(t), st = std::sin(t);
        x = cx + rx * cos_phi * ct - ry * sin_phi * st;
        y = cy + rx * sin_phi * ct + ry * cos_phi * st;
        ddx = -rx * cos_phi * st - ry * sin_phi * ct;
        ddy = -rx * sin_phi * st + ry * cos_phi * ct;
    };
    double t = theta;
    double px, py, pdx, pdy;
    on_ellipse(t, px, py, pdx, pdy);
    // The computed start may differ from `from` by rounding; using the given point keeps the first
    // handle attached to the path.
    px = from.x;
    py = from.y;
    for (int k = 0; k < count; ++k) {
        double t2 = t + step;
        double qx, qy, qdx, qdy;
        on_ellipse(t2, qx, qy, qdx, qdy);
        Point end = k + 1 == count ? to : Point{static_cast<float>(qx), static_cast<float>(qy)};
        out.push_back(
            {Kind::CurveTo,
             {Point{static_cast<float>(px + handle * pdx), static_cast<float>(py + handle * pdy)},
              Point{static_cast<float>(qx - handle * qdx), static_cast<float>(qy - handle * qdy)}, end}});
        px = qx;
        py = qy;
        pdx = qdx;
        pdy = qdy;
        t = t2;
    }
}

std::vector<Segment> parse(std::string_view d) {
    using Kind = Segment::Kind;
    std::vector<Segment> out;
    Cursor c{d};
    c.skip_space();
    if (c.i >= d.size() || (d[c.i] != 'M' && d[c.i] != 'm'))
        return out;

    Point cur, start;
    Point last_cubic, last_quad; // second cubic control, quadratic control
    char prev = 0;               // the previous command, upper case
    char cmd = 0;
    bool rel = false;
    while (true) {
        if (c.i >= d.size())
            break;
        if (!c.at_number()) {
            char letter = d[c.i];
            // Clearing bit 0x20 maps a lower-case letter to upper case, so a difference between
            // the two marks a relative command.
            char upper = static_cast<char>(letter & ~0x20);
            if (letter < 'A' || std::string_view("MLHVCSQTAZ").find(upper) == std::string_view::npos)
                break;
            cmd = upper;
            rel = letter != upper;
            ++c.i;
            c.skip_separator();
            if (cmd == 'Z') {
                out.push_back({Kind::Close, {}});
                // A relative command after a closepath counts from the subpath's start: "M10
                // 10h5zl1 0" ends at (11,10).
                cur = start;
                prev = 'Z';
                if (c.i < d.size() && c.at_number())
                    break; // numbers cannot follow a closepath
                continue;
            }
        } else if (cmd == 0 || cmd == 'Z') {
            break;
        }
        // Fixed before any operand is read, so the controls and the end of a relative curve are
        // all measured from the same point.
        Point base = rel ? cur : Point{};
        auto pt = [&](float x, float y) { return Point{base.x + x, base.y + y}; };
        bool ok = true;
        // After one failure this returns 0 without reading on, so a case can read its operands in
        // a row and test `ok` once. Keep the reads as separate declarators: those run left to
        // right, while function arguments have no such guarantee.
        auto num = [&]() {
            auto v = ok ? c.number() : std::nullopt;
            ok = ok && v.has_value();
            return v.value_or(0.0f);
        };
        switch (cmd) {
        case 'M': {
            float x = num(), y = num();
            if (!ok)
                break;
            // `rel` survives the switch to 'L' below: "m1 1 2 2" moves to (1,1) and draws a line
            // to (3,3).
            cur = start = pt(x, y);
            out.push_back({Kind::MoveTo, {cur}});
            cmd = 'L'; // further pairs are lines
            break;
        }
        case 'L': {
            float x = num(), y = num();
            if (!ok)
                break;
            cur = pt(x, y);
            out.push_back({Kind::LineTo, {cur}});
            break;
        }
        case 'H': {
            float x = num();
            if (!ok)
                break;
            // `pt` would not do here, as its absolute base is the origin and y would be lost.
            cur = Point{rel ? cur.x + x : x, cur.y};
            out.push_back({Kind::LineTo, {cur}});
            break;
        }
        case 'V': {
            float y = num();
            if (!ok)
                break;
            cur = Point{cur.x, rel ? cur.y + y : y};
            out.push_back({Kind::LineTo, {cur}});
            break;
        }
        case 'C':
        case 'S': {
            Point c1 = cur;
            if (cmd == 'C') {
                float x1 = num(), y1 = num();
                c1 = pt(x1, y1);
            } else if (prev == 'C' || prev == 'S') {
                // Mirrors the last control through the current point: with `cur` (10,10) and
                // control (8,6) this gives (12,14). After any other command the control stays at
                // `cur`.
                c1 = Point{2 * cur.x - last_cubic.x, 2 * cur.y - last_cubic.y};
            }
            float x2 = num(), y2 = num(), x = num(), y = num();
            if (!ok)
                break;
            Point c2 = pt(x2, y2), end = pt(x, y);
            out.push_back({Kind::CurveTo, {c1, c2, end}});
            last_cubic = c2;
            cur = end;
            break;
        }
        case 'Q':
        case 'T': {
            Point q = cur;
            if (cmd == 'Q') {
                float x1 = num(), y1 = num();
                q = pt(x1, y1);
            } else if (prev == 'Q' || prev == 'T') {
                q = Point{2 * cur.x - last_quad.x, 2 * cur.y - last_quad.y};
            }
            float x = num(), y = num();
            if (!ok)
                break;
            Point end = pt(x, y);
            out.push_back({Kind::QuadTo, {q, end}});
            // Stored for 'T' as well, so a run of them keeps reflecting the control before it.
            last_quad = q;
            cur = end;
            break;
        }
        case 'A': {
            float rx = num(), ry = num(), rot = num();
            std::optional<bool> large = ok ? c.flag() : std::nullopt;
            std::optional<bool> sweep = large ? c.flag() : std::nullopt;
            // The dereferences below rely on this: `ok` stays true only when both flags were read.
            ok = ok && sweep.has_value();
            float x = num(), y = num();
            if (!ok)
                break;
            Point end = pt(x, y);
            arc_to(out, cur, *large, *sweep, rx, ry, static_cast<float>(rot * (std::numbers::pi / 180.0)),
                   end);
            cur = end;
            break;
        }
        default:
            ok = false;
        }
        // The breaks inside the cases leave only the switch; this one ends the parse.
        if (!ok)
            break;
        prev = cmd;
    }
    return out;
}

} // namespace quarn::text::svg_path
