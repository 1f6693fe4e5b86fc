#pragma once
// The paired devices of a hosting library, kept in devices.json in its home folder. The file is
// private to the user and replaced whole on every change, so it never holds half a list.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base.hpp"
#include "core/protocol.hpp"

namespace kestrin_core::hub::host::devices {

using Device = protocol::Device;

inline constexpr std::string_view FILE_NAME = "devices.json";

// The document as stored: pretty-printed, two spaces a level, no line break at the end.
std::string to_text(const std::vector<Device>& devices);
// Reads the document; the JSON reader's message on failure.
Result<std::vector<Device>> from_text(std::string_view text);

class Devices {
  public:
    // Reads devices.json from `home`; a missing file is an empty list, a damaged one `storage`.
    static Result<Devices> load(const std::filesystem::path& home);

    // Writes `list` to a private temporary file, syncs it, renames it over devices.json and syncs
    // the folder; only then does `list` become the in-memory list.
    Result<void> save(std::vector<Device> list);
    // Adds a device, or renames and re-dates the one with its id in place, and saves.
    Result<void> add(const Device& device);
    // The device whose id is the query, else the one whose name matches ignoring ASCII case,
    // else the one whose id starts with the query (when it is longer than 3 bytes).
    Result<Device> find(std::string_view query) const;
    bool contains(std::string_view id) const;

    const std::vector<Device>& list() const { return list_; }
    const std::filesystem::path& path() const { return path_; }

  private:
    Devices(std::filesystem::path path, std::vector<Device> list)
        : path_(std::move(path)), list_(std::move(list)) {}

    std::filesystem::path path_;
    std::vector<Device> list_;
};

} // namespace kestrin_core::hub::host::devices
