/*
 * Turns a manifest's archive URL into an absolute one on the manifest's own host, or into nothing.
 * resolve_url checks the target's authority and characters, then applies its path segments to a
 * stack that starts as the manifest's folder. manual_download_url tries that result first and
 * falls back to a page.
 */
#include "app/updater/url.hpp"

#include <vector>

#include "app/updater/build.hpp"
#include "app/updater/manifest.hpp"
#include "base/utf8.hpp"

namespace kestrin_desktop::updater {
namespace {

bool unusable_scalar(char32_t c) {
    return c <= 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Empty segments are kept: "a//b" gives three, and an empty text gives one, so the result is never
// empty and its last segment can be popped without a test.
std::vector<std::string_view> split(std::string_view s) {
    std::vector<std::string_view> out;
    for (std::size_t start = 0;;) {
        auto end = s.find('/', start);
        out.push_back(s.substr(start, end == s.npos ? s.npos : end - start));
        if (end == s.npos)
            return out;
        start = end + 1;
    }
}

} // namespace

std::optional<std::string> resolve_url(std::string_view manifest_url, std::string_view target) {
    constexpr std::string_view https = "https://";
    if (!manifest_url.starts_with(https))
        return std::nullopt;
    auto rest = manifest_url.substr(https.size());
    auto slash = rest.find('/');
    auto authority = rest.substr(0, slash);
    auto manifest_path = slash == rest.npos ? std::string_view() : rest.substr(slash + 1);

    std::string prefix = std::string(https) + std::string(authority);
    if (target.find("://") != target.npos) {
        // The slash belongs to the test: without it, dl.example would also accept dl.example.net.
        // Cutting the prefix afterwards leaves a path that starts at the root.
        if (!target.starts_with(prefix + "/"))
            return std::nullopt;
        target = target.substr(prefix.size());
    }
    // A target starting with "//" would name another host under the usual URL rules.
    if (target.starts_with("//") || target.find_first_of("#?\\") != target.npos)
        return std::nullopt;
    for (std::size_t i = 0; i < target.size();)
        if (unusable_scalar(base::utf8::next(target, i)))
            return std::nullopt;

    std::vector<std::string_view> segments;
    if (target.starts_with('/')) {
        target.remove_prefix(1);
    } else if (!manifest_path.empty() || slash != rest.npos) {
        segments = split(manifest_path);
        // Drops the manifest's own file name and keeps its folder: from "stable/latest.json", the
        // target "app.zip" gives "stable/app.zip" and "../beta/app.zip" gives "beta/app.zip".
        segments.pop_back();
    }
    for (auto seg : split(target)) {
        if (seg == ".")
            continue;
        if (seg == "..") {
            if (segments.empty())
                return std::nullopt;
            segments.pop_back();
            continue;
        }
        segments.push_back(seg);
    }
    std::string out = prefix + "/";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i)
            out += '/';
        out += segments[i];
    }
    return out;
}

std::string manual_download_url(std::string_view manifest_text, std::string_view manifest_url) {
    auto m = Manifest::parse(manifest_text);
    if (!m)
        return std::string(build::RELEASES_PAGE);
    // A target whose URL resolve_url refuses is treated like a missing one, so the fallbacks below
    // still give a page.
    if (auto t = m->target(build::DOWNLOAD_TARGET))
        if (auto url = resolve_url(manifest_url, t->url))
            return *url;
    return m->notes_url ? *m->notes_url : std::string(build::RELEASES_PAGE);
}

} // namespace kestrin_desktop::updater
