/*
 * Builds the ffmpeg argument list for a recording; nothing is started here. encoder_args lets
 * container_of pick the container, refuses a path without a known extension, and then appends in
 * an order ffmpeg depends on: the options describing the raw input, "-i -" for standard input, the
 * container's codec and colour options, and the output path last.
 */
#include "quarn/quarn/record/video.hpp"

#include <charconv>

namespace quarn::record {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Every container converts to BT.709 limited range; 4:2:0 needs even sides, so those pad by
// a row or column rather than crop.
constexpr const char* EVEN_YUV420 = "pad=ceil(iw/2)*2:ceil(ih/2)*2,scale=out_color_matrix=bt709:out_range=tv,"
                                    "format=yuv420p";

} // namespace

std::optional<ContainerKind> container_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // Folders are cut off first; otherwise the dot in "a/.mp4" would not be at position 0 and the
    // name would pass as having an extension.
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A name that only starts with a dot (".mp4") has no extension.
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    std::string ext;
    for (char c : name.substr(dot + 1))
        ext += lower(c);
    if (ext == "mp4")
        return ContainerKind::Mp4;
    if (ext == "mov")
        return ContainerKind::Mov;
    if (ext == "webm")
        return ContainerKind::Webm;
    return std::nullopt;
}

std::string rate_text(double fps) {
    char buf[32];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // whatever the locale. It adds no terminating zero, so the end comes from r.ptr.
    const auto r = std::to_chars(buf, buf + sizeof buf, fps);
    return std::string(buf, r.ptr);
}

base::Result<std::vector<std::string>> encoder_args(const std::string& path, std::uint32_t width,
                                                    std::uint32_t height, double fps) {
    const std::optional<ContainerKind> kind = container_of(path);
    if (!kind)
        return base::Error::invalid_params("--video " + path + ": use a .mp4, .mov or .webm file");
    // Raw video has no header, so pixel format, size and rate must all be given before "-i", where
    // they apply to the input.
    std::vector<std::string> a = {
        "ffmpeg",   "-hide_banner", "-loglevel", "error",
        "-nostdin", "-y",           "-f",        "rawvideo",
        "-pix_fmt", "rgba",         "-s",        std::to_string(width) + "x" + std::to_string(height),
        "-r",       rate_text(fps), "-i",        "-"};
    // These only label the stream. The scale filter in each case does the actual conversion, so
    // the two must name the same matrix.
    const std::vector<std::string> bt709 = {"-colorspace", "bt709",      "-color_primaries",
                                            "bt709",       "-color_trc", "bt709"};
    switch (*kind) {
    case ContainerKind::Mp4:
        // The padding rounds each side up to even: 7x5 becomes 8x6, while 2080x1360 stays as it
        // is.
        a.insert(a.end(), {"-c:v", "libx264", "-preset", "medium", "-crf", "18", "-vf", EVEN_YUV420});
        a.insert(a.end(), bt709.begin(), bt709.end());
        // Moves the index to the front of the file, so playback can start before all of it has
        // loaded.
        a.insert(a.end(), {"-movflags", "+faststart"});
        break;
    case ContainerKind::Mov:
        // ProRes 4444 keeps the size and the alpha channel.
        a.insert(a.end(), {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le", "-vf",
                           "scale=out_color_matrix=bt709:out_range=tv", "-vendor", "apl0"});
        a.insert(a.end(), bt709.begin(), bt709.end());
        break;
    case ContainerKind::Webm:
        // For VP9 a bitrate of 0 turns "-crf" into a pure quality target instead of a limit beside
        // a bitrate.
        a.insert(a.end(), {"-c:v", "libvpx-vp9", "-crf", "30", "-b:v", "0", "-row-mt", "1", "-deadline",
                           "good", "-cpu-used", "4", "-vf", EVEN_YUV420});
        a.insert(a.end(), bt709.begin(), bt709.end());
        break;
    }
    // A relative name starting with '-' would read as an option.
    a.push_back(path.starts_with('-') ? "./" + path : path);
    return a;
}

} // namespace quarn::record
