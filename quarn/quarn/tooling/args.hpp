#pragma once
// The tooling options every framework program accepts, parsed before anything else runs.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "quarn/geometry/geometry.hpp"
#include "quarn/quarn/window/options.hpp"

namespace quarn::tooling::args {

// Ends the process for a tooling error: the message and a newline on standard error, status 2.
[[noreturn]] void die(std::string_view message);

// The pieces of `text` between `separator`s, each trimmed and read as a number; the first
// piece that is no number fails the whole list ("not a number: <piece>").
base::Result<std::vector<float>> parse_f32_list(std::string_view text, char separator);

using Rect = quarn::geometry::Rect;
using Size = quarn::geometry::Size;

// --playground: not given, given without a story, or given with one.
struct PlaygroundArg {
    bool given = false;
    std::optional<std::string> story;
    friend bool operator==(const PlaygroundArg&, const PlaygroundArg&) = default;
};

struct RunLength {
    enum class Kind : std::uint8_t { Unset, Auto, Seconds };
    Kind kind = Kind::Unset;
    double seconds = 0;
    friend bool operator==(const RunLength&, const RunLength&) = default;
};

enum class KeysCorner : std::uint8_t { Off, BottomLeft, Bottom, BottomRight, TopLeft, Top, TopRight };
enum class KeysTheme : std::uint8_t { Auto, Light, Dark };

struct Args {
    std::optional<std::string> snap;
    std::optional<std::string> scene;
    PlaygroundArg playground;
    std::optional<std::string> variant;
    bool whole_window = false;
    std::optional<std::string> crop_key;
    std::vector<Rect> crop_rects;
    std::optional<double> at;
    std::optional<std::string> at_mark;
    std::optional<Size> size;
    std::optional<float> scale;
    std::optional<std::string> theme;
    std::optional<std::string> script;
    std::optional<std::uint64_t> frames;
    double fps = 60;
    double start = 0;
    std::optional<std::string> start_mark;
    std::optional<std::string> out;
    std::optional<std::string> video;
    RunLength duration;
    KeysCorner keys = KeysCorner::Off;
    KeysTheme keys_theme = KeysTheme::Auto;
    bool pointer = false;
    std::optional<std::string> desktop;
    std::optional<std::string> window;
    std::optional<std::string> strip;
    std::uint64_t every = 1;
    std::uint64_t cols = 10;
    std::optional<std::string> tree;
    std::optional<std::string> trace;
    bool trace_all = false;
    bool native = false;
    bool first_pixels = false;
    bool list_windows = false;
    bool list_scenes = false;
    bool chrome = false;

    // The process arguments after the program name.
    static Args parse();
    // The first call in the process keeps the non-option arguments for extra_args().
    static Args parse_from(std::vector<std::string> argv);
    // Like parse_from, returning the non-option arguments instead of storing them.
    static Args parse_with_rest(std::vector<std::string> argv, std::vector<std::string>& rest);

    // True when the options ask for a run without a live window.
    bool headless() const;
    // What the window layer reads of these options.
    window::RunOptions run_options() const;
};

// The usage text of -h and --help, without its final newline.
extern const std::string_view USAGE;

// The arguments of a command line as the kernel keeps it (each one ended by a NUL), after the
// first one, the program's name.
std::vector<std::string> collect_args(std::string_view cmdline);

} // namespace quarn::tooling::args

namespace quarn::tooling {

// The arguments that are no tooling options, in order; parses the process arguments first
// when nothing has been parsed yet.
const std::vector<std::string>& extra_args();

} // namespace quarn::tooling
