/*
 * Keeps a list of devices in a JSON file and answers lookups from memory. Devices::load reads the
 * whole file through from_text. add edits a copy of the list and hands it to save, which writes it
 * out through to_text before making it the current list. find and contains look only at that list,
 * so they do not notice later changes to the file from elsewhere.
 */
#include "core/hub/host/devices.hpp"
#include "core/base.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "base/replace_file.hpp"
#include "core/hub/file_io.hpp"
#include "core/json/decode.hpp"
#include "core/json/write.hpp"
#include "core/model/content.hpp"

namespace kestrin_core::hub::host::devices {

namespace {

namespace fs = std::filesystem;

// The file's records; decoded here so that the file keeps its own form whatever the contract's is.
struct StoredDevice {
    std::string id;
    std::string name;
    std::int64_t added_at = 0;
};
struct StoredFile {
    std::vector<StoredDevice> devices;
};

Result<void> json_decode(json::Decoder& in, StoredDevice& d) {
    return in.record("Device", [&](json::Fields& f) {
        f.field("id", d.id);
        f.field("name", d.name);
        f.field("added_at", d.added_at);
    });
}

Result<void> json_decode(json::Decoder& in, StoredFile& file) {
    return in.record("DevicesFile", [&](json::Fields& f) { f.field("devices", file.devices); });
}

// Text that is not valid UTF-8 passes through untrimmed, so find compares it as it came.
std::string_view trim_white(std::string_view s) { return utf8::is_valid(s) ? model::trim_whitespace(s) : s; }

Error ambiguous(std::string_view q) {
    return Error::invalid_params("more than one device matches " + std::string(q) + "; use its id");
}

} // namespace

std::string to_text(const std::vector<Device>& devices) {
    // Without this case the code below would put a line break between the brackets of an empty
    // list.
    if (devices.empty())
        return "{\n  \"devices\": []\n}";
    std::string out = "{\n  \"devices\": [\n";
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const Device& d = devices[i];
        out += "    {\n      \"id\": ";
        json::append_string(out, d.id);
        out += ",\n      \"name\": ";
        json::append_string(out, d.name);
        out += ",\n      \"added_at\": " + std::to_string(d.added_at) + "\n    }";
        // JSON allows no trailing comma: with two devices, i = 0 writes ",\n" and i = 1 only "\n".
        out += i + 1 < devices.size() ? ",\n" : "\n";
    }
    out += "  ]\n}";
    return out;
}

Result<std::vector<Device>> from_text(std::string_view text) {
    auto file = TRY(json::from_text<StoredFile>(text));
    std::vector<Device> out;
    out.reserve(file.devices.size());
    for (auto& d : file.devices)
        out.push_back(Device{std::move(d.id), std::move(d.name), d.added_at});
    return out;
}

Result<Devices> Devices::load(const fs::path& home) {
    fs::path path = home / FILE_NAME;
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // A missing file means no devices yet. Other errors must fail, or a later save could
        // replace a list that merely couldn't be read.
        if (errno == ENOENT)
            return Devices(std::move(path), {});
        return Error::from_io_error(errno);
    }
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Error::from_io_error(errno);
        }
        if (n == 0)
            break;
        // A read may return less than the buffer holds, so only n bytes are taken and the loop
        // runs until a read returns 0.
        text.append(buf, static_cast<std::size_t>(n));
    }
    auto list = from_text(text);
    // Treating a damaged file as empty would let the next add overwrite it with a single device.
    if (!list.ok())
        return Error::from_storage_error(path.string() + " is damaged: " + list.error().message);
    return Devices(std::move(path), std::move(*list));
}

Result<void> Devices::save(std::vector<Device> list) {
    const fs::path dir = path_.parent_path();
    // The parent is empty when the path is a bare file name; there is then no folder to create.
    if (!dir.empty()) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec)
            return Error::from_io_error(ec.value());
    }
    if (int err = base::replace_file(path_, to_text(list), {0600, true, base::Durability::Full}))
        return Error::from_io_error(err);
    // Assigned only after the file was replaced, so a failed save leaves the list in memory as it
    // was.
    list_ = std::move(list);
    return {};
}

Result<void> Devices::add(const Device& device) {
    std::vector<Device> next = list_;
    bool found = false;
    for (auto& d : next) {
        if (d.id == device.id) {
            // A known id is updated in place and keeps its position in the list, so adding a
            // device again makes no second entry.
            d.name = device.name;
            d.added_at = device.added_at;
            found = true;
            break;
        }
    }
    if (!found)
        next.push_back(device);
    return save(std::move(next));
}

Result<Device> Devices::find(std::string_view query) const {
    const std::string_view q = trim_white(query);
    for (const auto& d : list_)
        if (d.id == q)
            return d;

    std::vector<const Device*> by_name, by_prefix;
    for (const auto& d : list_)
        if (model::ascii_iequal(d.name, q))
            by_name.push_back(&d);
    // A prefix needs at least four bytes. "AB1" is never tried as one, while "AB12" is lowered to
    // "ab12" and matches an id starting that way; the ids themselves are not lowered.
    if (q.size() > 3) {
        std::string lower = model::ascii_lower(q);
        for (const auto& d : list_)
            if (std::string_view(d.id).starts_with(lower))
                by_prefix.push_back(&d);
    }

    // An exact id has already won by now, and names come before prefixes: a single name match is
    // returned even if the query also starts another device's id, and several name matches fail
    // even if just one id has the prefix.
    if (by_name.size() == 1)
        return *by_name[0];
    if (by_name.size() > 1)
        return ambiguous(q);
    if (by_prefix.empty())
        return Error::not_found("device", q);
    if (by_prefix.size() == 1)
        return *by_prefix[0];
    return ambiguous(q);
}

bool Devices::contains(std::string_view id) const {
    for (const auto& d : list_)
        if (d.id == id)
            return true;
    return false;
}

} // namespace kestrin_core::hub::host::devices
