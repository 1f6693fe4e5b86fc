/*
 * Turns the file URLs of a URI list into local paths. The list reader cuts the payload into lines
 * and hands each candidate to the URL decoder, which yields a whole decoded path or nothing, so a
 * rejected line drops out without disturbing its neighbours. No state is kept between calls.
 */
#include "quarn/quarn/clipboard/file_urls.hpp"

namespace quarn::clipboard {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Only `s` is folded, and only A to Z, so `prefix` must be given in lower case.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

std::optional<std::string> file_path(std::string_view url) {
    if (!starts_with_ci(url, "file:"))
        return std::nullopt;
    std::string_view rest = url.substr(5);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        // The slash that ends the host stays as the path's first character: "localhost/p" leaves
        // "/p". Without a slash there is no path.
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos)
            return std::nullopt;
        const std::string_view host = rest.substr(0, slash);
        // Another machine's file is no path here.
        if (!host.empty() && !(host.size() == 9 && starts_with_ci(host, "localhost")))
            return std::nullopt;
        rest.remove_prefix(slash);
    }
    if (!rest.starts_with('/'))
        return std::nullopt;
    std::string path;
    path.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path.push_back(rest[i]);
            continue;
        }
        // Both digits must lie inside the text: in "/a%4" the '%' is at 2 and 2 + 2 reaches the
        // size 4, so the URL is refused.
        if (i + 2 >= rest.size())
            return std::nullopt;
        const int hi = hex_digit(rest[i + 1]), lo = hex_digit(rest[i + 2]);
        // A NUL would cut the path short wherever it is handed to the system.
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0))
            return std::nullopt;
        path.push_back(char(hi * 16 + lo));
        i += 2;
    }
    return path;
}

std::vector<std::string> collect_file_urls(std::string_view uri_list) {
    std::vector<std::string> out;
    while (!uri_list.empty()) {
        const std::size_t end = uri_list.find('\n');
        std::string_view line = uri_list.substr(0, end);
        // With npos the rest is the last line, so a list without a final line end is read whole.
        uri_list.remove_prefix(end == std::string_view::npos ? uri_list.size() : end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.empty() || line.starts_with('#'))
            continue;
        if (auto path = file_path(line))
            out.push_back(std::move(*path));
    }
    return out;
}

} // namespace quarn::clipboard
