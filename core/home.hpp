#pragma once
// The home folder of the library: where the library file, the socket, the lock and every
// other per-library file live.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/base.hpp"

namespace kestrin_core {

// The home folder for this process. Never fails. With KESTRIN_TEMP_DB set, the first call
// prepares the temporary home, and every later call returns that same path.
std::filesystem::path default_home();

// What the choice of home reads from the process environment; unset variables are empty.
struct HomeEnv {
    std::optional<std::string> kestrin_home;  // KESTRIN_HOME
    std::optional<std::string> temp_db;       // KESTRIN_TEMP_DB
    std::optional<std::string> home;          // HOME
    std::optional<std::string> xdg_data_home; // XDG_DATA_HOME
    std::optional<std::string> tmpdir;        // TMPDIR
    unsigned uid = 0;

    static HomeEnv current();
};

struct HomeChoice {
    std::filesystem::path path;
    bool temporary = false; // the throw-away development home, prepared before use
};

// Creates the home folder when it is missing: its missing parents as any folder, the home
// itself with mode 0700, since it holds the library, its secrets and the lock. An existing
// folder is left as it is.
Result<void> make_home(const std::filesystem::path& home);

// The home folder an environment asks for, without touching the file system.
HomeChoice choose_home(const HomeEnv& env);

// Fills an emptied temporary home; the sample library in a full build.
using TempHomeFill = std::function<Result<void>(const std::filesystem::path&)>;

// Makes `path` an empty folder of this user's with mode 0700 and runs `fill` on it, unless
// a core is serving from it. Refuses a symbolic link, a non-folder or another user's folder.
// Problems are reported on standard error; it never fails.
void prepare_temp_home(const std::filesystem::path& path, const TempHomeFill& fill);

} // namespace kestrin_core
