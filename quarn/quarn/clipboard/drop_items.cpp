/*
 * Decides how to receive a drop from the types its source offers, and works out names for the
 * resulting file. `plan` picks the way, and `hover_name` turns that plan into a label while the
 * drag is still over the window. The other functions take a source URL out of the dropped data,
 * make a file stem from a URL, and reduce a proposed name to a single path component.
 */
#include "quarn/quarn/clipboard/drop_items.hpp"

#include <algorithm>
#include <cstdint>

namespace quarn::clipboard::drop_items {

namespace {

// Both limits count bytes, not characters, since they are compared with `std::string` sizes.
constexpr std::size_t MAX_STEM = 80;
constexpr std::size_t MAX_NAME = 255;

// UTF-16 code units to UTF-8, unpaired surrogates as U+FFFD.
std::string utf16_to_utf8(std::string_view bytes, bool big_endian) {
    std::string out;
    // Reads two bytes, so the caller must make sure that i + 1 is in range. The casts keep bytes
    // from 0x80 up from turning negative.
    auto unit = [&](std::size_t i) {
        const auto a = std::uint8_t(bytes[i]), b = std::uint8_t(bytes[i + 1]);
        return big_endian ? std::uint32_t(a << 8 | b) : std::uint32_t(b << 8 | a);
    };
    // U+20AC, for example, takes the three-byte branch and becomes E2 82 AC.
    auto put = [&](std::uint32_t c) {
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | c >> 6));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | c >> 12));
            out.push_back(char(0x80 | (c >> 6 & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | c >> 18));
            out.push_back(char(0x80 | (c >> 12 & 0x3F)));
            out.push_back(char(0x80 | (c >> 6 & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    };
    // An odd byte at the end is ignored.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const std::uint32_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
            const std::uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step skips
                // the low half, which would otherwise come out as U+FFFD.
                put(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        put(u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
    }
    return out;
}

std::string_view first_line(std::string_view s) {
    const std::size_t end = s.find_first_of("\r\n");
    return end == std::string_view::npos ? s : s.substr(0, end);
}

// "archive.tar.gz" gives "gz"; ".hidden" and "name." give nothing.
std::string_view extension_of(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 || dot + 1 == name.size() ? std::string_view()
                                                                               : name.substr(dot + 1);
}

} // namespace

Plan plan(bool has_files, std::span<const std::string> types) {
    auto offers = [&](std::string_view t) { return std::find(types.begin(), types.end(), t) != types.end(); };
    // Files win over everything else the source offers, and a direct save wins over plain image
    // data.
    if (has_files)
        return {Kind::Files, {}};
    if (offers(DIRECT_SAVE)) {
        // The source's own order: it lists what it would rather give first.
        for (const std::string& t : types)
            for (const ImageType& p : PROMISED_TYPES)
                if (t == p.target)
                    return {Kind::Promise, p};
        // A promise without a known image type still stands, with an empty image type.
        return {Kind::Promise, {}};
    }
    for (const ImageType& t : IMAGE_TYPES)
        if (offers(t.target))
            return {Kind::Data, t};
    return {};
}

std::string hover_name(const Plan& p, std::string_view proposed) {
    if (p.kind == Kind::Data)
        return "Image." + std::string(p.image.extension);
    // The extension is a view into the name, so the name must outlive it.
    const std::string name = proposed_file_name(proposed);
    // A proposed "cat.png" shows as "File.png"; for "cat" the extension of the planned type is
    // used, if it has one.
    std::string_view ext = extension_of(name);
    if (ext.empty())
        ext = p.image.extension;
    return ext.empty() ? "File" : "File." + std::string(ext);
}

std::string stem_from_url(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return "Image";
    std::string_view rest = url.substr(scheme + 3);
    // The query and fragment go first, since they may hold slashes and dots. `min` covers the case
    // where neither is found.
    rest = rest.substr(0, std::min(rest.find_first_of("#?"), rest.size()));
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
        return "Image";
    std::string_view path = rest.substr(slash);
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    // "/pics/cat.png" gives "cat". If only slashes were there, `path` is empty, `rfind` gives
    // npos, and npos + 1 wraps to 0, which leaves an empty view.
    std::string_view last = path.substr(path.rfind('/') + 1);
    if (const std::size_t dot = last.rfind('.'); dot != std::string_view::npos)
        last = last.substr(0, dot);
    std::string stem;
    for (char c : last)
        if (c != '\0' && c != ':' && c != '\\' && stem.size() < MAX_STEM)
            stem.push_back(c);
    return stem.empty() || stem.front() == '.' ? "Image" : stem;
}

std::optional<std::string> source_url(std::string_view moz_url, std::string_view uri_list) {
    if (moz_url.size() >= 2) {
        // Without a byte order mark the text is read as little-endian.
        bool big_endian = false;
        if (std::uint8_t(moz_url[0]) == 0xFE && std::uint8_t(moz_url[1]) == 0xFF) {
            big_endian = true;
            moz_url.remove_prefix(2);
        } else if (std::uint8_t(moz_url[0]) == 0xFF && std::uint8_t(moz_url[1]) == 0xFE) {
            moz_url.remove_prefix(2);
        }
        const std::string text = utf16_to_utf8(moz_url, big_endian);
        // The first line holds the URL and a title may follow it. If it is empty, the URI list is
        // tried.
        if (const std::string_view line = first_line(text); !line.empty())
            return std::string(line);
    }
    while (!uri_list.empty()) {
        const std::string_view line = first_line(uri_list);
        // Lines starting with "#" are comments in a URI list.
        if (!line.empty() && line.front() != '#')
            return std::string(line);
        const std::size_t next = uri_list.find('\n');
        uri_list = next == std::string_view::npos ? std::string_view() : uri_list.substr(next + 1);
    }
    return std::nullopt;
}

std::string proposed_file_name(std::string_view proposed) {
    // "a/b/cat.png" keeps "cat.png"; "a/" leaves nothing and ends up as "File".
    proposed = proposed.substr(proposed.rfind('/') == std::string_view::npos ? 0 : proposed.rfind('/') + 1);
    std::string name;
    for (char c : proposed)
        if (std::uint8_t(c) >= 0x20 && c != 0x7F && name.size() < MAX_NAME)
            name.push_back(c);
    return name.empty() || name == "." || name == ".." ? "File" : name;
}

} // namespace quarn::clipboard::drop_items
