// What a drop onto a window leaves on disk. Dragged files stay where they are; image data and
// files a source saves on request (direct save) go into one private folder of the user's,
// "quarn-drops" under the user's temporary base (mode 0700), each created exclusively under
// its own name ("cat.png", then "cat 2.png"), so nothing of another user's is ever followed or
// overwritten.

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include <unistd.h>

#include "quarn/quarn/app/temp_base.hpp"
#include "quarn/quarn/clipboard/png_check.hpp"
#include "quarn/quarn/clipboard/targets.hpp"
#include "quarn/quarn/clipboard/tiff.hpp"
#include "quarn/quarn/platform/x11/selection_session.hpp"

namespace quarn::platform::x11::selection_detail {

namespace items = clipboard::drop_items;
namespace targets = clipboard::targets;

namespace {

constexpr std::string_view OCTET_STREAM = "application/octet-stream";
constexpr std::size_t MAX_SAVED_BYTES = 256 * 1024 * 1024;

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

std::optional<std::string> drops_folder() {
    auto base = app::user_temp_base();
    if (!base)
        return std::nullopt;
    auto folder = app::private_folder(*base + "/quarn-drops");
    return folder ? std::optional(*folder) : std::nullopt;
}

} // namespace

std::vector<std::string> Session::drop_paths(const Drag& g) {
    if (g.plan.kind == items::Kind::Files)
        return g.paths;
    if (g.plan.kind == items::Kind::Nothing)
        return {};
    const std::optional<std::string> folder = drops_folder();
    if (!folder)
        return {};
    std::optional<std::string> path =
        g.plan.kind == items::Kind::Data ? write_image(g, *folder) : direct_save(g, *folder);
    return path ? std::vector<std::string>{std::move(*path)} : std::vector<std::string>{};
}

std::optional<std::string> Session::write_image(const Drag& g, const std::string& folder) {
    const xcb_atom_t selection = atom("XdndSelection");
    const bool tiff = g.plan.image.target == items::TIFF;
    bool answered = false;
    std::optional<base::SecretString> data =
        convert(selection, atom(g.plan.image.target),
                tiff ? clipboard::MAX_TIFF_BYTES : clipboard::MAX_IMAGE_BYTES, answered);
    if (!data || data->empty())
        return std::nullopt;
    std::string bytes(data->view());
    if (tiff) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
        std::optional<clipboard::Png> png = clipboard::tiff_to_png({p, bytes.size()});
        if (!png)
            return std::nullopt;
        bytes.assign(png->bytes.begin(), png->bytes.end());
    }
    // The file is named after where the image came from, when the source says.
    auto offered = [&](std::string_view t) {
        return std::find(g.type_names.begin(), g.type_names.end(), t) != g.type_names.end();
    };
    std::optional<base::SecretString> moz, uris;
    if (offered(items::MOZ_URL))
        moz = convert(selection, atom(items::MOZ_URL), 64 * 1024, answered);
    if (offered(targets::URI_LIST))
        uris = convert(selection, atom(targets::URI_LIST), 64 * 1024, answered);
    const std::optional<std::string> url =
        items::source_url(moz ? moz->view() : std::string_view(), uris ? uris->view() : std::string_view());
    const std::string name =
        (url ? items::stem_from_url(*url) : std::string("Image")) + "." + std::string(g.plan.image.extension);
    auto file = app::create_exclusive(folder, name, app::Numbering::Spaced);
    if (!file)
        return std::nullopt;
    if (!write_all(file->fd.get(), bytes)) {
        ::unlink(file->path.c_str());
        return std::nullopt;
    }
    return file->path;
}

std::optional<std::string> Session::direct_save(const Drag& g, const std::string& folder) {
    auto file = app::create_exclusive(folder, items::proposed_file_name(g.proposed), app::Numbering::Spaced);
    if (!file)
        return std::nullopt;
    // The source writes the file we made, named by a URI with this machine's name in it.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string uri = targets::file_uri(file->path);
    const std::string named = "file://" + std::string(host) + uri.substr(std::string_view("file://").size());
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, g.source, atom(items::DIRECT_SAVE), atom("text/plain"),
                        8, std::uint32_t(named.size()), named.data());
    const xcb_atom_t selection = atom("XdndSelection");
    bool answered = false;
    std::optional<base::SecretString> reply = convert(selection, atom(items::DIRECT_SAVE), 16, answered);
    if (reply && reply->view() == "S")
        return file->path;
    // "F": the source couldn't write there and offers the bytes instead; anything else failed.
    if (reply && reply->view() == "F")
        if (auto bytes = convert(selection, atom(OCTET_STREAM), MAX_SAVED_BYTES, answered);
            bytes && write_all(file->fd.get(), bytes->view()))
            return file->path;
    ::unlink(file->path.c_str());
    return std::nullopt;
}

} // namespace quarn::platform::x11::selection_detail
