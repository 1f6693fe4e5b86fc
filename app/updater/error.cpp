#include "app/updater/error.hpp"

#include <cstdio>
#include <cstring>

namespace kestrin_desktop::updater {

base::Error with_context(std::string_view context, base::Error cause) {
    std::string text(context);
    text += ": ";
    text += cause.message;
    cause.message = std::move(text);
    return cause;
}

base::Error os_error(std::string_view context, int err) {
    return with_context(context, base::Error::from_io_error(err));
}

void print_line(std::string_view text) {
    std::string line = "kestrin-desktop: ";
    line += text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string redact_url(std::string_view url) {
    auto scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return std::string(url);
    auto start = scheme + 3;
    auto end = url.find_first_of("/?#", start);
    auto authority = url.substr(start, end == std::string_view::npos ? url.npos : end - start);
    auto at = authority.rfind('@');
    if (at == std::string_view::npos)
        return std::string(url);
    std::string out(url.substr(0, start));
    out += url.substr(start + at + 1);
    return out;
}

} // namespace kestrin_desktop::updater
