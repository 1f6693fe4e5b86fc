// The static web client: files of the web folder, with the start page for every path the
// folder doesn't hold, so the client can route on its own.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/base.hpp"
#include "core/ipc/socket.hpp"
#include "core/server/web/handler.hpp"

namespace kestrin_core::server::web {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view START_PAGE = "index.html";

// `path` after following every link, when it lies inside `dir` (itself resolved).
std::optional<fs::path> inside(const fs::path& dir, const fs::path& path) {
    // Both sides are resolved, since a link in the path of `dir` itself would otherwise make the
    // prefixes differ. canonical also fails for a path that doesn't exist, so a missing file gives
    // nullopt.
    std::error_code ec;
    auto real_dir = fs::canonical(dir, ec);
    if (ec)
        return std::nullopt;
    auto real = fs::canonical(path, ec);
    if (ec)
        return std::nullopt;
    // The closing slash keeps sibling folders apart: with "/srv/web" as the folder,
    // "/srv/web2/a.js" starts with "/srv/web" but not with "/srv/web/".
    auto d = real_dir.native(), p = real.native();
    if (!d.ends_with('/'))
        d += '/';
    if (!p.starts_with(d))
        return std::nullopt;
    return real;
}

std::optional<std::string> read_regular_file(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    // Checked on the open descriptor, so the answer concerns the same file that is read below;
    // opening a directory read-only succeeds and is turned away here.
    struct stat st;
    if (::fstat(fd.get(), &st) < 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    std::string data;
    data.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    // One read may return less than asked. A file that shrank since fstat ends the loop early and
    // the resize below drops the unread tail; one that grew is cut at the old size.
    while (got < data.size()) {
        ssize_t n = ::read(fd.get(), data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    return data;
}

} // namespace

// Rebuilds the path from its non-empty parts: "/assets//./app.js" becomes "assets/app.js". Escapes
// aren't decoded, so "%2e%2e" is an ordinary name here.
std::string static_file(const fs::path& dir, std::string_view request_path) {
    if (request_path.ends_with('/'))
        return std::string(START_PAGE);
    std::vector<std::string_view> parts;
    bool first = true;
    std::string_view rest = request_path;
    while (!rest.empty()) {
        auto slash = rest.find('/');
        auto part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty())
            continue;
        // `first` stays true across empty parts, so "/./app.js" gives the start page while
        // "/a/./app.js" gives "a/app.js".
        if (part == ".." || (part == "." && first))
            return std::string(START_PAGE);
        first = false;
        if (part != ".")
            parts.push_back(part);
    }
    if (parts.empty())
        return std::string(START_PAGE);
    std::string rel;
    for (auto p : parts) {
        if (!rel.empty())
            rel += '/';
        rel += p;
    }
    std::error_code ec;
    auto full = dir / rel;
    // The relative name is returned, not the resolved one, so a link gets its content type from
    // the name requested.
    if (fs::is_regular_file(full, ec) && inside(dir, full))
        return rel;
    return std::string(START_PAGE);
}

std::string_view content_type(std::string_view file) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
    // "js/app.min.js" ends up as "js"; the comparison is case-sensitive.
    auto name = file.substr(file.rfind('/') + 1);
    auto dot = name.rfind('.');
    auto ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    struct Type {
        std::string_view ext, type;
    };
    static constexpr Type types[] = {
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"html", "text/html; charset=utf-8"},
        {"json", "application/json"},
        {"webmanifest", "application/json"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"ico", "image/x-icon"},
        {"woff2", "font/woff2"},
    };
    for (const auto& t : types)
        if (t.ext == ext)
            return t.type;
    return "application/octet-stream";
}

std::string_view cache_control(std::string_view file) {
    return file.substr(file.rfind('/') + 1) == START_PAGE ? "no-cache" : "public, max-age=3600";
}

void serve_static(Exchange& ex, std::string_view path) {
    const auto& dir = ex.site().web_dir;
    if (!dir)
        return respond_error(ex, Error::not_found("route", path));
    auto file = static_file(*dir, path);
    // static_file returns the start page without looking for it, so a missing one is first noticed
    // here and answered as not found.
    auto real = inside(*dir, *dir / file);
    auto data = real ? read_regular_file(*real) : std::nullopt;
    if (!data)
        return respond_error(ex, Error::not_found("file", path));
    const Field fields[] = {
        {"Content-Type", content_type(file)},
        {"Cache-Control", cache_control(file)},
    };
    ex.respond(200, fields, *data);
}

} // namespace kestrin_core::server::web
