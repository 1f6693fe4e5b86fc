#include "quarn/quarn/text/outline.hpp"

namespace quarn::text::outline {

Path outline_path(std::span<const std::uint8_t>, std::span<const float>, double) { return {}; }
Commands outline_commands(std::span<const Element>) { return {}; }
void shear_path(Path&, double) {}
Element offset_element(const Element& e, Point) { return e; }
std::vector<Cubic> split_monotone(const Cubic& c, int) { return {c}; }
double signed_area(std::span<const Element>) { return 0; }
Path reversed(std::span<const Element> path) { return Path(path.begin(), path.end()); }
Path embolden(std::span<const Element> path, float, float) { return Path(path.begin(), path.end()); }
void flatten_quad(Path&, Point, Point, Point, int) {}
void flatten_cubic(Path&, Point, Point, Point, Point, int) {}
Path flattened(std::span<const Element> path) { return Path(path.begin(), path.end()); }

} // namespace quarn::text::outline
