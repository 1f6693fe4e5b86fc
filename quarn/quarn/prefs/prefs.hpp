#pragma once
// A program's small interface preferences (a chosen view, a sidebar width), kept in one
// "prefs.json" in a folder of the application's own. The whole file is loaded at open and
// rewritten on every save; a save replaces it in one rename, so a crash leaves either the
// old or the new file, and a file that can't be read as an object is set aside, not lost.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/json/value.hpp"

namespace quarn::prefs {

struct PrefsError {
    enum class Kind { Io, Value };
    Kind kind = Kind::Io;
    // The operating system's error text, or what could not be stored.
    std::string detail;

    // "can't save preferences: …" or "can't store the value: …".
    std::string message() const;
};

// Nothing when the save went through.
using SaveResult = std::optional<PrefsError>;

class Prefs {
  public:
    // Loads the store of `app_id`; never fails. Without a base folder the store lives only
    // in memory and saves write nothing.
    static Prefs open(std::string_view app_id);
    // A store over an explicit file (tests, tools).
    static Prefs at(std::optional<std::filesystem::path> path);

    // Writes `values` to a temporary sibling, syncs it and renames it over the file.
    [[nodiscard]] SaveResult save() const;

    // The value under `key` when it has the type; a JSON number of any form reads as f32.
    template <class T>
    std::optional<T> get(std::string_view key) const;
    // Stores `value` under `key` (a non-finite f32 as null), then saves.
    template <class T>
    [[nodiscard]] SaveResult set(std::string_view key, T value);

    std::optional<bool> get_bool(std::string_view key) const { return get<bool>(key); }
    std::optional<float> get_f32(std::string_view key) const { return get<float>(key); }
    std::optional<std::string> get_string(std::string_view key) const { return get<std::string>(key); }
    [[nodiscard]] SaveResult set_bool(std::string_view key, bool v) { return set<bool>(key, v); }
    [[nodiscard]] SaveResult set_f32(std::string_view key, float v) { return set<float>(key, v); }
    [[nodiscard]] SaveResult set_string(std::string_view key, std::string_view v) {
        return set<std::string_view>(key, v);
    }

    std::optional<std::filesystem::path> path;
    // Keys in ascending byte order; callers may edit it directly and then save.
    base::json::Object values;
};

// The file's object, or an empty map when it is missing, unreadable or damaged (a damaged
// file is moved to "<path>.bad", or copied there when it can't be moved).
base::json::Object load(const std::filesystem::path& path);

// The folder name for an application id: white space trimmed, characters no file system
// takes replaced by '_', trailing dots and spaces dropped; "app" when nothing is left.
std::string app_dir_name(std::string_view app_id);

// QUARN_PREFS_DIR, else XDG_CONFIG_HOME, else $HOME/.config; none when all are unset.
std::optional<std::filesystem::path> base_dir();

} // namespace quarn::prefs
